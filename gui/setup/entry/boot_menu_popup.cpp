#include "gui/setup/entry/boot_menu_popup.h"

#include "base/guid.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/boot/boot_launch.h"
#include "engine/boot/boot_options.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/framework/widgets/value_kinds.h"
#include "gui/setup/board/board_info.h"
#include "gui/setup/dialogs/dialog_pages.h"
#include "gui/setup/dialogs/exit_commands.h"
#include "gui/setup/dialogs/message_box.h"
#include "gui/setup/dialogs/modal.h"
#include "gui/setup/entry/screens.h"
#include "gui/setup/events/launches.h"
#include "gui/setup/events/node_events.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"
#include "resources/strings/string_ids.h"
#include "screens/boot_menu_popup.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/system_table.h"

namespace gui {

UiNode* BootMenuPopupRoot;

namespace {

constexpr UINT32 kRootNode = 40960;
constexpr UINT32 kTitleNode = 40964;
constexpr UINT32 kListNode = 40967;
constexpr UINT32 kCancelNode = 40968;

// What the popup shows: the items counted at its opening, which of them
// are disabled (one flag per item), and the texts of the enabled ones.
struct PopupItems {
  UINTN Count;
  UINT8* Disabled;
  CHAR16** Texts;
  UINTN Shown;
};
PopupItems gItems;

void FreeItems() {
  for (UINTN i = 0; gItems.Texts && i < gItems.Shown; ++i) fw::PoolFree(gItems.Texts[i]);
  fw::PoolFree(gItems.Texts);
  fw::PoolFree(gItems.Disabled);
  gItems = {};
}

UINT32 PopupCommand(UINT32 id) {
  switch (id) {
    case kRootNode: return kCommandMessageRoot;
    case kTitleNode:
    case kCancelNode: return kCommandText;
    case kListNode: return kCommandPopupList;
    default: return 0;
  }
}

// The items of the list (the list handler's "-1" request): every item
// counted at the opening that is not disabled, by its text, in the order
// the items boot by.
void FillItems() {
  const UINTN n = gItems.Count;
  gItems.Disabled = static_cast<UINT8*>(fw::PoolAllocZero(n ? n : 1));
  gItems.Texts = static_cast<CHAR16**>(fw::PoolAllocZero((n ? n : 1) * sizeof(CHAR16*)));
  if (!gItems.Disabled || !gItems.Texts) return;
  for (UINTN i = 0; i < n; ++i) {
    CHAR16* text = engine::IsBootMenuItemDisabled(i, FALSE, FALSE) ? nullptr : engine::GetBootMenuItemText(i, FALSE);
    if (!text) {
      gItems.Disabled[i] = 1;
      continue;
    }
    gItems.Texts[gItems.Shown++] = text;
  }
}

void* ListBinding() { return NewTextOptionList(gItems.Texts, UINT32(gItems.Shown)); }

UiNode* BuildBootMenuPage() {
  UiNode* root = BuildNodeTree(screens::kBootMenuPopupScreen, &PopupCommand);
  if (!root) return nullptr;
  root->HasHandler = 1;
  BuildScreenTree(root);
  if (CControlBase* list = NodeControl(FindNodeById(root, kListNode)))
    if (void* binding = ListBinding()) {
      list->SetBindingKind(kBindingOptionList);
      list->SetBinding(binding);
    }
  return root;
}

EFI_STATUS LaunchItem(void* item) { return engine::LaunchBootMenuItem(*static_cast<UINTN*>(item)); }

}  // namespace

UINTN BootMenuItemAtPosition(const UINT8* disabled, UINTN count, UINTN position) {
  for (UINTN i = 0; i < count; ++i) {
    if (disabled && disabled[i]) continue;
    if (position == 0) return i;
    --position;
  }
  return count;
}

void ReleaseBootMenuPopup() {
  ReleaseScreenTree(&BootMenuPopupRoot);
  FreeItems();
}

void OpenBootMenu() {
  const UINTN count = engine::CountBootMenuItems();
  if (count == 0) {
    ShowMessageBoxIds(fw::str::kStrBootMenuTitle, fw::str::kStrNoBootableDevices, kMessageBoxOk, nullptr);
    return;
  }
  ReleaseBootMenuPopup();
  gItems.Count = count;
  FillItems();
  BootMenuPopupRoot = BuildBootMenuPage();
  if (!BootMenuPopupRoot) {
    FreeItems();
    return;
  }
  UiNode* list = FindNodeById(BootMenuPopupRoot, kListNode);
  ShowPage(BootMenuPopupRoot, list && gItems.Shown ? list->Action : nullptr);
}

void OnBootMenuPopupKey() {
  // A variable that cannot be read counts as not allowing the popup.
  if (!BoardItemControl(1)) return;
  const bool kyPage = CurrentPage && ((EventHooks.IsKyModePage && EventHooks.IsKyModePage(CurrentPage)) ||
                                      (PageHooks.IsKyModePage && PageHooks.IsKyModePage(CurrentPage)));
  if (kyPage) OpenBootMenu();
}

namespace screens {

// The list's line activated (its position among the enabled items): that
// item boots; if the boot returns, the page before the popup is back.
// Escape on the list closes the popup.
void OnBootMenuList() {
  const ActivatedEvent& e = CurrentActivation();
  if (e.event != kEventActivate || !e.value) return;
  UINTN item = BootMenuItemAtPosition(gItems.Disabled, gItems.Count, *static_cast<const UINT32*>(e.value));
  if (item >= gItems.Count) return;
  RunFromSetup(&LaunchItem, &item);
}

void OnBootMenuCancel() { ShowCurrentFrame(); }

}  // namespace screens
}  // namespace gui
