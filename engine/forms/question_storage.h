// A question's bytes in the working variable cache: where they lie (its
// variable, offset and width), and reading and writing them with the
// range checked.
//
// Offsets and widths come from other drivers' IFR and variables from
// storage, so a range is used only when it lies wholly inside the
// variable's size as the variable list records it; otherwise nothing is
// read or written, the call gives EFI_COMPROMISED_DATA, and a debug record
// names the question (the first kMaxStorageReports of a boot).
#pragma once

#include "engine/forms/setup_tables.h"
#include "uefi/uefi.h"

namespace engine {

inline constexpr UINTN kMaxStorageReports = 8;

// The bytes a control's value occupies in its variable: the question's
// storage width (an ordered list's element width x MaxContainers); 0 for
// a control without a question opcode.
UINTN QuestionStorageWidth(const ControlInfo* control);

// True when [offset, offset + width) lies inside the variable; reports the
// problem otherwise.
bool RangeInsideVariable(UINT32 variableIndex, UINTN offset, UINTN width);

// Reads min(storage width, size) bytes of the control's value from the
// working cache into buffer (the rest of it zeroed); writes min(storage
// width, size) bytes of data into it with WriteVariableValue (a user's
// change). EFI_UNSUPPORTED for a control without storage.
EFI_STATUS ReadQuestionBytes(const ControlInfo* control, VOID* buffer, UINTN size);
EFI_STATUS WriteQuestionBytes(const ControlInfo* control, const VOID* data, UINTN size);
// The same write as a value the engine set, not a user's change
// (StoreVariableValue: no hook, no changed flag).
EFI_STATUS StoreQuestionBytes(const ControlInfo* control, const VOID* data, UINTN size);
// The value of a STRING or PASSWORD question as a new pool text (its
// storage width, terminated; the caller frees it).
EFI_STATUS ReadQuestionText(const ControlInfo* control, CHAR16** text);

// The first control of the page with that question id: any question or
// statement but checks and rules, or, while a check's expression is being
// evaluated (check non-null), only records whose condition is that check.
// Found on no such control of the page: any control with that id on the
// page, then on the other pages of the same handle, in page order
// (question ids are unique in a form set). Null when none.
const ControlInfo* FindQuestionControl(UINT16 questionId, UINT16 pageIndex, const UINT8* check);
// The question a check record belongs to: the nearest record before it on
// its page that is not a check; null when none.
const ControlInfo* CheckOwner(const ControlInfo* check);

}  // namespace engine
