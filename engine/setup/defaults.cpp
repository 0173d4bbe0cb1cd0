/*
 * Builds the standard and manufacturing default caches, fills the working cache, and saves or
 * restores a user's own set of defaults. LoadBuiltinDefaults lays its sources over each other so
 * that later ones win: stored values, compiled control defaults, the NVAR images, the default
 * orders, and last the stored password fields. LoadSetupDefaults builds the setup tables before
 * that and loads gVariableCache after it. SaveUserDefaults packs the working cache into one blob
 * and RestoreUserDefaults lays it back, both leaving out the same indexes. Cache entries own their
 * buffers; SetCacheEntry copies its input, so callers still free their own.
 */
#include "engine/setup/defaults.h"

#include "base/memory.h"
#include "base/pool.h"
#include "base/utility.h"
#include "engine/boot/boot_options.h"
#include "engine/core/hooks.h"
#include "engine/core/util_format.h"
#include "engine/core/util_pool.h"
#include "engine/core/util_services.h"
#include "engine/core/util_string.h"
#include "engine/forms/build_tables.h"
#include "engine/forms/callbacks.h"
#include "engine/forms/ifr_access.h"
#include "engine/forms/question_storage.h"
#include "engine/setup/nvar_store.h"
#include "engine/setup/save.h"
#include "uefi/fwsetup/variables.h"

