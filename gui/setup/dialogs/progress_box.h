// The progress box: a modal page with a title, a message, a progress text
// and a bar, that serves the boot-UI protocol's progress box (member 15)
// while the GUI runs.
//
// Each call draws the box once and returns (the modal loop runs one
// pass), so a caller outside the GUI's flow gets control back after every
// update. The texts go into the program's strings 118 and 119 and one
// progress-text string made once; the bar's value is one block reused.
#pragma once

#include "uefi/uefi.h"

namespace gui {

enum : UINT8 {
  kProgressOpen = 1,
  kProgressUpdate = 2,
  kProgressClose = 3,
};

// State 1 opens (the pointer's cursor hidden), 2 updates (a null handle:
// EFI_UNSUPPORTED, nothing drawn), 3 closes (cursor shown, CurrentFrame
// again); other states do nothing. The legend is not shown. An update's
// progress text is "Progress: N%" with N at most 99; at 100 and above one
// to three dots follow, one more each update, then none again.
EFI_STATUS RunProgressPage(UINT8 state, const CHAR16* title, const CHAR16* message, const CHAR16* legend,
                           UINT64 percent, void** handle);
// Boot-UI protocol member 15: RunProgressPage in one modal pass.
// EFI_NOT_READY without a console output or the GUI.
EFI_STATUS EFIAPI GuiShowProgressBox(UINTN state, const CHAR16* title, const CHAR16* message, const CHAR16* legend,
                                     UINTN percent, VOID** handle, EFI_INPUT_KEY* key);

// An update of the open box drawn at once, outside any pass of the loop:
// no key is read and no handler runs, so a timer's notification may call
// it while its caller blocks (a download). EFI_NOT_READY without the box
// or the GUI.
EFI_STATUS DrawProgressPage(UINT64 percent);

// The progress text of the last update (the program string's text as
// shown), for the box's own checks.
const CHAR16* ProgressBoxText();

}  // namespace gui
