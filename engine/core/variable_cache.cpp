#include "engine/core/variable_cache.h"

#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "base/utility.h"
#include "engine/core/engine_state.h"
#include "engine/core/hooks.h"
#include "engine/core/languages.h"
#include "engine/core/strings.h"
#include "engine/core/util_pool.h"
#include "engine/core/util_services.h"
#include "engine/core/util_string.h"

namespace engine {

VariableCacheTable gVariableCache;
VariableCacheTable gVariableSnapshot;
VariableCacheTable gMfgDefaultsCache;
VariableCacheTable gStdDefaultsCache;
UINT8 gSetupValueWritten;

namespace {

const LoadOptionSource* gBootOptions;
const LoadOptionSource* gDriverOptions;
const RoutedVariableAccess* gRouted;
// The generation of the service tables the caches' buffers came from.

constexpr UINT16 kNoOptionMarker = 0xFFFF;

bool HasWorkingCache() { return gVariableCache.entries != nullptr; }

void FreeEntry(UINTN index, VariableCacheEntry* e) {
  if (e->Data) {
    // Entries holding secrets are wiped before their memory goes back.
    if (IsSecretIndex(index))
      fw::PoolFreeSecure(e->Data, e->Size);
    else
      fw::PoolFree(e->Data);
  }
  e->Data = nullptr;
  e->Size = 0;
}

UINT8* Duplicate(const UINT8* data, UINTN size) {
  auto* copy = static_cast<UINT8*>(EngineAllocatePool(size));
  if (copy && size) {
    if (data)
      fw::MemCopy(copy, data, size);
    else
      fw::MemZero(copy, size);
  }
  return copy;
}

// ---------------------------------------------------------------------------
// The engine's language list (built by the engine-strings code from
// "PlatformLangCodes"): language n's ASCII code and its length. False past
// the last one, or before the list is built.
bool LanguageAt(UINTN n, const CHAR8** code, UINTN* length) {
  UINTN count = 0;
  const LanguageInfo* list = EngineLanguages(&count);
  if (!list || n >= count || !list[n].AsciiCode) return false;
  *code = list[n].AsciiCode;
  *length = EngineAsciiStrLen(list[n].AsciiCode);
  return true;
}

// Whether a stored language entry holds a code: the entry's bytes, over
// its whole size, equal the code followed by zeros.
bool EntryHoldsCode(const VariableCacheEntry& e, const CHAR8* code, UINTN length) {
  if (!e.Data || !e.Size) return false;
  for (UINT64 i = 0; i < e.Size; ++i) {
    UINT8 expected = i < length ? static_cast<UINT8>(code[i]) : 0;
    if (e.Data[i] != expected) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Storage.

const CHAR16* NameOf(const VariableInfo& v) {
  return EngineStrnLen(v.Name, fw::CountOf(v.Name)) < fw::CountOf(v.Name) ? v.Name : nullptr;
}

// The attributes an NVRAM write uses: the record's, or, while they are not
// known, non-volatile boot-service access (boot-service only for the
// secret entries). Never runtime access by default.
UINT32 WriteAttributes(UINTN index, const VariableInfo& v) {
  if (v.Attributes) return v.Attributes;
  if (IsSecretIndex(index)) return EFI_VARIABLE_BOOTSERVICE_ACCESS;
  return EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
}

// Replaces a secret record that is stored with other attributes than the
// ones it is written with (runtime access, say, given by another
// firmware): the store refuses to rewrite it in place, so it is deleted and
// written anew. When the new one cannot be written the old one is put
// back as it was. Returns the status of writing the new one, or the
// refusal it was called for when the record is not of that kind.
EFI_STATUS ReplaceSecretRecord(CHAR16* name, EFI_GUID* guid, UINT32 attributes, UINTN size, const VOID* data,
                               EFI_STATUS refused) {
  EFI_RUNTIME_SERVICES* rt = fw::gRuntimeServices;
  UINT32 storedAttributes = 0;
  UINTN storedSize = 0;
  auto* stored = static_cast<UINT8*>(GetVariableAlloc(name, guid, &storedAttributes, &storedSize));
  if (!stored) return refused;
  EFI_STATUS status = refused;
  if (storedAttributes != attributes && !EFI_ERROR(rt->SetVariable(name, guid, 0, 0, nullptr))) {
    status = rt->SetVariable(name, guid, attributes, size, const_cast<VOID*>(data));
    if (EFI_ERROR(status)) rt->SetVariable(name, guid, storedAttributes, storedSize, stored);
  }
  fw::PoolFreeSecure(stored, storedSize);
  return status;
}

UINT8* ReadNvramVariable(UINTN index, VariableInfo& v, UINTN* size) {
  EFI_RUNTIME_SERVICES* rt = fw::gRuntimeServices;
  const CHAR16* name = NameOf(v);
  if (!rt || !name) return nullptr;
  // The variable may change size between the size query and the read:
  // a few attempts, each with the size last reported.
  UINTN needed = 0;
  EFI_STATUS status = rt->GetVariable(const_cast<CHAR16*>(name), &v.Guid, nullptr, &needed, nullptr);
  for (int attempt = 0; attempt < 3 && status == EFI_BUFFER_TOO_SMALL; ++attempt) {
    UINTN allocation;
    if (!fw::CheckedAdd<UINTN>(needed, 1, &allocation)) return nullptr;
    auto* data = static_cast<UINT8*>(EngineAllocateZeroPool(allocation));
    if (!data) return nullptr;
    UINT32 attributes = 0;
    UINTN got = needed;
    status = rt->GetVariable(const_cast<CHAR16*>(name), &v.Guid, &attributes, &got, data);
    if (!EFI_ERROR(status) && got <= needed) {
      // The record takes what the store reports; the secret entries keep
      // the attributes the setup data gives them.
      if (!v.Attributes || !IsSecretIndex(index)) v.Attributes = attributes;
      *size = got;
      return data;
    }
    fw::PoolFree(data);
    needed = got;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// The cache forms of the order variables.

UINT16 BootMarker() {
  return gBootOptions && gBootOptions->DisabledNumber ? gBootOptions->DisabledNumber() : kNoOptionMarker;
}

const LoadOptionSource* SourceFor(UINTN index) { return index == kVarDriverOrder ? gDriverOptions : gBootOptions; }

bool SourceExists(const LoadOptionSource* s) { return s && s->Exists && s->Exists() && s->Find; }

// In a BootOrder or DriverOrder copy, the options that exist but are
// neither active nor hidden become the list's marker.
void MarkDisabledOptions(VariableCacheEntry* e, const LoadOptionSource* source) {
  if (!SourceExists(source) || !e->Data) return;
  UINT16 marker = source->DisabledNumber ? source->DisabledNumber() : kNoOptionMarker;
  for (UINT64 at = 0; at + 2 <= e->Size; at += 2) {
    UINT32 attributes = 0;
    if (source->Find(fw::LoadUnaligned<UINT16>(e->Data + at), &attributes) &&
        !(attributes & (kLoadOptionActive | kLoadOptionHidden)))
      fw::StoreUnaligned<UINT16>(e->Data + at, marker);
  }
}

// In a LegacyDevOrder copy, the disabled devices (index 256 or more)
// become the boot marker. Groups are {u32 type, u16 length, u16
// indices}, the length counting itself and the indices; the walk stops at
// a group whose length is odd, below 2, or runs past the entry.
void MarkDisabledLegacyDevices(VariableCacheEntry* e, UINT16 marker) {
  if (!e->Data) return;
  UINT64 at = 0;
  while (e->Size >= 6 && at <= e->Size - 6) {
    UINT16 length = fw::LoadUnaligned<UINT16>(e->Data + at + 4);
    if (length < 2 || length % 2 || length > e->Size - at - 4) return;
    for (UINT64 d = at + 6; d < at + 4 + length; d += 2)
      if (fw::LoadUnaligned<UINT16>(e->Data + d) >= 256) fw::StoreUnaligned<UINT16>(e->Data + d, marker);
    at += 4 + UINT64(length);
  }
}

// A value in its cache form: where and what to write.
struct CacheValue {
  UINTN offset = 0;
  UINTN size = 0;
  const UINT8* data = nullptr;
  UINT8* owned = nullptr;  // freed after the write
  UINTN languageEnd = 0;   // entry 1: the entry ends here after the write
  CacheValue() = default;
  CacheValue(const CacheValue&) = delete;
  CacheValue& operator=(const CacheValue&) = delete;
  ~CacheValue() { fw::PoolFree(owned); }
};

// An order list copied into an aligned buffer of u16 slots.
EFI_STATUS EditSlots(UINT8* bytes, UINTN slots, UINTN position, UINT16 value, UINT16 marker) {
  UINTN size = slots * sizeof(UINT16);
  auto* list = static_cast<UINT16*>(EngineAllocatePool(size ? size : 1));
  if (!list) return EFI_OUT_OF_RESOURCES;
  fw::MemCopy(list, bytes, size);
  bool ok = ApplyOrderEdit(list, slots, position, value, marker);
  if (ok) fw::MemCopy(bytes, list, size);
  fw::PoolFree(list);
  return ok ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

EFI_STATUS ConvertForCache(UINTN index, UINTN offset, UINTN size, const VOID* data, CacheValue* out) {
  out->offset = offset;
  out->size = size;
  out->data = static_cast<const UINT8*>(data);
  if (!data || !size) return EFI_INVALID_PARAMETER;

  if (index == kVarLanguage) {
    UINT16 n = size >= 2 ? fw::LoadUnaligned<UINT16>(data) : *static_cast<const UINT8*>(data);
    const CHAR8* code;
    UINTN length;
    if (!LanguageAt(n, &code, &length)) return EFI_INVALID_PARAMETER;
    out->owned = static_cast<UINT8*>(EngineAllocateZeroPool(length + 1));
    if (!out->owned) return EFI_OUT_OF_RESOURCES;
    fw::MemCopy(out->owned, code, length);
    out->data = out->owned;
    out->size = length + 1;
    if (!fw::CheckedAdd(offset, length + 1, &out->languageEnd)) return EFI_INVALID_PARAMETER;
    return EFI_SUCCESS;
  }

  bool order = index == kVarBootOrder || index == kVarDriverOrder;
  if ((!order && index != kVarLegacyDevOrder) || size != sizeof(UINT16)) return EFI_SUCCESS;
  if (!HasWorkingCache() || index >= gVariableCache.count) return EFI_NOT_READY;
  UINT16 value = fw::LoadUnaligned<UINT16>(data);

  if (order) {
    // One slot of the list: the whole list comes back, edited.
    out->offset = offset;
    EFI_STATUS status = index == kVarBootOrder
                            ? ApplyBootOrderSlotChange(value, &out->offset, &out->size, &out->owned)
                            : ApplyDriverOrderSlotChange(value, &out->offset, &out->size, &out->owned);
    out->data = out->owned;
    return status;
  }

  const VariableCacheEntry& entry = gVariableCache.entries[index];
  if (!entry.Data || offset % 2) return EFI_INVALID_PARAMETER;
  out->owned = Duplicate(entry.Data, entry.Size);
  if (!out->owned) return EFI_OUT_OF_RESOURCES;
  out->data = out->owned;
  out->offset = 0;
  out->size = entry.Size;

  // One device of the selected legacy option's group.
  UINT64 group = 0;
  UINT16 devices = 0;
  if (!gBootOptions || !gBootOptions->SelectedLegacyGroup || !gBootOptions->SelectedLegacyGroup(&group, &devices))
    return EFI_INVALID_PARAMETER;
  if (group > entry.Size || entry.Size - group < 6 || (entry.Size - group - 6) / 2 < devices)
    return EFI_INVALID_PARAMETER;
  if (offset < group + 6 || (offset - 6 - group) % 2) return EFI_INVALID_PARAMETER;
  return EditSlots(out->owned + group + 6, devices, (offset - 6 - group) / 2, value, BootMarker());
}

// One slot of an order's setup copy (entry 7 or 23): the list is the copy
// with exactly one slot per option of its kind (a shorter copy is
// completed with the marker, a longer one cut), or the copy's own slots
// while no options are registered.
EFI_STATUS ApplyOrderSlotChange(UINTN index, UINT16 newValue, UINTN* offset, UINTN* size, UINT8** buffer) {
  if (!offset || !size || !buffer) return EFI_INVALID_PARAMETER;
  *buffer = nullptr;
  if (!HasWorkingCache() || index >= gVariableCache.count) return EFI_NOT_READY;
  if (*offset % 2) return EFI_INVALID_PARAMETER;
  UINTN copySize = 0;
  UINT8* copy = GetVariableCachedOrStored(index, nullptr, nullptr, &copySize);
  if (!copy) return EFI_NOT_READY;
  const LoadOptionSource* source = SourceFor(index);
  const UINTN entries = copySize / sizeof(UINT16);
  const UINTN slots = SourceExists(source) && source->Count ? source->Count() : entries;
  const UINT16 marker = source && source->DisabledNumber ? source->DisabledNumber() : kNoOptionMarker;
  const UINTN slot = *offset / sizeof(UINT16);
  UINT16* list = slot < slots ? static_cast<UINT16*>(EngineAllocatePool(slots * sizeof(UINT16))) : nullptr;
  if (list) {
    for (UINTN i = 0; i < slots; ++i) list[i] = i < entries ? fw::LoadUnaligned<UINT16>(copy + 2 * i) : marker;
    ApplyOrderEdit(list, slots, slot, newValue, marker);
  }
  fw::PoolFree(copy);
  if (slot >= slots) return EFI_INVALID_PARAMETER;
  if (!list) return EFI_OUT_OF_RESOURCES;
  *offset = 0;
  *size = slots * sizeof(UINT16);
  *buffer = reinterpret_cast<UINT8*>(list);
  return EFI_SUCCESS;
}

EFI_STATUS WriteConverted(UINTN index, UINTN offset, UINTN size, const VOID* data) {
  CacheValue v;
  EFI_STATUS status = ConvertForCache(index, offset, size, data, &v);
  if (EFI_ERROR(status)) return status;
  status = AccessVariableCache(kCacheWrite, &gVariableCache, index, v.offset, v.size, const_cast<UINT8*>(v.data));
  if (EFI_ERROR(status)) return status;
  // The language entry holds the code and its NUL, nothing after them: a
  // shorter code replacing a longer one leaves no stale tail.
  if (index == kVarLanguage && v.languageEnd) gVariableCache.entries[index].Size = v.languageEnd;
  return EFI_SUCCESS;
}

}  // namespace

void SetLoadOptionSources(const LoadOptionSource* boot, const LoadOptionSource* driver) {
  gBootOptions = boot;
  gDriverOptions = driver;
}

void SetRoutedVariableAccess(const RoutedVariableAccess* access) { gRouted = access; }

UINT8* GetVariableByIndex(UINTN index, UINTN* size) {
  UINTN ignored;
  if (!size) size = &ignored;
  *size = 0;
  VariableInfo* v = VariableAt(index);
  if (!v) return nullptr;
  if (v->Flags & kVariableMemoryOnly) {
    if (!HasWorkingCache() || index >= gVariableCache.count) return nullptr;
    const VariableCacheEntry& e = gVariableCache.entries[index];
    if (!e.Data || !e.Size) return nullptr;
    UINT8* copy = Duplicate(e.Data, e.Size);
    if (copy) *size = e.Size;
    return copy;
  }
  if (UsesNvramStorage(index, *v)) return ReadNvramVariable(index, *v, size);
  if (!v->Size || !gRouted || !gRouted->Extract) return nullptr;
  UINT8* value = nullptr;
  if (EFI_ERROR(gRouted->Extract(*v, 0, v->Size, &value))) return nullptr;
  *size = v->Size;
  return value;
}

EFI_STATUS WriteVariableToStorage(UINTN index, const VOID* data, UINTN size) {
  VariableInfo* v = VariableAt(index);
  if (!data || !size || !v) return EFI_INVALID_PARAMETER;
  if (v->Flags & kVariableNeverWritten) return EFI_SUCCESS;
  if (!UsesNvramStorage(index, *v)) return gRouted && gRouted->Route ? gRouted->Route(*v, data, size) : EFI_NOT_READY;
  EFI_RUNTIME_SERVICES* rt = fw::gRuntimeServices;
  const CHAR16* name = NameOf(*v);
  if (!rt) return EFI_NOT_READY;
  if (!name) return EFI_INVALID_PARAMETER;
  const UINT32 attributes = WriteAttributes(index, *v);
  // The HDD view goes to storage without the password texts.
  UINT8* blanked = nullptr;
  if (index == kVarHddSecurity && size > kHddViewTextOffset) {
    blanked = static_cast<UINT8*>(fw::PoolAlloc(size));
    if (!blanked) return EFI_OUT_OF_RESOURCES;
    fw::MemCopy(blanked, data, kHddViewTextOffset);
    fw::MemZero(blanked + kHddViewTextOffset, size - kHddViewTextOffset);
    data = blanked;
  }
  EFI_STATUS status = rt->SetVariable(const_cast<CHAR16*>(name), &v->Guid, attributes, size, const_cast<VOID*>(data));
  if (status == EFI_INVALID_PARAMETER && IsSecretIndex(index))
    status = ReplaceSecretRecord(const_cast<CHAR16*>(name), &v->Guid, attributes, size, data, status);
  fw::PoolFree(blanked);
  return status;
}

EFI_STATUS SetVariableByIndex(UINTN index, const VOID* data, UINTN size) {
  EFI_STATUS status = WriteVariableToStorage(index, data, size);
  if (EFI_ERROR(status)) return status;
  RefreshVariableCacheEntry(index);
  return EFI_SUCCESS;
}

void RefreshVariableCacheEntry(UINTN index) {
  if (!HasWorkingCache() && EFI_ERROR(LoadVariableCache(&gVariableCache, nullptr))) return;
  if (index >= gVariableCache.count) return;
  UINTN size = 0;
  UINT8* data = GetVariableByIndex(index, &size);
  if (!data) return;
  VariableCacheEntry& e = gVariableCache.entries[index];
  FreeEntry(index, &e);
  e.Data = data;
  e.Size = size;
}

void ReloadOrderSetupCopy(UINTN index) {
  if (!HasWorkingCache() || index >= gVariableCache.count) return;
  if (index != kVarBootOrder && index != kVarDriverOrder && index != kVarLegacyDevOrder) return;
  UINTN size = 0;
  UINT8* data = GetVariableByIndex(index, &size);
  if (!data) return;
  VariableCacheEntry& e = gVariableCache.entries[index];
  FreeEntry(index, &e);
  e.Data = data;
  e.Size = size;
  if (index == kVarLegacyDevOrder)
    MarkDisabledLegacyDevices(&e, BootMarker());
  else
    MarkDisabledOptions(&e, index == kVarBootOrder ? gBootOptions : gDriverOptions);
}

EFI_STATUS AccessVariableCache(UINTN mode, VariableCacheTable* cache, UINTN index, UINTN offset, UINTN size,
                               VOID* buffer) {
  UINTN end;
  if (!cache || !cache->entries || index >= cache->count || index >= VariableCount() || !buffer || !size ||
      !fw::CheckedAdd(offset, size, &end))
    return EFI_INVALID_PARAMETER;
  VariableCacheEntry& e = cache->entries[index];

  // An entry that has a buffer but no bytes is filled from storage first
  // (for a read, also an entry with no buffer). An entry with no buffer
  // takes a write as a new value.
  bool refill = e.Size == 0 && (mode != kCacheWrite || e.Data);
  if (refill) {
    UINTN stored = 0;
    UINT8* data = GetVariableByIndex(index, &stored);
    if (!data) return EFI_INVALID_PARAMETER;
    FreeEntry(index, &e);
    e.Data = data;
    e.Size = stored;
  }

  if (mode == kCacheWrite) {
    if (!e.Data || e.Size < end) {
      auto* grown = static_cast<UINT8*>(EngineAllocateZeroPool(end));
      if (!grown) return EFI_OUT_OF_RESOURCES;
      if (e.Data) fw::MemCopy(grown, e.Data, static_cast<UINTN>(e.Size));
      FreeEntry(index, &e);
      e.Data = grown;
      e.Size = end;
    }
    fw::MemCopy(e.Data + offset, buffer, size);
    return EFI_SUCCESS;
  }

  fw::MemZero(buffer, size);
  if (offset < e.Size) {
    UINT64 available = e.Size - offset;
    fw::MemCopy(buffer, e.Data + offset, available < size ? available : size);
  }
  return EFI_SUCCESS;
}

EFI_STATUS ReadVariableValue(UINTN index, UINTN offset, UINTN size, VOID* buffer, BOOLEAN fromDefaults) {
  VariableCacheTable* cache = fromDefaults || !HasWorkingCache() ? &gStdDefaultsCache : &gVariableCache;
  if (!cache->entries) return EFI_NOT_READY;
  EFI_STATUS status = AccessVariableCache(kCacheRead, cache, index, offset, size, buffer);
  if (EFI_ERROR(status) || index != kVarLanguage) return status;

  // The language is shown as its index in the language list: the working
  // cache's language, or, without one, the language just read.
  const VariableCacheEntry* code = &cache->entries[index];
  if (HasWorkingCache() && index < gVariableCache.count && gVariableCache.entries[index].Data)
    code = &gVariableCache.entries[index];
  const CHAR8* language;
  UINTN length;
  for (UINTN n = 0; LanguageAt(n, &language, &length); ++n) {
    if (!EntryHoldsCode(*code, language, length)) continue;
    fw::MemZero(buffer, size);
    UINT16 value = static_cast<UINT16>(n);
    fw::MemCopy(buffer, &value, size < sizeof value ? size : sizeof value);
    break;
  }
  return EFI_SUCCESS;
}

EFI_STATUS WriteVariableValue(UINTN index, UINTN offset, UINTN size, const VOID* data) {
  if (!HasWorkingCache()) return EFI_NOT_READY;
  EFI_STATUS status = WriteConverted(index, offset, size, data);
  if (EFI_ERROR(status)) return status;
  if (index == kVarLanguage) {
    const VariableCacheEntry& e = gVariableCache.entries[index];
    status = SetVariableByIndex(index, e.Data, static_cast<UINTN>(e.Size));
  }
  if (!IsNotUserChangeIndex(index)) {
    RunHook(HookId::ValueChangedHook);
    gSetupValueWritten = 1;
  }
  return status;
}

EFI_STATUS ApplyBootOrderSlotChange(UINT16 newValue, UINTN* offset, UINTN* size, UINT8** buffer) {
  return ApplyOrderSlotChange(kVarBootOrder, newValue, offset, size, buffer);
}

EFI_STATUS ApplyDriverOrderSlotChange(UINT16 newValue, UINTN* offset, UINTN* size, UINT8** buffer) {
  return ApplyOrderSlotChange(kVarDriverOrder, newValue, offset, size, buffer);
}

EFI_STATUS StoreVariableValue(UINTN index, UINTN offset, UINTN size, const VOID* data) {
  if (!HasWorkingCache()) return EFI_NOT_READY;
  return WriteConverted(index, offset, size, data);
}

bool ApplyOrderEdit(UINT16* list, UINTN count, UINTN p, UINT16 v, UINT16 m) {
  if (!list || p >= count) return false;
  UINT16 c = list[p];
  if (v == c) return true;
  auto find = [&](UINT16 value, UINTN from) {
    for (UINTN i = from; i < count; ++i)
      if (list[i] == value) return i;
    return count;
  };
  if (v == m) {
    for (UINTN i = p; i + 1 < count; ++i) list[i] = list[i + 1];
    list[count - 1] = m;
    return true;
  }
  UINTN j = find(v, 0);
  if (c == m) {
    if (j == count) {
      list[find(m, 0)] = v;  // p itself holds m, so a first m exists
      return true;
    }
    UINTN k = find(m, j + 1);
    for (UINTN i = j; i + 1 < k; ++i) list[i] = list[i + 1];
    list[k - 1] = v;
    return true;
  }
  list[p] = v;
  if (j != count) list[j] = c;
  return true;
}

UINT8* CopyVariableFromCache(UINTN index, UINT64* size) {
  UINT64 want = size ? *size : 0;
  if (size) *size = 0;
  if (!HasWorkingCache() || index >= gVariableCache.count) return nullptr;
  const VariableCacheEntry& e = gVariableCache.entries[index];
  if (!e.Data || !e.Size) return nullptr;
  UINT64 n = want == 0 || want > e.Size ? e.Size : want;
  UINT8* copy = Duplicate(e.Data, static_cast<UINTN>(n));
  if (copy && size) *size = n;
  return copy;
}

UINT8* GetVariableCachedOrStored(UINTN index, const CHAR16* name, const EFI_GUID* guid, UINTN* size) {
  (void)name;
  (void)guid;
  if (HasWorkingCache() && index < gVariableCache.count && index < VariableCount() &&
      gVariableCache.entries[index].Data && gVariableCache.entries[index].Size) {
    UINT64 n = 0;
    UINT8* copy = CopyVariableFromCache(index, &n);
    if (size) *size = copy ? static_cast<UINTN>(n) : 0;
    return copy;
  }
  return GetVariableByIndex(index, size);
}

VariableInfo* FindValuesChangedVariable(UINTN* index) {
  UINT32 count = VariableCount();
  for (UINT32 i = 0; i < count; ++i) {
    VariableInfo* v = VariableAt(i);
    if (v && v->VarStoreId == kValuesChangedVarStoreId) {
      if (index) *index = i;
      return v;
    }
  }
  return nullptr;
}

void FreeVariableCacheEntry(UINTN index, VariableCacheEntry* entry) {
  if (entry) FreeEntry(index, entry);
}

void FreeVariableCache(VariableCacheTable* cache) {
  if (!cache) return;
  if (cache->entries) {
    for (UINTN i = 0; i < cache->count; ++i) FreeEntry(i, &cache->entries[i]);
    fw::PoolFree(cache->entries);
  }
  cache->entries = nullptr;
  cache->count = 0;
}

void FreeVariableSnapshot() { FreeVariableCache(&gVariableSnapshot); }

namespace {

EFI_STATUS ReadSnapshot(UINTN count) {
  FreeVariableSnapshot();
  auto* entries =
      static_cast<VariableCacheEntry*>(EngineAllocateZeroPool(count ? count * sizeof(VariableCacheEntry) : 1));
  if (!entries) return EFI_OUT_OF_RESOURCES;
  for (UINTN i = 0; i < count; ++i) {
    UINTN size = 0;
    UINT8* data = GetVariableByIndex(i, &size);
    if (size && !data) {
      data = static_cast<UINT8*>(EngineAllocateZeroPool(size));
      if (!data) {
        VariableCacheTable partial{entries, i};
        FreeVariableCache(&partial);
        return EFI_OUT_OF_RESOURCES;
      }
    }
    entries[i].Data = data;
    entries[i].Size = data ? size : 0;
  }
  gVariableSnapshot.entries = entries;
  gVariableSnapshot.count = count;
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS CreateVariableCache(VariableCacheTable* cache) {
  if (!cache || cache == &gVariableSnapshot) return EFI_INVALID_PARAMETER;
  FreeVariableCache(cache);
  UINTN count = VariableCount();
  if (!gVariableSnapshot.entries || gVariableSnapshot.count != count || gEngineState <= kEngineSetup) {
    EFI_STATUS status = ReadSnapshot(count);
    if (EFI_ERROR(status)) return status;
  }
  UINTN n = gVariableSnapshot.count;
  auto* entries = static_cast<VariableCacheEntry*>(EngineAllocateZeroPool(n ? n * sizeof(VariableCacheEntry) : 1));
  if (!entries) return EFI_OUT_OF_RESOURCES;
  for (UINTN i = 0; i < n; ++i) {
    VariableCacheEntry& s = gVariableSnapshot.entries[i];
    if (!s.Size) continue;
    if (i == kVarDynamicPageCount && s.Data && s.Size >= 2) {
      // The count follows the pages that exist now.
      UINT16 pages = 0;
      if (!EFI_ERROR(ReadVariableValue(i, 0, sizeof pages, &pages, FALSE))) fw::StoreUnaligned<UINT16>(s.Data, pages);
    }
    entries[i].Data = Duplicate(s.Data, static_cast<UINTN>(s.Size));
    if (!entries[i].Data) {
      VariableCacheTable partial{entries, n};
      FreeVariableCache(&partial);
      return EFI_OUT_OF_RESOURCES;
    }
    entries[i].Size = s.Size;
  }
  cache->entries = entries;
  cache->count = n;
  return EFI_SUCCESS;
}

EFI_STATUS LoadVariableCache(VariableCacheTable* cache, const VariableCacheTable* defaults) {
  if (!cache) return EFI_INVALID_PARAMETER;
  if (cache->entries) {
    FreeVariableSnapshot();
    FreeVariableCache(cache);
  }
  // No variables is a build error of the setup data: the driver entry
  // fails with it and the platform boots on without setup.
  if (VariableCount() == 0) return EFI_LOAD_ERROR;
  EFI_STATUS status = CreateVariableCache(cache);
  if (EFI_ERROR(status)) return status;

  EFI_STATUS result = EFI_SUCCESS;
  if (defaults && defaults->entries) {
    for (UINTN i = 0; i < cache->count && i < defaults->count; ++i) {
      VariableCacheEntry& e = cache->entries[i];
      const VariableCacheEntry& d = defaults->entries[i];
      if (e.Data || !d.Size) continue;
      e.Data = Duplicate(d.Data, static_cast<UINTN>(d.Size));
      if (e.Data)
        e.Size = d.Size;
      else
        result = EFI_OUT_OF_RESOURCES;
    }
  }

  // The setup forms of the order variables.
  if (cache->count > kVarBootOrder) MarkDisabledOptions(&cache->entries[kVarBootOrder], gBootOptions);
  if (cache->count > kVarDriverOrder) MarkDisabledOptions(&cache->entries[kVarDriverOrder], gDriverOptions);
  if (cache->count > kVarLegacyDevOrder) MarkDisabledLegacyDevices(&cache->entries[kVarLegacyDevOrder], BootMarker());
  return result;
}

EFI_STATUS GetPageInfo(UINTN pageIndex, PageInfo** page) {
  SetupTables& t = EngineTables();
  if (!t.pageList || !t.pageBase) return EFI_NOT_READY;
  if (!page) return EFI_INVALID_PARAMETER;
  UINT32 count = fw::LoadUnaligned<UINT32>(t.pageList);
  if (pageIndex >= count) return EFI_INVALID_PARAMETER;
  *page = reinterpret_cast<PageInfo*>(t.pageBase + fw::LoadUnaligned<UINT32>(t.pageList + 4 + 4 * pageIndex));
  return EFI_SUCCESS;
}

BOOLEAN IsPageModal(UINTN pageIndex) {
  PageInfo* page = nullptr;
  return !EFI_ERROR(GetPageInfo(pageIndex, &page)) && page && (page->Flags & kPageModal) ? TRUE : FALSE;
}

}  // namespace engine
