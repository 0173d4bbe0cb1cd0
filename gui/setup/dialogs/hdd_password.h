// The password dialog's side of HDD security: a PASSWORD control of the
// drive view (working entry 6; offset 18 the user password, any other the
// master's) edits a password of the drive selected in setup, through the
// engine's drive routines (engine/security/hdd_security.h). The texts go to
// the drive and nowhere else; the drive checks them. Nothing here keeps a
// copy: the caller owns the texts and wipes them.
//
// The drive folds a-z to A-Z (as every earlier setup of this board did, so
// a password set before is still unlocked by the same keys).
#pragma once

#include "engine/forms/setup_tables.h"
#include "uefi/uefi.h"

namespace gui {

BOOLEAN IsHddPasswordControl(const engine::ControlInfo* control);
// The longest text the drive takes for the control (0 for no drive).
UINTN HddPasswordMaxChars(const engine::ControlInfo* control);
// The dialog asks for the current password: the user password's control
// when the drive has a user password set. (The master password can be
// given anew without the old one, as the drive allows.)
BOOLEAN HddCurrentPasswordRequired(const engine::ControlInfo* control);
// The drive checks the text: EFI_SUCCESS when it is the password,
// EFI_ACCESS_DENIED when not, EFI_NOT_FOUND / EFI_UNSUPPORTED without a
// drive or its security.
EFI_STATUS CheckHddCurrentPassword(const engine::ControlInfo* control, const CHAR16* text);
// Sets the password to `text`, or with an empty text removes it (which
// needs `current`); the drive's status, and the setup view refreshed.
EFI_STATUS StoreHddPassword(const engine::ControlInfo* control, const CHAR16* text, const CHAR16* current);

}  // namespace gui
