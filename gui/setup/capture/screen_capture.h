// The screen capture: F12 copies the screen as it is at the key press,
// lists the USB flash drives over the dimmed screen and writes the copy
// as a 32-bit BMP to the root of the drive chosen, named from the
// real-time clock (capture_file.h); a message box says where it went or
// why it did not. Cancel or Escape close the list without writing.
//
// F12 is taken on every page of the graphical setup, dialogs included,
// except while the password dialog is open (what is typed there belongs
// on no drive, masked or not), while the drive list is the screen shown
// and while a capture's message box shows. Afterwards the page the key
// was pressed on comes back, with its focus.
//
// The drive list is built anew for every capture; the pixel copy stays
// until the next capture or the end of the graphical setup.
#pragma once

#include "gui/setup/tables/ui_node.h"
#include "uefi/uefi.h"

namespace gui {

// The drive list's root while it exists (null otherwise).
extern UiNode* CapturePopupRoot;

// F12 (the hot-key table's entry).
void OnCaptureKey();
// Releases the drive list and the pixel copy (the graphical setup ends).
void ReleaseScreenCapture();

}  // namespace gui
