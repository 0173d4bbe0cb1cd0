// The graphical stand-ins of the boot-UI protocol's menu, message box and
// progress box while the graphical setup runs: modal pages of the
// permanent screens, each run by CApplication::RunModalLoop until a choice,
// a button or Escape ends it.
//
// FIXME: these are the members' plain forms (a choice list, Ok or
// Ok/Cancel, a progress page drawn once a call); the message-box commands,
// the popup's engine-bound lists and the text input come with the setup
// pages' dialogs.
#pragma once

#include "uefi/fwsetup/boot_ui.h"
#include "uefi/uefi.h"

namespace gui {

// Member 13: the items' texts (tokens of `hiiHandle`, null for the
// program's own strings) as a list under the title and help; an item of
// token 1 is moved behind the shown ones and gets kind 2 in the caller's
// array; items of kind 2 and 3 are not shown. EFI_SUCCESS with the caller
// index of the chosen item; EFI_ABORTED when Escape left the list;
// EFI_UNSUPPORTED for Ok or Cancel without a choice and when no item can
// be shown; EFI_INVALID_PARAMETER for null items or selection.
EFI_STATUS EFIAPI GuiShowPostMenu(EFI_HII_HANDLE hiiHandle, UINT16 titleId, UINT16 helpId, BootUiMenuItem* items,
                                  UINTN count, UINTN* selection);
// Member 4: the title and message with Ok (type 1), Yes/No (type 3) or
// Ok/Cancel; *answer 0 for Ok or Yes, 1 otherwise. Always EFI_SUCCESS.
EFI_STATUS EFIAPI GuiShowMessageBox(const CHAR16* title, const CHAR16* message, UINT8 type, UINT8* answer);
// Member 15: action 1 opens, 2 updates (a null box: EFI_UNSUPPORTED), 3
// closes; each call draws the page once and returns. EFI_NOT_READY
// without a console output.
EFI_STATUS EFIAPI GuiShowProgressBox(UINTN action, const CHAR16* title, const CHAR16* message, const CHAR16* legend,
                                     UINTN percent, VOID** box, EFI_INPUT_KEY* key);

// 1 while one of the dialogs runs its modal loop.
extern UINT8 ModalDialogActive;
// The page shown before a dialog, shown again after it.
extern void* DialogReturnPage;

// The texts and binding of the dialogs' nodes (attached while the GUI
// runs; the tree asks them before its own string-id texts).
void AttachDialogProviders();
// Frees the popup list's texts.
void FreeDialogState();

}  // namespace gui
