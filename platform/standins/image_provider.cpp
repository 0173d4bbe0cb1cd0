/*
 * Reads pictures out of image-set files and hands them to protocol callers as pool copies. The
 * install checks the built-in set, fills one state block and publishes it, and the protocol
 * members reach that block through gProvider. A request resolves its set in a fixed order: an open
 * slot, then the built-in copy, then the firmware volumes. Opening a set is therefore no
 * precondition for GetImage; it keeps a set read from a volume in memory, so that later requests
 * need no new read.
 */
#include "platform/standins/image_provider.h"

#include "base/guid.h"
#include "base/memory.h"
#include "uefi/board/image_provider.h"
#include "uefi/pi/firmware_volume2.h"

namespace {

constexpr UINT8 kMagic[8] = {'F', 'W', 'I', 'M', 'G', 'S', 'E', 'T'};
constexpr UINT32 kVersion = 1;
// The magic stands at 0, the version at 8 and the entry count at 12, both numbers 32-bit
// little-endian; the entry table follows directly.
constexpr UINTN kHeaderSize = 16;
// An entry holds the picture id at 0, its offset at 4 and its length at 8; the last four bytes are
// not read here. Offsets count from the start of the file.
constexpr UINTN kEntrySize = 16;
// Sets open at once (the GUI opens one).
constexpr UINTN kOpenSlots = 4;

UINT32 Le32(const UINT8* p) { return UINT32(p[0]) | UINT32(p[1]) << 8 | UINT32(p[2]) << 16 | UINT32(p[3]) << 24; }

// A slot is free while opens is 0; the other fields mean something only above that.
struct OpenSet {
  EFI_GUID guid;
  UINT32 opens;
  VOID* file;  // pool, read from a volume; null: the built-in one
  UINTN size;
};

struct ProviderState {
  ImageProviderProtocol iface;
  EFI_BOOT_SERVICES* bs;
  EFI_GUID builtInGuid;
  const void* builtIn;
  UINTN builtInSize;
  OpenSet open[kOpenSlots];
};

// One provider an image: the protocol's members take no This.
ProviderState* gProvider = nullptr;

bool SameGuid(const EFI_GUID& a, const EFI_GUID& b) { return fw::MemCompare(&a, &b, sizeof a) == 0; }

bool CheckSet(const void* file, UINTN size) {
  auto* p = static_cast<const UINT8*>(file);
  if (!p || size < kHeaderSize || fw::MemCompare(p, kMagic, sizeof kMagic) != 0 || Le32(p + 8) != kVersion)
    return false;
  UINT32 count = Le32(p + 12);
  // Dividing the space left, rather than multiplying the count, keeps a huge count from
  // overflowing. A 64-byte file has room for (64 - 16) / 16 = 3 entries.
  if (count > (size - kHeaderSize) / kEntrySize) return false;
  for (UINT32 i = 0; i < count; ++i) {
    const UINT8* e = p + kHeaderSize + kEntrySize * i;
    UINT64 offset = Le32(e + 4), length = Le32(e + 8);
    // A picture may not overlap the header or the table: with 2 entries the lowest offset is 48.
    // The length is compared with what remains after the offset, so no sum can wrap; an offset
    // equal to the size passes with length 0.
    if (offset < kHeaderSize + kEntrySize * UINT64(count) || offset > size || length > size - offset) return false;
  }
  return true;
}

// The set's file from the firmware volumes (a pool block the caller frees).
bool ReadSetFromVolumes(EFI_BOOT_SERVICES* bs, const EFI_GUID& guid, VOID** file, UINTN* size) {
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  if (EFI_ERROR(
          bs->LocateHandleBuffer(ByProtocol, fw::GuidPtr(kEfiFirmwareVolume2ProtocolGuid), nullptr, &count, &handles)))
    return false;
  bool found = false;
  for (UINTN i = 0; i < count && !found; ++i) {
    EFI_FIRMWARE_VOLUME2_PROTOCOL* fv = nullptr;
    if (EFI_ERROR(bs->HandleProtocol(handles[i], fw::GuidPtr(kEfiFirmwareVolume2ProtocolGuid),
                                     reinterpret_cast<VOID**>(&fv))) ||
        !fv)
      continue;
    VOID* data = nullptr;
    UINTN dataSize = 0;
    UINT32 auth = 0;
    // With data null on entry, ReadSection allocates the buffer itself from pool, which is why it
    // is released with FreePool.
    if (EFI_ERROR(fv->ReadSection(fv, &guid, EFI_SECTION_RAW, 0, &data, &dataSize, &auth)) || !data) continue;
    if (CheckSet(data, dataSize)) {
      *file = data;
      *size = dataSize;
      found = true;
    } else {
      // A section that fails the check is dropped and the search goes on, so a bad file in one
      // volume does not hide a good one in the next.
      bs->FreePool(data);
    }
  }
  bs->FreePool(handles);
  return found;
}

OpenSet* FindOpen(const EFI_GUID& guid) {
  for (OpenSet& s : gProvider->open)
    if (s.opens && SameGuid(s.guid, guid)) return &s;
  return nullptr;
}

// The set's file for one use: an open set's, the built-in one, or one
// read now (*owned is then set: the caller frees it).
bool SetFile(const EFI_GUID& guid, const void** file, UINTN* size, VOID** owned) {
  *owned = nullptr;
  if (OpenSet* s = FindOpen(guid)) {
    *file = s->file ? s->file : gProvider->builtIn;
    *size = s->size;
    return true;
  }
  // owned stays null here and for an open set, since neither block belongs to the caller.
  if (gProvider->builtIn && SameGuid(guid, gProvider->builtInGuid)) {
    *file = gProvider->builtIn;
    *size = gProvider->builtInSize;
    return true;
  }
  if (!ReadSetFromVolumes(gProvider->bs, guid, owned, size)) return false;
  *file = *owned;
  return true;
}

EFI_STATUS EFIAPI OpenImageSet(const EFI_GUID* set) {
  if (!gProvider || !set) return EFI_INVALID_PARAMETER;
  // A repeated open only raises the count; the set needs as many closes before its file is freed.
  if (OpenSet* s = FindOpen(*set)) {
    ++s->opens;
    return EFI_SUCCESS;
  }
  OpenSet* slot = nullptr;
  for (OpenSet& s : gProvider->open)
    if (!s.opens) slot = &s;
  if (!slot) return EFI_OUT_OF_RESOURCES;
  VOID* file = nullptr;
  UINTN size = 0;
  // The built-in set leaves file null, which tells SetFile to use the built-in bytes and
  // CloseImageSet to free nothing.
  if (gProvider->builtIn && SameGuid(*set, gProvider->builtInGuid)) {
    size = gProvider->builtInSize;
  } else if (!ReadSetFromVolumes(gProvider->bs, *set, &file, &size)) {
    return EFI_NOT_FOUND;
  }
  // The slot is filled after the read has succeeded, so a failed open leaves it free.
  slot->guid = *set;
  slot->opens = 1;
  slot->file = file;
  slot->size = size;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CloseImageSet(const EFI_GUID* set) {
  if (!gProvider || !set) return EFI_INVALID_PARAMETER;
  OpenSet* s = FindOpen(*set);
  if (!s) return EFI_NOT_FOUND;
  if (--s->opens == 0) {
    if (s->file) gProvider->bs->FreePool(s->file);
    fw::MemZero(s, sizeof *s);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetImage(const EFI_GUID* resource, UINT32 id, VOID** data, UINTN* size) {
  if (!gProvider || !resource || !data || !size) return EFI_INVALID_PARAMETER;
  *data = nullptr;
  *size = 0;
  const void* file = nullptr;
  UINTN fileSize = 0;
  VOID* owned = nullptr;
  if (!SetFile(*resource, &file, &fileSize, &owned)) return EFI_NOT_FOUND;
  const UINT8* picture = nullptr;
  UINTN length = 0;
  EFI_STATUS status = EFI_NOT_FOUND;
  if (FindImageSetPicture(file, fileSize, id, &picture, &length)) {
    status = gProvider->bs->AllocatePool(EfiBootServicesData, length, data);
    if (!EFI_ERROR(status)) {
      fw::MemCopy(*data, picture, length);
      *size = length;
    } else {
      *data = nullptr;
    }
  }
  // picture points into this block, so it is freed after the copy has been made.
  if (owned) gProvider->bs->FreePool(owned);
  return status;
}

EFI_STATUS EFIAPI GetFrame(const EFI_GUID* resource, UINT32 id, UINT32 kind, UINT32 frame, VOID** data, UINTN* size) {
  (void)kind;
  (void)frame;
  return GetImage(resource, id, data, size);
}

}  // namespace

bool FindImageSetPicture(const void* file, UINTN fileSize, UINT32 id, const UINT8** data, UINTN* size) {
  // The check runs on each call, so the offsets and lengths below can be used without further
  // tests. If an id occurs twice, the first entry decides.
  if (!CheckSet(file, fileSize)) return false;
  auto* p = static_cast<const UINT8*>(file);
  UINT32 count = Le32(p + 12);
  for (UINT32 i = 0; i < count; ++i) {
    const UINT8* e = p + kHeaderSize + kEntrySize * i;
    if (Le32(e) != id) continue;
    // An empty entry counts as a missing picture, which also spares GetImage an allocation of 0
    // bytes.
    if (Le32(e + 8) == 0) return false;
    *data = p + Le32(e + 4);
    *size = Le32(e + 8);
    return true;
  }
  return false;
}

EFI_STATUS InstallImageProviderStandIn(EFI_SYSTEM_TABLE* systemTable, const EFI_GUID* builtInSet, const void* builtIn,
                                       UINTN builtInSize) {
  if (!systemTable || !systemTable->BootServices) return EFI_INVALID_PARAMETER;
  EFI_BOOT_SERVICES* bs = systemTable->BootServices;
  VOID* existing = nullptr;
  // A provider already present is kept and the built-in set passed in is then neither checked nor
  // used.
  if (!EFI_ERROR(bs->LocateProtocol(fw::GuidPtr(kImageProviderProtocolGuid), nullptr, &existing)) && existing)
    return EFI_SUCCESS;
  if (builtIn && (!builtInSet || !CheckSet(builtIn, builtInSize))) return EFI_INVALID_PARAMETER;
  ProviderState* state = nullptr;
  if (EFI_ERROR(bs->AllocatePool(EfiBootServicesData, sizeof *state, reinterpret_cast<VOID**>(&state))) || !state)
    return EFI_OUT_OF_RESOURCES;
  fw::MemZero(state, sizeof *state);
  state->iface.OpenImageSet = OpenImageSet;
  state->iface.GetImage = GetImage;
  state->iface.CloseImageSet = CloseImageSet;
  state->iface.GetFrame = GetFrame;
  state->bs = bs;
  if (builtIn) {
    state->builtInGuid = *builtInSet;
    state->builtIn = builtIn;
    state->builtInSize = builtInSize;
  }
  EFI_HANDLE handle = nullptr;
  EFI_STATUS status = bs->InstallProtocolInterface(&handle, fw::GuidPtr(kImageProviderProtocolGuid),
                                                   EFI_NATIVE_INTERFACE, &state->iface);
  if (EFI_ERROR(status)) {
    bs->FreePool(state);
    return status;
  }
  // Set last, because a failed install has freed the state and the members must not find it.
  gProvider = state;
  return EFI_SUCCESS;
}
