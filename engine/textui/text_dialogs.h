// The text-mode dialogs behind the dialog members of the boot-UI protocol
// (used when no outside UI override takes them): message boxes, a
// message box with custom buttons and hot keys, a progress box, an
// information box that closes by itself, a text-entry popup of several
// fields, and a selection menu.
//
// Failures are real EFI errors: a box that cannot be made returns
// EFI_OUT_OF_RESOURCES (or its initialisation's status) and still writes
// 0xFF to the selection.
#pragma once

#include "uefi/fwsetup/boot_ui.h"
#include "uefi/uefi.h"

namespace engine {

EFI_STATUS ShowTextMessageBox(const CHAR16* title, const CHAR16* message, UINT8 type, UINT8* selection);
EFI_STATUS ShowTextMessageBoxEx(const CHAR16* title, const CHAR16* message, const CHAR16* extraLine, UINTN style,
                                UINTN type, const UINT16* optionIds, UINTN optionCount, const BootUiHotKey* hotKeys,
                                UINTN hotKeyCount, UINTN* selection, EFI_INPUT_KEY* key);
// action 1 open, 2 update, 3 close (clears *box; a null or unknown box is
// refused with EFI_INVALID_PARAMETER), anything else: nothing.
EFI_STATUS ShowTextProgressBox(UINTN action, const CHAR16* title, const CHAR16* message, const CHAR16* legend,
                               UINTN percent, VOID** box, EFI_INPUT_KEY* key);
// A box left on screen; with a timeout it closes itself. A second box
// closes the first (and its timer) before it shows.
EFI_STATUS ShowTextInfoBox(const CHAR16* title, const CHAR16* message, UINTN timeoutSeconds, EFI_EVENT* timer);
EFI_STATUS ShowTextEntryPopup(EFI_HII_HANDLE hii, UINT16 titleId, TextEntryField* fields, UINTN count,
                              TextEntryValidator validator);
EFI_STATUS ShowTextMenu(EFI_HII_HANDLE hii, UINT16 titleId, UINT16 legendId, BootUiMenuItem* items, UINTN count,
                        UINTN* selection);

}  // namespace engine
