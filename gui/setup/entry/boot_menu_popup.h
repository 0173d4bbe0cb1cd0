// The boot menu popup: F8 on the KY mode page (when byte 1 of
// "SIBoardItemControl" allows it) lists the enabled items of the boot
// menu over the dimmed screen; choosing one boots it at once, with the
// screen, the graphics mode and the pointer put back if the boot returns;
// Cancel (or Escape) closes it. Without any boot-menu item a message box
// says so. The popup is built anew on every opening.
#pragma once

#include "gui/setup/tables/ui_node.h"
#include "uefi/uefi.h"

namespace gui {

// The popup's root while it exists (null otherwise).
extern UiNode* BootMenuPopupRoot;

// F8: opens the popup on the KY mode page when the board allows it.
void OnBootMenuPopupKey();
// Opens the popup (or the "nothing to boot" box).
void OpenBootMenu();
// Releases the popup (the GUI ends, or before it is built again).
void ReleaseBootMenuPopup();

// The boot-menu item a position of the list stands for: the position-th
// item that `disabled` (one flag per item, count of them) does not mark;
// count when there is none.
UINTN BootMenuItemAtPosition(const UINT8* disabled, UINTN count, UINTN position);

}  // namespace gui
