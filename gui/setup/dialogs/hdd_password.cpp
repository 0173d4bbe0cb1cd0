/*
 * Connects a password control of the setup to the selected drive. Each function first checks that
 * the control is bound to the drive view's working entry, and otherwise gives 0, FALSE or an
 * error. Whether a current password is needed comes from the cached view, while checking and
 * changing go to the engine's drive routines.
 */
#include "gui/setup/dialogs/hdd_password.h"

#include "base/memory.h"
#include "base/pool.h"
#include "base/utility.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/ifr_access.h"
#include "engine/forms/question_storage.h"
#include "engine/security/hdd_security.h"

namespace gui {

BOOLEAN IsHddPasswordControl(const engine::ControlInfo* control) {
  return control && control->VariableIndex == engine::kHddViewIndex ? TRUE : FALSE;
}

UINTN HddPasswordMaxChars(const engine::ControlInfo* control) {
  if (!IsHddPasswordControl(control)) return 0;
  // The storage width is in bytes: 40 bytes give 20 characters, which the cap then limits.
  UINTN chars = engine::QuestionStorageWidth(control) / sizeof(CHAR16);
  return fw::Min(chars, kHddPasswordChars);
}

BOOLEAN HddCurrentPasswordRequired(const engine::ControlInfo* control) {
  if (!IsHddPasswordControl(control) || engine::GetQuestionVarOffset(control) != engine::kHddViewUserText) return FALSE;
  // The drive view's state words, never its text part.
  UINT8 view[engine::kHddViewUserText] = {};
  UINT64 size = sizeof view;
  UINT8* copy = engine::CopyVariableFromCache(engine::kHddViewIndex, &size);
  if (!copy) return FALSE;
  // A copy shorter than the state words leaves zeros behind it, so a state that is not there reads
  // as no user password.
  fw::MemCopy(view, copy, fw::Min<UINT64>(size, sizeof view));
  fw::PoolFreeSecure(copy, size);
  return fw::LoadUnaligned<UINT16>(view + engine::kHddViewUserSet) ? TRUE : FALSE;
}

EFI_STATUS CheckHddCurrentPassword(const engine::ControlInfo* control, const CHAR16* text) {
  if (!IsHddPasswordControl(control) || !text) return EFI_INVALID_PARAMETER;
  return engine::VerifyHddPassword(control, text, 1);
}

EFI_STATUS StoreHddPassword(const engine::ControlInfo* control, const CHAR16* text, const CHAR16* current) {
  if (!IsHddPasswordControl(control)) return EFI_UNSUPPORTED;
  EFI_STATUS status = engine::ChangeHddPassword(control, text, current);
  // The view shows the drive's new state (password set or not).
  engine::StoreHddSecurityRecord();
  // The view is refreshed whether or not the change succeeded; the caller gets the status of the
  // change.
  return status;
}

}  // namespace gui
