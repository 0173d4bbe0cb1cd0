// The password dialog: activating a PASSWORD row of an engine page opens it
// over the page ("Enter Current Password" only when a password is set,
// "Create New Password", "Confirm New Password", Ok and Cancel).
//
// Ok checks the current password (the engine's one verify routine for the
// setup passwords, the drive itself for HDD passwords, the stored bytes in
// constant time for another driver's), the new text's length against the
// question's MinSize and MaxSize and the agreement of the two new texts, and
// then stores: the setup passwords always in their hashed form, HDD
// passwords on the selected drive, another driver's password through its
// callback (the driver keeps it; a question without a callback is stored in
// its variable as a form browser must). Two empty new texts after a right
// current password ask whether to clear it. Every outcome ends in a message
// box or back on the page; a refusal changes nothing stored.
//
// The typed texts live in the dialog's three field buffers (MaxSize + 1
// characters each; keys past MaxSize are ignored) and in the edit boxes,
// which show them masked. Every copy is zeroed before it is freed, and the
// dialog frees them on every way out (Ok, Cancel, Escape, a retry, each
// result). Nothing typed is drawn, logged or reported.
#pragma once

#include "engine/core/key_map.h"
#include "engine/forms/setup_tables.h"
#include "gui/setup/tables/ui_node.h"
#include "uefi/uefi.h"

namespace gui {

// The page's root command.
inline constexpr UINT32 kCommandPasswordRoot = 0x10140;

// What a check gave.
enum class PasswordCheckResult : UINT8 {
  kNone = 0,
  kStored = 1,
  kClearRequested = 2,
  kInvalidNew = 3,
  kWrongCurrent = 4,
  kStoreFailed = 5,  // the check passed but the store was refused
};

enum PasswordField : UINT8 { kFieldCurrent = 0, kFieldNew = 1, kFieldConfirm = 2, kPasswordFieldCount = 3 };

// The three texts being typed.
struct PasswordFields {
  CHAR16* Text[kPasswordFieldCount];  // MaxChars + 1 characters each, or null
  UINT16 Length[kPasswordFieldCount];
  UINT16 MaxChars;
};

// The most characters a control's password takes (the engine's hashed
// passwords at most 20, a drive's at most 32).
UINT16 PasswordMaxChars(const engine::ControlInfo* control);
// Appends the character (0x20-0x7E) or with Backspace removes the last
// one; FALSE when the key changes nothing (a full field, another key).
BOOLEAN EditPasswordField(PasswordFields* fields, PasswordField field, engine::KeyAction action, CHAR16 c);
// Zeroes and frees one field or all three.
void ClearPasswordField(PasswordFields* fields, PasswordField field);
void ClearPasswordFields(PasswordFields* fields);

// TRUE when the control's password is set (a hashed field that is not
// empty, a drive with a user password, another driver's non-zero text).
BOOLEAN HasStoredPassword(const engine::ControlInfo* control);
// Whether the dialog shows (and needs) the current-password row.
BOOLEAN CurrentPasswordRequired(const engine::ControlInfo* control);

// The check of Ok over the fields (which it leaves as they are).
PasswordCheckResult CheckPasswordDialog(const engine::ControlInfo* control, const PasswordFields& fields,
                                        BOOLEAN currentRequired);
// Stores `text` as the control's password (an empty text clears it;
// `current` is what a drive needs to remove one). The status of the store.
EFI_STATUS StoreControlPassword(const engine::ControlInfo* control, const CHAR16* text, const CHAR16* current);

// The dialog's page while it exists (null otherwise).
extern UiNode* PasswordDialogRoot;

// The dialog: built over PasswordDialogRoot for the control and run until
// a button, Escape or a message box's answer closes it; CurrentFrame (or
// the page shown before) comes back afterwards.
void OpenPasswordDialog(const engine::ControlInfo* control);
// The dialog's state is gone (fields wiped) when it is not open.
BOOLEAN PasswordDialogOpen();

}  // namespace gui
