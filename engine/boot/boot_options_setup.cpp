// The boot options as setup sees them: the boot-menu items in array order
// or in the order of the setup copy of BootOrder, which items are
// disabled, the names shown, the edits of the order lists and the
// deletion of options.
#include "base/guid.h"
#include "base/memory.h"
#include "base/services.h"
#include "base/utility.h"
#include "engine/boot/boot_flow.h"
#include "engine/boot/boot_options_internal.h"
#include "engine/boot/legacy_boot.h"
#include "engine/core/strings.h"
#include "engine/core/util_format.h"
#include "engine/core/util_pool.h"
#include "engine/core/util_services.h"
#include "engine/core/util_string.h"
#include "engine/post/ui_override.h"
#include "resources/strings/string_ids.h"
#include "uefi/board/boot_prompt.h"
#include "uefi/fwsetup/boot_ui.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/system_table.h"

namespace engine {

// ---------------------------------------------------------------------------
// The setup copies

namespace {

// The working cache's entry (which may have been released with setup's
// working data: then the stored variable).
UINT8* SetupCopy(UINTN index, const CHAR16* name, const EFI_GUID& guid, UINTN* size) {
  // The caller owns the returned buffer: every user of these copies in this code releases it with
  // FreePoolAndNull. Null means neither source gave the variable.
  UINT8* copy = GetVariableCachedOrStored(index, name, &guid, size);
  if (!copy) copy = ReadEngineVariable(name, guid, size);
  return copy;
}

// An empty list counts as existing, so a null array with a count of 0 gives true. Only a nonzero
// count without an array gives false. MoveToDeleted leaves that empty state behind when the last
// option goes.
bool BootOptionsExist() { return gBootOptions != nullptr || gBootOptionCount == 0; }
bool FindBootAttributes(UINT16 number, UINT32* attributes) {
  const BootOptionInfo* o = FindBootOption(number);
  if (o && attributes) *attributes = o->Attributes;
  return o != nullptr;
}
UINTN BootCount() { return gBootOptionCount; }
UINT16 BootMarker() { return gDisabledBootOptionNumber; }
// On false the outputs stay unwritten. The offset locates the option's group inside the
// LegacyDevOrder data, as ReadLegacyGroup uses it below.
bool SelectedGroup(UINT64* offset, UINT16* count) {
  if (!gSelectedBootOption || !IsLegacyOption(*gSelectedBootOption)) return false;
  *offset = gSelectedBootOption->LegacyGroupOffset;
  *count = gSelectedBootOption->LegacyDeviceCount;
  return true;
}
bool DriverOptionsExist() { return gDriverOptions != nullptr || gDriverOptionCount == 0; }
bool FindDriverAttributes(UINT16 number, UINT32* attributes) {
  const BootOptionInfo* o = FindDriverOption(number);
  if (o && attributes) *attributes = o->Attributes;
  return o != nullptr;
}
UINTN DriverCount() { return gDriverOptionCount; }
UINT16 DriverMarker() { return gDisabledDriverOptionNumber; }

// The table holds functions rather than values, so a call sees the arrays and counts as they are
// at that moment, even after a deletion has replaced them.
const LoadOptionSource kBootSource = {BootOptionsExist, FindBootAttributes, BootCount, BootMarker, SelectedGroup};
const LoadOptionSource kDriverSource = {DriverOptionsExist, FindDriverAttributes, DriverCount, DriverMarker, nullptr};

}  // namespace

UINT8* BootOrderCopy(UINTN* size) { return SetupCopy(kVarBootOrder, u"BootOrder", kEfiGlobalVariableGuid, size); }
UINT8* LegacyDevOrderCopy(UINTN* size) {
  return SetupCopy(kVarLegacyDevOrder, u"LegacyDevOrder", kLegacyDevOrderGuid, size);
}
// Both copies go together because the state of a legacy item is worked out from BootOrder for the
// option and from LegacyDevOrder for the device.
void RefreshBootOrderCopies() {
  RefreshVariableCacheEntry(kVarBootOrder);
  RefreshVariableCacheEntry(kVarLegacyDevOrder);
}
void RefreshDriverOrderCopy() { RefreshVariableCacheEntry(kVarDriverOrder); }
void RegisterLoadOptionSources() {
  SetLoadOptionSources(&kBootSource, &kDriverSource);
  SetDisabledMarkerSources(BootMarker, DriverMarker);
}

namespace {

bool Contains(const UINT16* list, UINTN count, UINT16 v) {
  for (UINTN i = 0; i < count; ++i)
    if (list[i] == v) return true;
  return false;
}

// The setup copy of BootOrder with every option in it: the copy's entries
// before its first marker (numbers of existing options, each once) in the
// user's order, then every other option in array order. Exactly
// gBootOptionCount entries; null without a copy or memory.
UINT16* CompletedBootOrder() {
  UINTN size = 0;
  UINT8* copy = BootOrderCopy(&size);
  if (!copy) return nullptr;
  // Room for at least one number is requested, so that having no options does not turn into a
  // zero-size request whose result could look like a lack of memory.
  auto* list = static_cast<UINT16*>(EngineAllocateZeroPool((gBootOptionCount ? gBootOptionCount : 1) * sizeof(UINT16)));
  UINTN n = 0;
  // The test on 2 * i + 1 skips an odd last byte: a size of 5 gives the entries at bytes 0 and 2
  // and stops before byte 4.
  for (UINTN i = 0; list && 2 * i + 1 < size; ++i) {
    UINT16 v = fw::LoadUnaligned<UINT16>(copy + 2 * i);
    if (v == gDisabledBootOptionNumber) break;
    // Stale and repeated numbers are dropped here, which keeps n within the allocated length and
    // lets the second loop append without a bound of its own.
    if (FindBootOption(v) && !Contains(list, n, v) && n < gBootOptionCount) list[n++] = v;
  }
  // With options 0000, 0001, 0002 and a copy of 0002, marker, marker, the first loop yields 0002
  // and this one appends 0000 and 0001.
  for (UINTN i = 0; list && i < gBootOptionCount; ++i)
    if (!Contains(list, n, gBootOptions[i].OptionNumber)) list[n++] = gBootOptions[i].OptionNumber;
  FreePoolAndNull(&copy);
  return list;
}

// Item n in the order of `numbers` (gBootOptionCount entries).
bool FindOrderedItem(const UINT16* numbers, UINTN n, BootOptionInfo** option, UINTN* position) {
  // A legacy option takes one item per device, any other option takes one. With a plain option, a
  // legacy option of 3 devices and another plain one, n = 3 becomes 2 after the first and selects
  // the legacy device at position 2; n = 4 selects the last option. A legacy option without
  // devices takes no item.
  for (UINTN i = 0; i < gBootOptionCount; ++i) {
    BootOptionInfo* o = FindBootOption(numbers[i]);
    if (!o) continue;
    UINTN items = IsLegacyOption(*o) ? o->LegacyDeviceCount : 1;
    if (n < items) {
      *option = o;
      *position = IsLegacyOption(*o) ? n : 0;
      return true;
    }
    n -= items;
  }
  return false;
}

// The option's number stands among the first gBootOptionCount entries of
// the setup copy of BootOrder (bounded by the copy's own size).
bool EnabledInCopy(const UINT8* copy, UINTN size, UINT16 number) {
  // A disabled option shows as a marker, so its number is missing from the copy and the search
  // fails. Entries beyond the option count are ignored: 6 bytes with 2 options means 2 entries are
  // searched.
  UINTN entries = size / 2 < gBootOptionCount ? size / 2 : gBootOptionCount;
  for (UINTN i = 0; i < entries; ++i)
    if (fw::LoadUnaligned<UINT16>(copy + 2 * i) == number) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Items and names

CHAR16* GetBootOptionName(const BootOptionInfo& option) {
  if (IsLegacyOption(option)) return GetLegacyOptionName(option);
  return EngineStrDup(option.Description ? option.Description : u"");
}

// Here n counts menu items, not options, since a legacy option spreads over several. Null comes
// back for an n past the last item, for order mode without a completed order, and for a legacy
// option whose device table is missing.
CHAR16* GetBootMenuItemText(UINTN n, BOOLEAN orderMode) {
  BootOptionInfo* option = nullptr;
  UINTN position = 0;
  bool found;
  if (orderMode) {
    UINT16* numbers = CompletedBootOrder();
    found = numbers && FindOrderedItem(numbers, n, &option, &position);
    // Freeing the number list leaves option valid, because it points into gBootOptions and not
    // into this list.
    FreePoolAndNull(&numbers);
  } else {
    found = FindBootMenuItem(n, &option, &position);
  }
  if (!found) return nullptr;
  if (IsLegacyOption(*option))
    return option->LegacyDevices && position < option->LegacyDeviceCount
               ? EngineStrDup(option->LegacyDevices[position].Name)
               : nullptr;
  return EngineStrDup(option->Description ? option->Description : u"");
}

// The state is decided in two steps: first the whole option, then, for a legacy option that is
// enabled, the single device. The failures differ: no completed order reports TRUE, while an n
// past the last item reports FALSE.
BOOLEAN IsBootMenuItemDisabled(UINTN n, BOOLEAN orderMode, BOOLEAN setupMode) {
  BootOptionInfo* option = nullptr;
  UINTN position = 0;
  bool found;
  if (orderMode) {
    UINT16* numbers = CompletedBootOrder();
    if (!numbers) return TRUE;
    found = FindOrderedItem(numbers, n, &option, &position);
    FreePoolAndNull(&numbers);
  } else {
    found = FindBootMenuItem(n, &option, &position);
  }
  if (!found) return FALSE;
  UINTN size = 0;
  UINT8* copy = setupMode ? BootOrderCopy(&size) : nullptr;
  // In setup mode a missing copy disables the option. Outside it the copy is not read and the
  // option's active attribute decides.
  bool optionDisabled =
      setupMode ? !copy || !EnabledInCopy(copy, size, option->OptionNumber) : !(option->Attributes & kLoadOptionActive);
  FreePoolAndNull(&copy);
  if (optionDisabled || !IsLegacyOption(*option)) return optionDisabled ? TRUE : FALSE;
  // A legacy device: its entry in the group of the LegacyDevOrder copy.
  UINTN imageSize = 0;
  UINT8* image = LegacyDevOrderCopy(&imageSize);
  LegacyGroup group;
  // The device counts as disabled until an entry proves otherwise, so a missing copy, an
  // unreadable group or a position out of range ends in TRUE.
  BOOLEAN disabled = TRUE;
  if (image && ReadLegacyGroup(image, imageSize, option->LegacyGroupOffset, &group) == GroupRead::Ok &&
      option->LegacyDevices && position < option->LegacyDeviceCount) {
    if (setupMode) {
      // The smaller of the two counts limits the search, as the group and the option's device
      // table can differ in length.
      UINTN entries = group.DeviceCount < option->LegacyDeviceCount ? group.DeviceCount : option->LegacyDeviceCount;
      disabled = TRUE;
      // Setup mode looks for the device's index anywhere in the group, because the user may have
      // reordered it. With device indexes 3 and 5 and entries 5, marker, position 1 is enabled
      // through entry 0 and position 0 is disabled.
      for (UINTN i = 0; i < entries; ++i)
        if (LegacyGroupEntry(image, group, i) == option->LegacyDevices[position].BbsIndex) disabled = FALSE;
    } else if (position < group.DeviceCount) {
      // Outside setup mode the entry at the same position speaks for the device, either by being
      // the marker or by carrying its own disabled state.
      UINT16 e = LegacyGroupEntry(image, group, position);
      disabled = e == gDisabledBootOptionNumber || LegacyEntryDisabled(e) ? TRUE : FALSE;
    }
  }
  FreePoolAndNull(&image);
  return disabled;
}

// ---------------------------------------------------------------------------
// Edits of the setup copies

namespace {

// Replaces a working-cache entry with a new pool buffer (owned by the
// cache from then on).
void ReplaceCacheEntry(UINTN index, UINT8* data, UINTN size) {
  // Ownership passes in on this path too: with no entry to hold the buffer it is freed here, so
  // callers must not touch it after the call.
  if (!gVariableCache.entries || index >= gVariableCache.count) {
    FreePoolAndNull(&data);
    return;
  }
  VariableCacheEntry& e = gVariableCache.entries[index];
  FreePoolAndNull(&e.Data);
  e.Data = data;
  e.Size = data ? size : 0;
}

// The setup copy without an option: its number goes, or, when it shows as
// a marker (a disabled option), one marker.
UINT8* CopyWithout(UINTN index, const CHAR16* name, UINT16 number, UINT16 marker, UINTN* outSize) {
  *outSize = 0;
  UINTN size = 0;
  UINT8* copy = SetupCopy(index, name, kEfiGlobalVariableGuid, &size);
  if (!copy) return nullptr;
  UINTN entries = size / 2;
  bool listed = false;
  // The whole copy is searched before anything is dropped, since the choice between number and
  // marker depends on the number being absent everywhere.
  for (UINTN i = 0; i < entries && !listed; ++i) listed = fw::LoadUnaligned<UINT16>(copy + 2 * i) == number;
  UINT16 drop = listed ? number : marker;
  // The minimum of 2 bytes keeps an empty copy from becoming a zero-size request, so null stands
  // for a failure and not for an empty result.
  auto* out = static_cast<UINT8*>(EngineAllocateZeroPool(size ? size : 2));
  UINTN n = 0;
  bool dropped = false;
  for (UINTN i = 0; out && i < entries; ++i) {
    UINT16 v = fw::LoadUnaligned<UINT16>(copy + 2 * i);
    // Only the first match goes, because each marker stands for one disabled option. From 0001,
    // marker, marker, deleting 0001 leaves two markers, and deleting a disabled option leaves 0001
    // and one marker.
    if (!dropped && v == drop) {
      dropped = true;
      continue;
    }
    fw::StoreUnaligned<UINT16>(out + 2 * n++, v);
  }
  FreePoolAndNull(&copy);
  *outSize = n * 2;
  return out;
}

struct DeletedList {
  BootOptionInfo* records;
  UINTN count;
};
// Records wait here between the deletion in setup and the later choice:
// DeleteRemovedOptionVariables erases their variables, ForgetRemovedOptions only drops the
// records.
DeletedList gDeletedBootOptions;
DeletedList gDeletedDriverOptions;

// Moves record `at` of an array to a deleted list; false when memory runs
// out (nothing changes then).
bool MoveToDeleted(BootOptionInfo** array, UINTN* count, UINTN at, DeletedList* deleted) {
  // Both allocations come before any change to the array. The caller must pass a count of at least
  // 1 and an index below it. Success frees the old array, so pointers into it, such as
  // gSelectedBootOption, must be looked up again.
  void* grown = EngineReallocatePool(deleted->records, deleted->count * sizeof(BootOptionInfo),
                                     (deleted->count + 1) * sizeof(BootOptionInfo));
  if (!grown) return false;
  UINTN rest = *count - 1;
  BootOptionInfo* fresh =
      rest ? static_cast<BootOptionInfo*>(EngineAllocatePool(rest * sizeof(BootOptionInfo))) : nullptr;
  if (rest && !fresh) {
    // The deleted list grew; keep its old count.
    deleted->records = static_cast<BootOptionInfo*>(grown);
    return false;
  }
  deleted->records = static_cast<BootOptionInfo*>(grown);
  // The record is copied with its pointers, so the deleted list now owns the strings and buffers.
  // That is why only the array itself is freed below, not the fields of its records.
  deleted->records[deleted->count++] = (*array)[at];
  for (UINTN i = 0, k = 0; i < *count; ++i)
    if (i != at) fresh[k++] = (*array)[i];
  FreePoolAndNull(array);
  *array = fresh;
  *count = rest;
  return true;
}

// The message is a courtesy: without a message box function or without memory for the texts it is
// skipped, and the deletion still reports success. The selection is required by the call but not
// used.
EFI_STATUS ShowDeletedMessage(BootUiProtocol* ui, UINT16 textId, const CHAR16* text) {
  BootUiShowMessageBox box = ui->ShowMessageBox;
  if (!box) return EFI_SUCCESS;
  CHAR16* title = EngineText(fw::str::kStrSuccessTitle, u"SUCCESS");
  CHAR16* message = EngineText(textId, text);
  UINT8 selection = 0;
  if (title && message) box(title, message, 1, &selection);
  FreePoolAndNull(&title);
  FreePoolAndNull(&message);
  return EFI_SUCCESS;
}

void FreeDeleted(DeletedList* list) {
  for (UINTN i = 0; i < list->count; ++i) {
    BootOptionInfo& r = list->records[i];
    FreePoolAndNull(&r.Description);
    FreePoolAndNull(&r.StoredDescription);
    FreePoolAndNull(&r.FilePathList);
    FreePoolAndNull(&r.OptionalData);
    FreePoolAndNull(&r.LegacyDevices);
  }
  // The null pointer and zero count make the list ready for further deletions.
  FreePoolAndNull(&list->records);
  list->count = 0;
}

void DeleteVariables(DeletedList* list, const CHAR16* format) {
  for (UINTN i = 0; i < list->count; ++i) {
    CHAR16 name[16];
    EngineSPrint(name, 16, format, list->records[i].OptionNumber);
    // A SetVariable call with size 0 deletes the variable. Its status is not checked, so one
    // failure does not keep the remaining records from being handled.
    fw::gRuntimeServices->SetVariable(name, const_cast<EFI_GUID*>(&kEfiGlobalVariableGuid), 0, 0, nullptr);
  }
  FreeDeleted(list);
}

}  // namespace

// This changes the array, the cached BootOrder and the stored counts, while the option's own
// variable stays until DeleteRemovedOptionVariables runs. The UI protocol is located first, so its
// absence leaves everything unchanged. An unknown number or a legacy option returns success
// without a message.
EFI_STATUS DeleteBootOption(UINT16 number) {
  BootUiProtocol* ui = nullptr;
  EFI_STATUS status = LocateProtocolAs(kBootUiProtocolGuid, &ui);
  if (EFI_ERROR(status)) return status;
  BootOptionInfo* option = FindBootOption(number);
  if (!option || IsLegacyOption(*option)) return EFI_SUCCESS;
  // The number is saved because MoveToDeleted frees the array that gSelectedBootOption points
  // into.
  UINT16 selected = gSelectedBootOption ? gSelectedBootOption->OptionNumber : 0;
  bool hadSelection = gSelectedBootOption != nullptr;
  // The shortened order is built first but installed only after the move succeeds, so running out
  // of memory there leaves the cache and the array in agreement.
  UINTN copySize = 0;
  UINT8* copy = CopyWithout(kVarBootOrder, u"BootOrder", number, gDisabledBootOptionNumber, &copySize);
  if (!MoveToDeleted(&gBootOptions, &gBootOptionCount, UINTN(option - gBootOptions), &gDeletedBootOptions)) {
    FreePoolAndNull(&copy);
    return EFI_OUT_OF_RESOURCES;
  }
  // If the selected option is the one deleted, the lookup finds nothing and the selection becomes
  // null.
  gSelectedBootOption = hadSelection ? FindBootOption(selected) : nullptr;
  if (copy) ReplaceCacheEntry(kVarBootOrder, copy, copySize);
  UINT16 count = UINT16(gBootOptionCount);
  // The items are counted after the move, so the stored number no longer includes the deleted
  // option.
  UINT16 items = UINT16(CountBootMenuItems());
  WriteVariableValue(kVarBootOptionCount, 0, sizeof count, &count);
  status = WriteVariableValue(kVarBootMenuItemCount, 0, sizeof items, &items);
  if (EFI_ERROR(status)) return status;
  return ShowDeletedMessage(ui, fw::str::kStrBootOptionDeleted, u"Boot Option Deleted Successfully");
}

// This follows the same order of steps as DeleteBootOption, but there is no selection to restore
// and no menu item count to store.
EFI_STATUS DeleteDriverOption(UINT16 number) {
  BootUiProtocol* ui = nullptr;
  EFI_STATUS status = LocateProtocolAs(kBootUiProtocolGuid, &ui);
  if (EFI_ERROR(status)) return status;
  if (!gDriverOptionCount) return EFI_SUCCESS;
  BootOptionInfo* option = FindDriverOption(number);
  if (!option) return EFI_SUCCESS;
  UINTN copySize = 0;
  UINT8* copy = CopyWithout(kVarDriverOrder, u"DriverOrder", number, gDisabledDriverOptionNumber, &copySize);
  if (!MoveToDeleted(&gDriverOptions, &gDriverOptionCount, UINTN(option - gDriverOptions), &gDeletedDriverOptions)) {
    FreePoolAndNull(&copy);
    return EFI_OUT_OF_RESOURCES;
  }
  if (copy) ReplaceCacheEntry(kVarDriverOrder, copy, copySize);
  UINT16 count = UINT16(gDriverOptionCount);
  status = WriteVariableValue(kVarDriverOptionCount, 0, sizeof count, &count);
  if (EFI_ERROR(status)) return status;
  return ShowDeletedMessage(ui, fw::str::kStrDriverOptionDeleted, u"Driver Deleted Successfully");
}

// Without runtime services the lists are kept untouched. The format gives four uppercase hex
// digits, so number 0x1A names Boot001A or Driver001A.
void DeleteRemovedOptionVariables() {
  if (!fw::gRuntimeServices) return;
  DeleteVariables(&gDeletedBootOptions, u"Boot%04X");
  DeleteVariables(&gDeletedDriverOptions, u"Driver%04X");
}

// The stored option variables are not touched, and the records are not put back into the option
// arrays.
void ForgetRemovedOptions() {
  FreeDeleted(&gDeletedBootOptions);
  FreeDeleted(&gDeletedDriverOptions);
}

}  // namespace engine