namespace engine {

namespace {

// The stored language, put back by Load Previous Values.
UINT8* gSavedLanguage;
// Has a meaning only while gSavedLanguage is set; SavedLanguageValue reports 0 otherwise.
UINTN gSavedLanguageSize;

// Replaces a cache entry with a copy of bytes (nothing changes when memory
// runs out: false).
bool SetCacheEntry(VariableCacheTable* cache, UINTN index, const UINT8* data, UINTN size) {
  // The copy is made before the old buffer is freed, so data may even point into the entry being
  // replaced. A size of 0 leaves the entry with null Data and Size 0.
  UINT8* copy = nullptr;
  if (size) {
    copy = static_cast<UINT8*>(EngineAllocatePool(size));
    if (!copy) return false;
    fw::MemCopy(copy, data, size);
  }
  FreeVariableCacheEntry(index, &cache->entries[index]);
  cache->entries[index].Data = copy;
  cache->entries[index].Size = size;
  return true;
}

// A cache of one entry per variable, each the stored value (a variable
// with a size but no stored data gets a zeroed buffer of its size).
EFI_STATUS BuildStoredCache(VariableCacheTable* cache, UINTN count) {
  FreeVariableCache(cache);
  // A count of 0 still asks for one byte, so a null result can only mean that memory ran out. The
  // entries must start zeroed, because a failure halfway leaves the rest of them to be freed as
  // empty ones.
  auto* entries =
      static_cast<VariableCacheEntry*>(EngineAllocateZeroPool(count ? count * sizeof(VariableCacheEntry) : 1));
  if (!entries) return EFI_OUT_OF_RESOURCES;
  cache->entries = entries;
  cache->count = count;
  for (UINTN i = 0; i < count; ++i) {
    UINTN size = 0;
    UINT8* data = GetVariableByIndex(i, &size);
    if (!data) {
      const VariableInfo* v = VariableAt(i);
      size = v ? v->Size : 0;
      if (size) {
        data = static_cast<UINT8*>(EngineAllocateZeroPool(size));
        if (!data) return EFI_OUT_OF_RESOURCES;
      }
    }
    entries[i].Data = data;
    // Keeps the rule that an entry without data has size 0, on which the overlay and the
    // user-defaults code rely.
    entries[i].Size = data ? size : 0;
  }
  return EFI_SUCCESS;
}

// Every buffer is duplicated, so the two caches can change and be freed independently. After a
// failure the target is only partly filled, and the caller has to free it.
EFI_STATUS CopyCache(VariableCacheTable* to, const VariableCacheTable& from) {
  FreeVariableCache(to);
  auto* entries = static_cast<VariableCacheEntry*>(
      EngineAllocateZeroPool(from.count ? from.count * sizeof(VariableCacheEntry) : 1));
  if (!entries) return EFI_OUT_OF_RESOURCES;
  to->entries = entries;
  to->count = from.count;
  for (UINTN i = 0; i < from.count; ++i)
    if (!SetCacheEntry(to, i, from.entries[i].Data, static_cast<UINTN>(from.entries[i].Size)))
      return EFI_OUT_OF_RESOURCES;
  return EFI_SUCCESS;
}

// Each control's compiled defaults: the manufacturing one into the
// manufacturing cache, the standard one into the standard cache. The
// language and the orders have no control defaults.
void ApplyControlDefaults() {
  SetupTables& t = EngineTables();
  if (!t.pageList || !t.pageBase) return;
  UINT32 pages = fw::LoadUnaligned<UINT32>(t.pageList);
  for (UINT32 p = 0; p < pages; ++p) {
    PageInfo* page = nullptr;
    if (EFI_ERROR(GetPageInfo(p, &page)) || !page->HiiHandle) continue;
    const UINT32* offsets = PageControlOffsets(page);
    for (UINT32 k = 0; k < page->ControlCount; ++k) {
      const ControlInfo* c = ControlAt(offsets[k]);
      if (!c || !c->Question || !c->DefaultWidth) continue;
      UINT32 v = c->VariableIndex;
      if (v == kVarLanguage || v == kVarBootOrder || v == kVarLegacyDevOrder || v == kVarDriverOrder) continue;
      UINTN width = QuestionStorageWidth(c);
      UINTN offset = GetQuestionVarOffset(c);
      // A control whose bytes do not lie wholly inside its variable is passed over, since the
      // caches are written at this offset.
      if (!width || !RangeInsideVariable(v, offset, width)) continue;
      // Only the bytes the compiled default supplies are written. With a storage width of 8 and a
      // default size of 2, the first 2 bytes change and the other 6 keep the stored value.
      UINTN n = fw::Min<UINTN>(width, c->DefaultSize);
      AccessVariableCache(kCacheWrite, &gMfgDefaultsCache, v, offset, n, const_cast<UINT8*>(MfgDefault(c)));
      AccessVariableCache(kCacheWrite, &gStdDefaultsCache, v, offset, n, const_cast<UINT8*>(StdDefault(c)));
    }
  }
}

// The NVAR image of a defaults variable laid over a cache: for every
// variable with a record of its name and GUID, a longer value replaces
// the entry and a shorter one overwrites its first bytes.
EFI_STATUS OverlayNvarImage(const CHAR16* name, VariableCacheTable* cache) {
  UINTN imageSize = 0;
  auto* image = static_cast<UINT8*>(GetVariableAlloc(name, &kDefaultsStoreGuid, nullptr, &imageSize));
  // A missing defaults variable is not an error: the cache stays as the earlier layers left it.
  if (!image) return EFI_SUCCESS;
  EFI_STATUS result = EFI_SUCCESS;
  NvarStore store;
  InitNvarStore(&store, image, imageSize);
  for (UINTN i = 0; i < cache->count && store.first; ++i) {
    const VariableInfo* v = VariableAt(i);
    // A name that fills its array without a terminator is skipped, because the lookup below takes
    // the name without a length.
    if (!v || EngineStrnLen(v->Name, fw::CountOf(v->Name)) >= fw::CountOf(v->Name)) continue;
    UINTN size = 0;
    // The first call passes no buffer and only asks for the size, so EFI_BUFFER_TOO_SMALL is the
    // answer of a record that exists. Any other status, or an empty record, leaves the entry
    // alone.
    if (GetNvarVariable(&store, v->Name, &v->Guid, &size, nullptr) != EFI_BUFFER_TOO_SMALL || !size) continue;
    auto* value = static_cast<UINT8*>(EngineAllocatePool(size));
    if (!value) {
      result = EFI_OUT_OF_RESOURCES;
      break;
    }
    if (!EFI_ERROR(GetNvarVariable(&store, v->Name, &v->Guid, &size, value))) {
      VariableCacheEntry& e = cache->entries[i];
      // For an entry of 4 bytes, a value of 6 replaces it and makes it 6 long, while a value of 2
      // changes bytes 0 and 1 and keeps bytes 2 and 3. An empty entry has size 0, so it always
      // takes the first branch and the copy below has a buffer to write to.
      if (size > e.Size) {
        if (!SetCacheEntry(cache, i, value, size)) result = EFI_OUT_OF_RESOURCES;
      } else {
        fw::MemCopy(e.Data, value, size);
      }
    }
    if (IsSecretIndex(i))
      fw::PoolFreeSecure(value, size);
    else
      fw::PoolFree(value);
    if (EFI_ERROR(result)) break;
  }
  // The image may hold a password record.
  fw::PoolFreeSecure(image, imageSize);
  return result;
}

// Aligns "DefaultLegacyDevOrder" to the stored LegacyDevOrder: for each
// stored group in order, the first default group of the same device type.
// Null when the legacy BIOS, the stored order or a default is missing,
// their sizes differ, or the default is malformed; a copy of the stored
// order when the matched groups do not fill it exactly.
UINT8* AlignedDefaultLegacyOrder(UINTN* outSize) {
  *outSize = 0;
  BbsInfo bbs;
  if (EFI_ERROR(GetBbsInfo(&bbs))) return nullptr;
  UINTN defaultSize = 0, storedSize = 0;
  UINT8* def = ReadEngineVariable(u"DefaultLegacyDevOrder", kDefaultLegacyDevOrderGuid, &defaultSize);
  UINT8* stored = ReadEngineVariable(u"LegacyDevOrder", kLegacyDevOrderGuid, &storedSize);
  UINT8* result = nullptr;
  if (def && stored && defaultSize == storedSize && storedSize) {
    result = static_cast<UINT8*>(EngineAllocateZeroPool(storedSize));
    UINTN used = 0;
    bool ok = result != nullptr;
    for (UINTN at = 0; ok;) {
      LegacyGroup s;
      GroupRead r = ReadLegacyGroup(stored, storedSize, at, &s);
      if (r != GroupRead::Ok) {
        // Running out of stored groups is the normal end; a malformed group discards the whole
        // result.
        ok = r == GroupRead::End;
        break;
      }
      // A group occupies its Length plus 4 bytes, so a Length of 6 moves on by 10.
      at += UINTN(s.Length) + 4;
      // The default is searched from its start for each stored group, so the result follows the
      // stored order of types with the default's contents. Stored types A, B and default types B,
      // A give the default's A group, then its B group.
      for (UINTN dat = 0;;) {
        LegacyGroup d;
        GroupRead dr = ReadLegacyGroup(def, defaultSize, dat, &d);
        if (dr == GroupRead::Malformed) ok = false;
        if (dr != GroupRead::Ok) break;
        dat += UINTN(d.Length) + 4;
        if (d.DeviceType != s.DeviceType) continue;
        UINTN groupBytes = UINTN(d.Length) + 4;
        // used never exceeds storedSize, so the subtraction cannot wrap.
        if (groupBytes <= storedSize - used) {
          fw::MemCopy(result + used, def + d.Offset, groupBytes);
          used += groupBytes;
        } else {
          ok = false;
        }
        break;
      }
    }
    if (!ok) {
      fw::PoolFree(result);
      result = nullptr;
    } else if (used != storedSize) {
      // Reached when some stored type has no default group or the lengths differ. With 20 stored
      // bytes and only one group of 10 matched, used is 10 and the stored order is taken instead.
      fw::MemCopy(result, stored, storedSize);
    }
    if (result) *outSize = storedSize;
  }
  fw::PoolFree(def);
  fw::PoolFree(stored);
  return result;
}

// Entries 7, 8 and 23: empty in both caches, then the standard defaults
// take the default orders.
EFI_STATUS ApplyDefaultOrders() {
  VariableCacheTable* const caches[] = {&gStdDefaultsCache, &gMfgDefaultsCache};
  const UINTN emptied[] = {kVarBootOrder, kVarLegacyDevOrder, kVarDriverOrder};
  // Both caches still hold the orders read from storage. Freeing them first means that an order
  // without a usable default ends up empty rather than showing the current one.
  for (VariableCacheTable* cache : caches)
    for (UINTN i : emptied)
      if (i < cache->count) FreeVariableCacheEntry(i, &cache->entries[i]);
  struct {
    UINTN index;
    const CHAR16* name;
    const EFI_GUID* guid;
  } const orders[] = {{kVarBootOrder, u"DefaultBootOrder", &kDefaultBootOrderGuid},
                      {kVarDriverOrder, u"DefaultDriverOrder", &kDefaultDriverOrderGuid}};
  EFI_STATUS result = EFI_SUCCESS;
  for (const auto& o : orders) {
    if (o.index >= gStdDefaultsCache.count) continue;
    UINTN size = 0;
    UINT8* data = ReadEngineVariable(o.name, *o.guid, &size);
    // An order is a list of 16-bit numbers, so an odd last byte is cut off: 7 bytes become 6.
    if (data && size && !SetCacheEntry(&gStdDefaultsCache, o.index, data, size & ~UINTN(1)))
      result = EFI_OUT_OF_RESOURCES;
    fw::PoolFree(data);
  }
  if (kVarLegacyDevOrder < gStdDefaultsCache.count) {
    UINTN size = 0;
    UINT8* aligned = AlignedDefaultLegacyOrder(&size);
    if (aligned && !SetCacheEntry(&gStdDefaultsCache, kVarLegacyDevOrder, aligned, size)) result = EFI_OUT_OF_RESOURCES;
    fw::PoolFree(aligned);
  }
  return result;
}

// A user-defaults record's header.
constexpr UINTN kUserRecordHeader = 102;
// The header is 4 bytes of index, 2 of value size, 16 of GUID and these 80 of name, 102 in all.
// The fields therefore start at 0, 4, 6 and 22, and the value at 102.
constexpr UINTN kUserRecordNameBytes = 80;

bool SameNameAndGuid(const VariableInfo& v, const UINT8* record) {
  if (fw::MemCompare(&v.Guid, record + 6, sizeof(EFI_GUID)) != 0) return false;
  // One character longer than the name field and zeroed, so a name that fills all 40 characters is
  // still terminated.
  CHAR16 name[kUserRecordNameBytes / 2 + 1] = {};
  fw::MemCopy(name, record + 22, kUserRecordNameBytes);
  UINTN n = EngineStrnLen(v.Name, fw::CountOf(v.Name));
  if (n >= fw::CountOf(v.Name) || n >= fw::CountOf(name)) return false;
  // The comparison includes the terminator, so a name that is only the beginning of the other does
  // not match.
  for (UINTN i = 0; i <= n; ++i)
    if (name[i] != v.Name[i]) return false;
  return true;
}

// Never part of user defaults: the engine's bookkeeping, the orders and
// the secrets.
bool LeftOutOfUserDefaults(UINTN index) { return IsUserDefaultsExcludedIndex(index) || IsSecretIndex(index); }

}  // namespace

void KeepStoredPasswords(VariableCacheTable* cache) {
  if (!cache || !cache->entries || kVarPasswords >= cache->count) return;
  VariableCacheEntry& e = cache->entries[kVarPasswords];
  if (!e.Data || !e.Size) return;
  UINTN storedSize = 0;
  UINT8* stored = GetVariableByIndex(kVarPasswords, &storedSize);
  // Limited to the password fields and to the entry's own size, so the bytes behind the fields
  // keep their default value.
  UINTN n = fw::Min<UINTN>(static_cast<UINTN>(e.Size), kPasswordFieldsSize);
  // Zeroed before the copy, so a password brought in by a defaults source is gone even when no
  // stored record can replace it.
  fw::MemZero(e.Data, n);
  // A stored record too short to be one holds no passwords.
  if (stored && storedSize >= kPasswordRecordSize) fw::MemCopy(e.Data, stored, n);
  if (stored) fw::PoolFreeSecure(stored, storedSize);
}

// The pointer stays the engine's own and is valid only until the next RefreshSavedLanguage, which
// frees it.
const UINT8* SavedLanguageValue(UINTN* size) {
  if (size) *size = gSavedLanguage ? gSavedLanguageSize : 0;
  return gSavedLanguage;
}

void RefreshSavedLanguage() {
  fw::PoolFree(gSavedLanguage);
  gSavedLanguage = GetVariableByIndex(kVarLanguage, &gSavedLanguageSize);
  if (!gSavedLanguage) gSavedLanguageSize = 0;
}

EFI_STATUS LoadBuiltinDefaults() {
  UINTN count = VariableCount();
  EFI_STATUS status = BuildStoredCache(&gStdDefaultsCache, count);
  // Both caches start from the same stored values, and differ only through the layers applied
  // afterwards.
  if (!EFI_ERROR(status)) status = CopyCache(&gMfgDefaultsCache, gStdDefaultsCache);
  if (EFI_ERROR(status)) {
    FreeVariableCache(&gStdDefaultsCache);
    FreeVariableCache(&gMfgDefaultsCache);
    return status;
  }
  ApplyControlDefaults();
  // From here on a failure no longer stops the build. The remaining layers are still applied and
  // the first error is the one returned, so the caches are usable but may lack a layer.
  EFI_STATUS result = OverlayNvarImage(u"StdDefaults", &gStdDefaultsCache);
  EFI_STATUS mfg = OverlayNvarImage(u"MfgDefaults", &gMfgDefaultsCache);
  if (!EFI_ERROR(result)) result = mfg;
  EFI_STATUS orders = ApplyDefaultOrders();
  if (!EFI_ERROR(result)) result = orders;
  // No defaults source supplies passwords.
  KeepStoredPasswords(&gStdDefaultsCache);
  KeepStoredPasswords(&gMfgDefaultsCache);
  RefreshSavedLanguage();
  RunHook(HookId::AfterDefaultsBuiltHook);
  return result;
}

EFI_STATUS LoadSetupDefaults() {
  EFI_STATUS status = BuildSetupTables();
  if (EFI_ERROR(status)) return status;
  InvokeAllControlCallbacks(kCallbackFormOpen);
  status = LoadBuiltinDefaults();
  if (EFI_ERROR(status)) return status;
  status = LoadVariableCache(&gVariableCache, &gStdDefaultsCache);
  if (EFI_ERROR(status)) return status;
  InvokeAllControlCallbacks(kCallbackRetrieve);

  UINTN storedSize = 0;
  UINT8* stored = GetVariableByIndex(kVarPasswords, &storedSize);
  // Only the size matters here, so the contents are released at once.
  if (stored) fw::PoolFreeSecure(stored, storedSize);
  if (storedSize <= kPasswordFieldsSize) {
    // A new record without passwords: the working entry's other bytes in
    // front, the password fields zero (a defaults source never sets them).
    UINT8 record[kPasswordRecordSize] = {};
    const VariableCacheEntry& e = gVariableCache.entries[kVarPasswords];
    if (kVarPasswords < gVariableCache.count && e.Data)
      fw::MemCopy(record, e.Data, fw::Min<UINTN>(static_cast<UINTN>(e.Size), sizeof record));
    fw::MemZero(record, kPasswordFieldsSize);
    status = SetVariableByIndex(kVarPasswords, record, sizeof record);
    fw::SecureZero(record, sizeof record);
    VariableCacheTable* const caches[] = {&gStdDefaultsCache, &gMfgDefaultsCache};
    for (VariableCacheTable* cache : caches) {
      UINTN size = 0;
      // Read back instead of copied from record, so both default caches show what is really
      // stored, even after a failed write. When nothing can be read, their entries stay as they
      // are.
      UINT8* now = GetVariableByIndex(kVarPasswords, &size);
      if (now && kVarPasswords < cache->count) SetCacheEntry(cache, kVarPasswords, now, size);
      if (now) fw::PoolFreeSecure(now, size);
    }
  }
  FreeVariableSnapshot();
  return status;
}

EFI_STATUS SaveUserDefaults() {
  if (!gVariableCache.entries || kVarUserDefaults >= gVariableCache.count) return EFI_NOT_READY;
  UINTN total = sizeof(UINT32);
  UINT32 records = 0;
  for (UINTN i = 0; i < gVariableCache.count; ++i) {
    const VariableCacheEntry& e = gVariableCache.entries[i];
    // The loop below must skip exactly the same entries, because the blob is sized from this pass.
    // Sizes above 0xFFFF are left out since a record keeps its size in 16 bits. Two entries of 10
    // and 2 bytes give 4 + 112 + 104 = 220.
    if (LeftOutOfUserDefaults(i) || !VariableAt(i) || e.Size > 0xFFFF) continue;
    total += kUserRecordHeader + static_cast<UINTN>(e.Size);
    ++records;
  }
  auto* blob = static_cast<UINT8*>(EngineAllocateZeroPool(total));
  if (!blob) return EFI_OUT_OF_RESOURCES;
  fw::StoreUnaligned<UINT32>(blob, records);
  UINTN at = sizeof(UINT32);
  for (UINTN i = 0; i < gVariableCache.count; ++i) {
    const VariableCacheEntry& e = gVariableCache.entries[i];
    const VariableInfo* v = VariableAt(i);
    if (LeftOutOfUserDefaults(i) || !v || e.Size > 0xFFFF) continue;
    fw::StoreUnaligned<UINT32>(blob + at, static_cast<UINT32>(i));
    fw::StoreUnaligned<UINT16>(blob + at + 4, static_cast<UINT16>(e.Size));
    fw::MemCopy(blob + at + 6, &v->Guid, sizeof(EFI_GUID));
    UINTN nameChars = EngineStrnLen(v->Name, fw::CountOf(v->Name));
    // At most 39 characters are copied into the 40-character field, and the blob was allocated
    // zeroed, so the stored name is always terminated.
    fw::MemCopy(blob + at + 22, v->Name, fw::Min<UINTN>(nameChars, kUserRecordNameBytes / 2 - 1) * sizeof(CHAR16));
    if (e.Size) fw::MemCopy(blob + at + kUserRecordHeader, e.Data, static_cast<UINTN>(e.Size));
    at += kUserRecordHeader + static_cast<UINTN>(e.Size);
  }
  // The working cache takes its own copy before the variable is written, so it holds the new set
  // even when that write fails and its status is returned.
  if (!SetCacheEntry(&gVariableCache, kVarUserDefaults, blob, total)) {
    fw::PoolFree(blob);
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS status = SetVariableByIndex(kVarUserDefaults, blob, total);
  fw::PoolFree(blob);
  return status;
}

EFI_STATUS RestoreUserDefaults() {
  if (!gVariableCache.entries || kVarUserDefaults >= gVariableCache.count) return EFI_NOT_READY;
  const VariableCacheEntry& blobEntry = gVariableCache.entries[kVarUserDefaults];
  // Having no saved set is a success that changes nothing: the hook is not run and gValuesChanged
  // stays as it was.
  if (!blobEntry.Data || blobEntry.Size < sizeof(UINT32)) return EFI_SUCCESS;
  // The blob is worked on as a copy: restoring may replace entries.
  UINTN blobSize = static_cast<UINTN>(blobEntry.Size);
  auto* blob = static_cast<UINT8*>(EngineAllocatePool(blobSize));
  if (!blob) return EFI_OUT_OF_RESOURCES;
  fw::MemCopy(blob, blobEntry.Data, blobSize);
  EFI_STATUS result = EFI_SUCCESS;
  UINT32 records = fw::LoadUnaligned<UINT32>(blob);
  UINTN at = sizeof(UINT32);
  for (UINT32 r = 0; r < records; ++r) {
    // at never passes blobSize, because it starts at 4 in a blob of at least 4 bytes and moves
    // only after both length checks. The subtraction therefore cannot wrap.
    if (blobSize - at < kUserRecordHeader) {
      result = EFI_COMPROMISED_DATA;
      break;
    }
    const UINT8* record = blob + at;
    UINT32 index = fw::LoadUnaligned<UINT32>(record);
    UINTN size = fw::LoadUnaligned<UINT16>(record + 4);
    if (blobSize - at - kUserRecordHeader < size) {
      result = EFI_COMPROMISED_DATA;
      break;
    }
    at += kUserRecordHeader + size;
    const UINT8* value = record + kUserRecordHeader;
    // The entry count serves as the mark for no match.
    UINTN target = gVariableCache.count;
    const VariableInfo* v = VariableAt(index);
    // The recorded index is tried first and accepted only if size, GUID and name still agree.
    // Otherwise the variable is looked for by those three, so a saved set survives a change in the
    // order of the table.
    if (index < gVariableCache.count && v && gVariableCache.entries[index].Size == size &&
        SameNameAndGuid(*v, record)) {
      target = index;
    } else {
      for (UINTN i = 0; i < gVariableCache.count; ++i) {
        const VariableInfo* other = VariableAt(i);
        if (other && other->Size == size && SameNameAndGuid(*other, record)) {
          target = i;
          break;
        }
      }
    }
    // A blob written elsewhere never brings back secrets or bookkeeping.
    if (target >= gVariableCache.count || LeftOutOfUserDefaults(target) || !size) continue;
    VariableCacheEntry& e = gVariableCache.entries[target];
    // An entry with data keeps its size: a saved value of 8 bytes over an entry of 6 writes 6. An
    // entry without data gets a new buffer, and as e refers to the slot itself, the copy below
    // then writes the same bytes again.
    UINTN n = e.Data ? fw::Min<UINTN>(size, static_cast<UINTN>(e.Size)) : size;
    if (!e.Data && !SetCacheEntry(&gVariableCache, target, value, size)) {
      result = EFI_OUT_OF_RESOURCES;
      break;
    }
    if (e.Data && n) fw::MemCopy(e.Data, value, n);
  }
  fw::PoolFreeSecure(blob, blobSize);
  // Also reached after a broken record or a lack of memory. Records restored before that stay in
  // the working cache, so the hook runs and the values count as changed in that case too.
  RunHook(HookId::AfterUserDefaultsHook);
  gValuesChanged = 1;
  return result;
}

}  // namespace engine
