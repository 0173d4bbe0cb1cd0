// The variable caches and the engine's variable access by index.
//
// Setup never edits NVRAM directly: every variable of the VariableList
// (engine/core/setup_data.h) has a slot in the working cache; controls
// read and write byte ranges of it, and only saving and a few immediate
// writes (the language, the engine's bookkeeping) put values back into
// storage. Storage is NVRAM or HII configuration routing, by the storage
// rule (UsesNvramStorage).
//
// NVRAM contents and configuration strings come from outside the engine:
// every size and offset is checked before a copy, size arithmetic cannot
// overflow, and a variable that cannot be read is an empty entry.
//
// Caches are single-threaded: they are used from the boot flow, the GUI
// main loop and form callbacks, never from notification functions.
#pragma once

#include "engine/core/setup_data.h"
#include "uefi/uefi.h"

namespace engine {

// One slot: a pool buffer and its size. Null data with size 0 is empty.
struct VariableCacheEntry {
  UINT8* Data;
  UINT64 Size;
};

// A cache: one entry per VariableList index (count may lag behind a list
// that grew; indices at or past count are refused).
struct VariableCacheTable {
  VariableCacheEntry* entries;  // null: the cache does not exist
  UINTN count;
};

// The four caches: the working cache edited by setup, the snapshot of the
// values as read from storage (every new working cache is copied from
// it), and the manufacturing and standard defaults.
extern VariableCacheTable gVariableCache;
extern VariableCacheTable gVariableSnapshot;
extern VariableCacheTable gMfgDefaultsCache;
extern VariableCacheTable gStdDefaultsCache;

// Set by every user-visible write (WriteVariableValue outside the
// not-a-user-change class); cleared by the graphical front end once it
// has rebuilt the option lists of its special controls.
extern UINT8 gSetupValueWritten;

// What the cache needs of the engine's boot and driver option arrays,
// which the boot-option code keeps and registers here. Without a
// registered source (or while its array does not exist) the order
// fix-ups that need the options are skipped and the disabled-option
// marker is 0xFFFF.
struct LoadOptionSource {
  bool (*Exists)();
  // The attributes of the option with that number; false when none has it.
  bool (*Find)(UINT16 number, UINT32* attributes);
  UINTN (*Count)();
  // The list's disabled-option marker (the highest unused number).
  UINT16 (*DisabledNumber)();
  // Boot options: the group of the selected legacy option in
  // LegacyDevOrder (byte offset and device count); false when no legacy
  // option is selected. Null for driver options.
  bool (*SelectedLegacyGroup)(UINT64* groupOffset, UINT16* deviceCount);
};
void SetLoadOptionSources(const LoadOptionSource* boot, const LoadOptionSource* driver);

// What the cache needs of HII configuration routing, which the forms
// engine keeps (engine/forms/config_routing.h) and registers here when the
// driver starts: a range of a routed variable read into a new pool buffer
// of exactly `width` bytes, and a whole routed variable written. Without
// it a routed variable reads as missing and its write gives EFI_NOT_READY.
struct RoutedVariableAccess {
  EFI_STATUS (*Extract)(const VariableInfo& variable, UINTN offset, UINTN width, UINT8** value);
  EFI_STATUS (*Route)(const VariableInfo& variable, const VOID* data, UINTN size);
};
void SetRoutedVariableAccess(const RoutedVariableAccess* access);

// Load-option attribute bits the setup forms look at.
inline constexpr UINT32 kLoadOptionActive = 0x00000001;
inline constexpr UINT32 kLoadOptionHidden = 0x00000008;

// The stored value of a variable in a new pool buffer (the caller frees
// it), or null with *size 0: for an index past the list, a memory-only
// variable (a copy of its working-cache entry; null when that is empty),
// a variable that cannot be read. NVRAM variables are read with one spare
// zero byte behind the data; a record whose attributes are not yet known
// takes the attributes GetVariable reports (the secret entries keep the
// explicit attributes of the setup data). Other variables are read
// through configuration routing: the record's size from offset 0.
UINT8* GetVariableByIndex(UINTN index, UINTN* size);

// Writes a whole variable to its storage, unless the record is never
// written, and then refreshes its working-cache entry.
// EFI_INVALID_PARAMETER for null data, size 0 (a storage write of 0 bytes
// would delete the variable) or an index past the list. A failed write
// returns its status and leaves the cache alone. NVRAM writes of a record
// whose attributes are not known yet use non-volatile, boot-service
// access (boot-service only for the secret entries), never runtime access.
// A secret entry stored with other attributes than its own is replaced
// (deleted and written anew; put back as it was when that fails).
EFI_STATUS SetVariableByIndex(UINTN index, const VOID* data, UINTN size);
// The storage write alone: the working cache is left as it is (the
// caller's other edits of the same variable stay). Same refusals.
EFI_STATUS WriteVariableToStorage(UINTN index, const VOID* data, UINTN size);

// Re-reads BootOrder, DriverOrder or LegacyDevOrder (7, 23, 8) from
// storage into its setup form in the working cache (after a save wrote
// the stored form). Nothing happens for another index, without a working
// cache, or when the read gives nothing.
void ReloadOrderSetupCopy(UINTN index);

// Re-reads one variable into the working cache (building the cache first
// when there is none; nothing happens when that fails). A read that gives
// nothing leaves the entry as it was.
void RefreshVariableCacheEntry(UINTN index);

// Reads (mode 0) or writes (mode 1) size bytes at offset of one entry of
// a cache. EFI_INVALID_PARAMETER for a missing cache, an index past the
// list or the cache, a null buffer, size 0 or an offset + size that
// overflows. Write: an entry with no buffer gets a zeroed one of offset +
// size bytes; an entry with a buffer but size 0 is first filled from
// storage (EFI_INVALID_PARAMETER when that gives nothing); a shorter entry
// grows to offset + size, zero-filled. Read: an entry of size 0 is first
// filled from storage (EFI_INVALID_PARAMETER when that gives nothing); the
// buffer is zeroed and the bytes the entry holds from offset on (at most
// size) are copied out; an offset at or past the entry's end gives the
// zeroed buffer and success.
inline constexpr UINTN kCacheRead = 0;
inline constexpr UINTN kCacheWrite = 1;
EFI_STATUS AccessVariableCache(UINTN mode, VariableCacheTable* cache, UINTN index, UINTN offset, UINTN size,
                               VOID* buffer);

// Reads from the working cache, or from the standard defaults when
// fromDefaults is set or no working cache exists (EFI_NOT_READY when that
// cache does not exist either). For the language entry a successful read
// is then shown as the u16 index of the language whose code the entry
// holds: the working cache's code, or the code just read when there is no
// working cache. When no language matches, the bytes read stay.
EFI_STATUS ReadVariableValue(UINTN index, UINTN offset, UINTN size, VOID* buffer, BOOLEAN fromDefaults);

// Converts a control's value to the cache form and writes it into the
// working cache (EFI_NOT_READY without one). The language index becomes
// the language's code, stored at once; a write outside the
// not-a-user-change class runs ValueChangedHook and sets
// gSetupValueWritten. Conversions: the language entry takes a u16 index
// below the language count (else EFI_INVALID_PARAMETER, nothing written)
// and ends with the code's NUL; a 2-byte write into BootOrder or
// DriverOrder (one slot) becomes the whole list of ApplyBootOrderSlotChange
// (ApplyDriverOrderSlotChange); one into the selected legacy option's group
// of LegacyDevOrder goes through the order-edit rule on a copy of the
// entry and the whole entry is written back (a slot past the list or the
// group is refused with EFI_INVALID_PARAMETER); writes of other sizes and
// other entries are stored unchanged.
EFI_STATUS WriteVariableValue(UINTN index, UINTN offset, UINTN size, const VOID* data);
// The same conversion and cache write without the storage write, the hook
// and the flag.
EFI_STATUS StoreVariableValue(UINTN index, UINTN offset, UINTN size, const VOID* data);

// The order-edit rule on a list of count u16 entries: position p gets v,
// with marker m standing for a disabled entry:
//   v equals list[p]: nothing changes;
//   v is m: the entries after p move up one place and m takes the last;
//   list[p] is m: when v is in the list at j, the entries after j move up
//     one place until the first m after j (or the end) and v takes the
//     place just before it; otherwise v replaces the first m;
//   otherwise v goes to p and the place that held v (if any) receives the
//     old value.
// False (nothing changed) for p at or past count.
bool ApplyOrderEdit(UINT16* list, UINTN count, UINTN p, UINT16 v, UINT16 m);

// One slot of the setup BootOrder (DriverOrder) list, the edit that
// WriteVariableValue makes of a 2-byte write into entry 7 (23): `*offset` /
// 2 is the slot, `newValue` an option number or the list's marker. The
// list is the working copy (the stored variable while the entry is empty)
// with one slot per option of its kind - a shorter copy is completed with
// the marker, a longer one cut - or the copy's own slots while no options
// are registered; then the order-edit rule is applied. *offset comes back
// 0, *size the whole list's size and *buffer a new pool copy of the whole
// list. EFI_INVALID_PARAMETER for a slot past the list or an odd offset,
// EFI_NOT_READY without a working cache or a copy, EFI_OUT_OF_RESOURCES.
EFI_STATUS ApplyBootOrderSlotChange(UINT16 newValue, UINTN* offset, UINTN* size, UINT8** buffer);
EFI_STATUS ApplyDriverOrderSlotChange(UINT16 newValue, UINTN* offset, UINTN* size, UINT8** buffer);

// A copy of a working-cache entry: *size in is the number of bytes wanted
// (0 the whole entry; more is cut to the entry), out the number copied.
// Null with *size 0 without a working cache, for an empty entry or an
// index past the cache.
UINT8* CopyVariableFromCache(UINTN index, UINT64* size);

// A copy from the working cache when the index is in it and the entry is
// not empty, else GetVariableByIndex. Name and GUID are not used.
UINT8* GetVariableCachedOrStored(UINTN index, const CHAR16* name, const EFI_GUID* guid, UINTN* size);

// The engine's values-changed variable: the first record with varstore id
// kValuesChangedVarStoreId (*index receives its index); null when the
// list has none. (Older documents call it FindVariableByVarStoreId with an
// id argument it never used.)
VariableInfo* FindValuesChangedVariable(UINTN* index);

// A new cache copied from the snapshot, which is read from storage first
// when there is none, when its count differs from the list's, or while
// the engine has not reached the graphical setup (so every cache built
// before it sees fresh storage). A variable with a size but no data gets a
// zeroed buffer; the dynamic page count follows the working value.
// Whatever *cache held is freed first. EFI_OUT_OF_RESOURCES when memory
// runs out (nothing is kept then).
EFI_STATUS CreateVariableCache(VariableCacheTable* cache);

// Builds a working cache into *cache (freeing what it held, and the
// snapshot, so storage is read afresh): EFI_LOAD_ERROR when the
// VariableList is missing or empty (a build error of the setup data; the
// driver entry fails with it and the platform goes on), the failure of
// CreateVariableCache, else success or EFI_OUT_OF_RESOURCES when a
// defaults copy failed. Empty entries take a copy of the defaults cache's
// entry when one is given. Then the setup forms: in BootOrder and
// DriverOrder an option that exists but is neither active nor hidden
// becomes its list's marker; in LegacyDevOrder each device index of 256
// or more becomes the boot marker, group by group, the walk stopping at a
// group whose length is odd, below 2, or runs past the entry.
EFI_STATUS LoadVariableCache(VariableCacheTable* cache, const VariableCacheTable* defaults);

// Frees one entry's buffer (wiped first for a secret entry) and empties it.
void FreeVariableCacheEntry(UINTN index, VariableCacheEntry* entry);
// Frees every buffer of a cache and the array, and clears it.
void FreeVariableCache(VariableCacheTable* cache);
// The same for the snapshot.
void FreeVariableSnapshot();

// A page of the working page list: EFI_NOT_READY without a page list,
// EFI_INVALID_PARAMETER for an index at or past its count.
EFI_STATUS GetPageInfo(UINTN pageIndex, PageInfo** page);
// TRUE when the page exists and its flags hold kPageModal.
BOOLEAN IsPageModal(UINTN pageIndex);

}  // namespace engine
