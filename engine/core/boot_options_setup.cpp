// The boot options as setup sees them: the boot-menu items in array order
// or in the order of the setup copy of BootOrder, which items are
// disabled, the names shown, the edits of the order lists and the
// deletion of options.
#include "base/memory.h"
#include "base/services.h"
#include "base/utility.h"
#include "engine/core/boot_options_internal.h"
#include "engine/core/legacy_names.h"
#include "engine/core/util_pool.h"
#include "engine/core/util_string.h"

namespace engine {

// ---------------------------------------------------------------------------
// The setup copies

UINT8* BootOrderCopy(UINTN* size) { return ReadEngineVariable(u"BootOrder", kEfiGlobalVariableGuid, size); }
UINT8* LegacyDevOrderCopy(UINTN* size) { return ReadEngineVariable(u"LegacyDevOrder", kLegacyDevOrderGuid, size); }
UINT8* DriverOrderCopy(UINTN* size) { return ReadEngineVariable(u"DriverOrder", kEfiGlobalVariableGuid, size); }
void RefreshBootOrderCopies() {}
void RefreshDriverOrderCopy() {}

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
  auto* list = static_cast<UINT16*>(EngineAllocateZeroPool((gBootOptionCount ? gBootOptionCount : 1) * sizeof(UINT16)));
  UINTN n = 0;
  for (UINTN i = 0; list && 2 * i + 1 < size; ++i) {
    UINT16 v = fw::LoadUnaligned<UINT16>(copy + 2 * i);
    if (v == gDisabledBootOptionNumber) break;
    if (FindBootOption(v) && !Contains(list, n, v) && n < gBootOptionCount) list[n++] = v;
  }
  for (UINTN i = 0; list && i < gBootOptionCount; ++i)
    if (!Contains(list, n, gBootOptions[i].OptionNumber)) list[n++] = gBootOptions[i].OptionNumber;
  FreePoolAndNull(&copy);
  return list;
}

// Item n in the order of `numbers` (gBootOptionCount entries).
bool FindOrderedItem(const UINT16* numbers, UINTN n, BootOptionInfo** option, UINTN* position) {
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

CHAR16* GetBootMenuItemText(UINTN n, BOOLEAN orderMode) {
  BootOptionInfo* option = nullptr;
  UINTN position = 0;
  bool found;
  if (orderMode) {
    UINT16* numbers = CompletedBootOrder();
    found = numbers && FindOrderedItem(numbers, n, &option, &position);
    FreePoolAndNull(&numbers);
  } else {
    found = FindBootMenuItem(n, &option, &position);
  }
  if (!found) return nullptr;
  if (IsLegacyOption(*option))
    return option->LegacyDevices && position < option->LegacyDeviceCount ? EngineStrDup(option->LegacyDevices[position].Name)
                                                                         : nullptr;
  return EngineStrDup(option->Description ? option->Description : u"");
}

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
  bool optionDisabled = setupMode ? !copy || !EnabledInCopy(copy, size, option->OptionNumber)
                                  : !(option->Attributes & kLoadOptionActive);
  FreePoolAndNull(&copy);
  if (optionDisabled || !IsLegacyOption(*option)) return optionDisabled ? TRUE : FALSE;
  // A legacy device: its entry in the group of the LegacyDevOrder copy.
  UINTN imageSize = 0;
  UINT8* image = LegacyDevOrderCopy(&imageSize);
  LegacyGroup group;
  BOOLEAN disabled = TRUE;
  if (image && ReadLegacyGroup(image, imageSize, option->LegacyGroupOffset, &group) == GroupRead::Ok &&
      option->LegacyDevices && position < option->LegacyDeviceCount) {
    if (setupMode) {
      UINTN entries = group.DeviceCount < option->LegacyDeviceCount ? group.DeviceCount : option->LegacyDeviceCount;
      disabled = TRUE;
      for (UINTN i = 0; i < entries; ++i)
        if (LegacyGroupEntry(image, group, i) == option->LegacyDevices[position].BbsIndex) disabled = FALSE;
    } else if (position < group.DeviceCount) {
      UINT16 e = LegacyGroupEntry(image, group, position);
      disabled = e == gDisabledBootOptionNumber || LegacyEntryDisabled(e) ? TRUE : FALSE;
    }
  }
  FreePoolAndNull(&image);
  return disabled;
}

}  // namespace engine
