// The popup list: a modal page that lets the user choose one item of a
// menu, and that serves the boot-UI protocol's menu (member 13) while the
// GUI runs.
//
// The list shows the menu's visible items in order; activating a row (or
// Ok, on the focused row) chooses it, Cancel and Escape end the menu
// without a choice. Each visible row keeps its item's index in the
// caller's array, so items with equal texts map back to themselves.
// A menu with nothing to show says so in a one-button box and returns at
// once. The page is rebuilt for every menu.
//
// An engine control's options can be shown instead (BindPopupListToControl
// before the popup opens): the list then writes that control. The binding
// holds for that one popup and is dropped when it ends.
#pragma once

#include "gui/setup/tables/ui_node.h"
#include "uefi/fwsetup/boot_ui.h"
#include "uefi/protocols/hii_database.h"
#include "uefi/uefi.h"

namespace gui {

// The popup list's state while it runs: the visible items' texts (owned)
// and caller indexes in display order, and how the list ended.
struct PopupListState {
  UINT16 VisibleCount;
  CHAR16** Texts;
  UINTN* CallerIndex;
  EFI_HII_HANDLE HiiHandle;  // the items' strings (null: the program's own)
  UINT16 ChosenIndex;        // display index
  UINT8 Chosen;              // 1: an item was chosen
  UINT8 Dismissed;           // 1: Escape ended the list
  void* Binding;             // the kept engine row's action record (a copy), or null
};
extern PopupListState PopupList;

// Boot-UI protocol member 13. Items of kind 2 and 3 are not shown; an item
// of token 1 (not available) is not shown either and gets kind 2 in the
// caller's array, as the engine's own menu does. EFI_SUCCESS with the
// caller index of the chosen item in *selection; EFI_ABORTED when Escape
// ended the list; EFI_UNSUPPORTED for Cancel and when nothing can be shown;
// EFI_INVALID_PARAMETER for null items or selection; EFI_OUT_OF_RESOURCES.
EFI_STATUS EFIAPI GuiShowPostMenu(EFI_HII_HANDLE hiiHandle, UINT16 titleId, UINT16 helpId, BootUiMenuItem* items,
                                  UINTN count, UINTN* selection);

// Keeps a copy of an engine row's action record for the next popup list:
// its list node then stands for that control (the tree's providers give
// its options, the widget events write it) and a choice ends the popup.
// The copy is dropped when that popup ends.
void BindPopupListToControl(const ActionRecord* row);

// The popup list's row (node 21) rows as the list box's option texts
// (the node's binding descriptor, a pool record the control takes over),
// or null for any other node.
void* PopupListBindingFor(const UiNode* node);

}  // namespace gui
