// The message box: one page (title, message, two buttons) that asks every
// exit, save and load question of the graphical setup, and that serves
// the boot-UI protocol's message box (member 4) while the GUI runs.
//
// A box is filled from a MessageBoxRecord (title and message string ids)
// and a command code; the code travels in the two buttons' parameter
// blocks, so the page keeps no state between uses. The first button runs
// MessageBoxYesHandler, the second MessageBoxNoHandler; each carries out
// its command (exit_commands.h says what each does).
//
// Two ways to show it:
//   - OpenMessageBox: not modal. The page is shown and the main loop goes
//     on; the buttons carry out the command. Escape shows CurrentFrame
//     again without a command.
//   - ShowMessagePage and the functions over it: modal (command 22). The
//     call returns the answer, 0 for Ok/Yes, 1 for Cancel/No or Escape.
// Texts the caller gives (not ids) are written into strings of the
// program's own package that each template creates once and then reuses.
#pragma once

#include "gui/setup/tables/ui_node.h"
#include "uefi/fwsetup/setup_service.h"
#include "uefi/uefi.h"

namespace gui {

// What a message box's buttons do. A code space of its own: the exit
// commands' codes (exit_commands.h) are another type.
enum class MessageBoxCommand : UINT32 {
  None = 0,
  SaveAndExit = 1,
  ExitWithoutSaving = 2,
  SaveValues = 3,
  LoadPreviousValues = 4,
  LoadOptimizedDefaults = 5,
  SaveUserDefaults = 6,
  RestoreUserDefaults = 7,
  SaveAndReset = 9,
  ResetWithoutSaving = 10,
  StoreBootOrder = 15,
  DiscardAndLeave = 16,
  ClearPassword = 18,
  RetryPassword = 19,
  Acknowledge = 20,  // nothing; CurrentFrame again
  NoValidFile = 21,  // as 20
  ModalAnswer = 22,  // the answer of a modal box
  Acknowledge23 = 23,
  BackToFrontPage = 24,
  // Launches the built-in shell (the firmware volume's, else
  // \EFI\BOOT\BOOTX64.EFI on a file system where it loads). Only this
  // code launches: an unknown code does nothing.
  LaunchShell = 25,
};

// The parameter block of a box's button (and of every text node of
// kind 0x10030): the string id, the command code, the handler.
struct MessageButtonParameter {
  UINT16 StringId;
  UINT16 Reserved;
  UINT32 Command;
  ScreenNodeHandler Handler;
};
static_assert(kOverlaysItemParameter<MessageButtonParameter>, "button parameter");

// The box types (uefi/fwsetup/setup_service.h): kMessageBoxOk (one "Ok"),
// kMessageBoxYesNo, anything else "Ok" and "Cancel".

// The static records (the program's own strings; their handle is null).
extern const MessageBoxRecord kLoadPreviousValuesBox;
extern const MessageBoxRecord kLoadFailSafeDefaultsBox;
extern const MessageBoxRecord kLoadOptimizedDefaultsBox;
extern const MessageBoxRecord kSaveValuesBox;
extern const MessageBoxRecord kSaveAndExitBox;
extern const MessageBoxRecord kExitWithoutSavingBox;
extern const MessageBoxRecord kSaveAndResetBox;
extern const MessageBoxRecord kResetWithoutSavingBox;
extern const MessageBoxRecord kSaveUserDefaultsBox;
extern const MessageBoxRecord kRestoreUserDefaultsBox;
extern const MessageBoxRecord kInvalidPasswordBox;
extern const MessageBoxRecord kClearOldPasswordBox;
extern const MessageBoxRecord kGeneralHelpBox;  // the advanced mode's key list
extern const MessageBoxRecord kNoValidFileBox;

// The answer of the last modal box: 0 Ok/Yes, 1 Cancel/No/Escape.
extern UINT32 MessageBoxAnswer;

// Fills the page: title and message ids of the record (its HII handle is
// not used: the page shows the program's own strings), "Ok" and "Cancel",
// the command in both buttons. Nothing without the page.
void FillMessageBox(const MessageBoxRecord* msg, MessageBoxCommand command);
// FillMessageBox, then the page shown; not modal.
void OpenMessageBox(const MessageBoxRecord* msg, MessageBoxCommand command);

// The modal box; returns the answer. Type 1 has one "Ok" button in the
// middle (the next box has two again).
UINT32 ShowMessagePage(const MessageBoxRecord* msg, UINT8 type);
// A title id and a text (written into a string of the program's package).
EFI_STATUS ShowMessageBoxIdText(UINT16 titleId, const CHAR16* message, UINT8 type, UINT8* answer);
EFI_STATUS ShowMessageBoxIds(UINT16 titleId, UINT16 messageId, UINT8 type, UINT8* answer);
// Boot-UI protocol member 4: two texts. Always EFI_SUCCESS; *answer (when
// given) 0 for Ok/Yes, 1 otherwise.
EFI_STATUS EFIAPI GuiShowMessageBox(const CHAR16* title, const CHAR16* message, UINT8 type, UINT8* answer);

// The command a box's first button carries (None without the page).
MessageBoxCommand MessageBoxPageCommand();

// The password dialog's part of commands 18 and 19 (the password
// dialog's own files define them).
void OnClearPasswordAnswer(bool yes);
void OnRetryPasswordAnswer(bool yes);

}  // namespace gui
