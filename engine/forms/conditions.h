// What a control's IFR conditions say about it: shown, greyed out,
// suppressed, or blocking a page change or a save; the checks that block
// a save or a page change; and a question's default-value expression.
//
// A control's condition comes from the condition scopes around its
// question (SUPPRESS_IF, DISABLE_IF, GRAY_OUT_IF, INCONSISTENT_IF,
// NO_SUBMIT_IF), evaluated with expressions.h, and, for built-in controls
// with an access level, from the password that opened setup. A condition
// whose expression fails to evaluate does not hold.
//
// Checking a condition changes nothing but what a READ expression shows:
// WRITE expressions run only when the question's value is changed
// (RunWriteExpressions), so that looking at a page never marks a value
// changed.
#pragma once

#include "engine/forms/expressions.h"
#include "engine/forms/setup_tables.h"

namespace engine {

// The result of a condition check (2 is never produced; callers treat it
// as suppress).
enum ControlCondition : UINT8 {
  kConditionNone = 0,
  kConditionSuppress = 1,
  kConditionGrayOut = 3,
  kConditionInconsistent = 4,
  kConditionNoSubmit = 5,
};

// The access level the password that opened setup gave: 0 none, 1 the
// user password, 2 the administrator password (set by the password check).
extern UINT8 gPasswordAccessLevel;

// A control's condition:
// - a control with an access level (flags bits 1-2) is greyed out (level
//   2) or suppressed (level 3) under the user password, shown otherwise,
//   whatever its IFR says;
// - else the scopes open around its question, innermost first: a holding
//   SUPPRESS_IF or DISABLE_IF suppresses; a GRAY_OUT_IF greys out unless
//   an outer scope suppresses; a holding INCONSISTENT_IF or NO_SUBMIT_IF
//   gives 4 or 5 (the conditions of check records).
// Form-map questions with READ expressions get their shown value set from
// them first.
ControlCondition CheckControlCondition(const ControlInfo* control);

// The same for a temporary control that takes the given control's HII
// handle, page and question id, with `condition` as its condition scope
// and `question` as its question opcode (an option's own SUPPRESS_IF).
ControlCondition CheckConditionAt(const ControlInfo* control, const UINT8* condition, const UINT8* question);

// The conditions of a page's controls (at most `count`, in page order)
// into conditions[]; *changed (when asked) counts the entries that
// differ from what the array held. EFI_INVALID_PARAMETER without a page.
// The front end keeps one array a page and redraws when something changed.
EFI_STATUS RefreshPageConditions(UINT16 pageIndex, UINT8* conditions, UINTN count, UINTN* changed);

// TRUE when an INCONSISTENT_IF of the page holds; the first one's error
// is shown ("Inconsistency error") when the boot-UI protocol is there.
BOOLEAN CheckInconsistentIf(UINT16 pageIndex);
// TRUE when a NO_SUBMIT_IF of any page holds ("Submit error"). Saving is
// refused meanwhile, whether or not the box can be shown.
BOOLEAN CheckNoSubmit();

// Evaluates the expression of the first DEFAULT with a VALUE in the
// control's question scope and converts the result to the control's
// storage form: `size` bytes at most of its value width (numbers
// little-endian, a string's text). Returns the width written, 0 when
// there is no such default or it does not evaluate.
UINTN EvaluateControlDefault(const ControlInfo* control, UINT8* value, UINTN size);

// Runs the WRITE expressions of a form-map question (after its value
// changed, or when it is submitted); their results are dropped.
void RunWriteExpressions(const ControlInfo* control);

// A value in a question's storage form: `width` bytes (numbers
// little-endian and zero-extended, a string's UTF-16 text cut to the
// width and zero-filled). False for a value of no such form.
bool ExpressionToStorage(const ExpressionValue& value, EFI_HII_HANDLE handle, UINT8* out, UINTN width);

}  // namespace engine
