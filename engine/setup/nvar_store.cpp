#include "engine/setup/nvar_store.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/utility.h"

namespace engine {

namespace {

UINTN Remaining(const NvarStore& s, const UINT8* at) { return at >= s.image && at < s.end ? UINTN(s.end - at) : 0; }

UINT16 RecordSize(const UINT8* r) { return fw::LoadUnaligned<UINT16>(r + 4); }
UINT32 NewerOffset(const UINT8* r) { return UINT32(r[6]) | UINT32(r[7]) << 8 | UINT32(r[8]) << 16; }

bool Valid(const UINT8* r) { return (r[9] & kNvarValid) != 0; }
bool DataOnly(const UINT8* r) { return (r[9] & kNvarDataOnly) != 0; }

// The next record to look at after `r`: over it by its size when that is
// sane, else null (the walk cannot go on).
const UINT8* StepOver(const NvarStore& s, const UINT8* r) {
  if (Remaining(s, r) < kNvarHeaderSize) return nullptr;
  UINT16 size = RecordSize(r);
  if (size == 0xFFFF || size <= kNvarHeaderSize || size > Remaining(s, r)) return nullptr;
  return r + size;
}

// From `at` on, the first well-formed, valid record that is not data-only
// (null when none).
const UINT8* FindRecordFrom(const NvarStore& s, const UINT8* at) {
  while (at && Remaining(s, at) >= kNvarHeaderSize) {
    if (NvarRecordWellFormed(s, at) && Valid(at) && !DataOnly(at)) return at;
    at = StepOver(s, at);
  }
  return nullptr;
}

// Where a full record's name begins (after the inline GUID or the GUID
// index) and its GUID; false when the GUID index lies outside the table.
bool RecordGuid(const NvarStore& s, const UINT8* r, EFI_GUID* guid, const UINT8** name) {
  UINT16 size = RecordSize(r);
  if (r[9] & kNvarGuidInline) {
    if (size < kNvarHeaderSize + sizeof(EFI_GUID)) return false;
    fw::MemCopy(guid, r + kNvarHeaderSize, sizeof(EFI_GUID));
    *name = r + kNvarHeaderSize + sizeof(EFI_GUID);
    return true;
  }
  if (size < kNvarHeaderSize + 1) return false;
  UINTN index = r[kNvarHeaderSize];
  // GUID i lies at end - 16 (i + 1); it must stay inside the store.
  UINTN back = 16 * (index + 1);
  if (back > UINTN(s.end - s.image)) return false;
  fw::MemCopy(guid, s.end - back, sizeof(EFI_GUID));
  *name = r + kNvarHeaderSize + 1;
  return true;
}

UINTN ExtensionSize(const UINT8* r) {
  if (!(r[9] & kNvarExtension)) return 0;
  return fw::LoadUnaligned<UINT16>(r + RecordSize(r) - 2);
}

// The record's name compared with a UTF-16 name, character by character;
// *dataStart receives where its data begins. False when the name does not
// end inside the record.
bool NameMatches(const UINT8* r, const UINT8* name, const CHAR16* wanted, const UINT8** dataStart) {
  const UINT8* end = r + RecordSize(r);
  bool ascii = (r[9] & kNvarAsciiName) != 0;
  UINTN step = ascii ? 1 : 2;
  bool equal = true;
  UINTN i = 0;
  for (const UINT8* p = name;; p += step, ++i) {
    if (p + step > end) return false;
    CHAR16 c = ascii ? CHAR16(*p) : fw::LoadUnaligned<CHAR16>(p);
    if (equal && wanted[i] != c) equal = false;
    if (c == 0) {
      *dataStart = p + step;
      return equal;
    }
    if (equal && wanted[i] == 0) equal = false;
  }
}

}  // namespace

bool NvarRecordWellFormed(const NvarStore& s, const UINT8* r) {
  UINTN room = Remaining(s, r);
  if (room < kNvarHeaderSize) return false;
  if (fw::LoadUnaligned<UINT32>(r) != kNvarSignature || r[9] == 0xFF) return false;
  UINT16 size = RecordSize(r);
  if (size == 0xFFFF || size <= kNvarHeaderSize || size > room) return false;
  UINT32 newer = NewerOffset(r);
  if (newer != kNvarNoNewerCopy && (newer < size || newer >= room)) return false;
  if (r[9] & kNvarExtension) {
    UINT16 ext = fw::LoadUnaligned<UINT16>(r + size - 2);
    if (ext < 3 || ext > size - kNvarHeaderSize) return false;
    if (Valid(r) && (r[size - ext] & kNvarExtensionChecksum)) {
      UINT8 sum = UINT8(r[4] + r[5] + r[9]);
      for (UINTN i = kNvarHeaderSize; i < size; ++i) sum = UINT8(sum + r[i]);
      if (sum != 0) return false;
    }
  }
  return true;
}

void InitNvarStore(NvarStore* store, const VOID* image, UINTN size) {
  if (!store) return;
  store->image = static_cast<const UINT8*>(image);
  store->end = store->image ? store->image + size : nullptr;
  store->guidTop = size >= 16 ? store->end - 16 : store->image;
  store->first = nullptr;
  if (!image || size < kNvarHeaderSize) return;
  const UINT8* first = FindRecordFrom(*store, store->image);
  if (first)
    store->first = first;
  else if (NvarRecordWellFormed(*store, store->image))
    store->first = store->image;
}

EFI_STATUS GetNvarVariable(const NvarStore* store, const CHAR16* name, const EFI_GUID* guid, UINTN* size,
                           VOID* buffer) {
  if (!store || !name || !guid || !size || (!buffer && *size)) return EFI_INVALID_PARAMETER;
  for (const UINT8* r = FindRecordFrom(*store, store->first); r; r = FindRecordFrom(*store, StepOver(*store, r))) {
    EFI_GUID recordGuid;
    const UINT8* namePos = nullptr;
    const UINT8* data = nullptr;
    if (!RecordGuid(*store, r, &recordGuid, &namePos) || !GuidEqual(recordGuid, *guid)) continue;
    if (!NameMatches(r, namePos, name, &data)) continue;
    // The newest well-formed copy of the chain (offsets only go forward).
    const UINT8* newest = r;
    while (NewerOffset(newest) != kNvarNoNewerCopy) {
      const UINT8* next = newest + NewerOffset(newest);
      if (!NvarRecordWellFormed(*store, next)) break;
      newest = next;
    }
    if (newest != r) data = DataOnly(newest) ? newest + kNvarHeaderSize : nullptr;
    if (newest != r && !data) {
      // A full record as the newer copy: its own name and GUID come first.
      EFI_GUID ignored;
      const UINT8* newestName = nullptr;
      if (!RecordGuid(*store, newest, &ignored, &newestName) || !NameMatches(newest, newestName, name, &data))
        data = nullptr;
      if (!data) return EFI_NOT_FOUND;
    }
    const UINT8* recordEnd = newest + RecordSize(newest);
    UINTN ext = ExtensionSize(newest);
    if (data > recordEnd - ext) return EFI_NOT_FOUND;
    UINTN n = UINTN(recordEnd - ext - data);
    if (*size < n) {
      *size = n;
      return EFI_BUFFER_TOO_SMALL;
    }
    if (n) fw::MemCopy(buffer, data, n);
    *size = n;
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

}  // namespace engine
