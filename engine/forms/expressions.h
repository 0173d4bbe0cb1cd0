// The IFR expression evaluators: the postfix expressions of other
// drivers' forms that decide whether a control is suppressed, greyed out
// or blocks a save (SUPPRESS_IF, GRAY_OUT_IF, DISABLE_IF, NO_SUBMIT_IF,
// INCONSISTENT_IF), compute a default (VALUE) or a rule (RULE), and the
// READ and WRITE expressions of questions on form-map pages (with GET, SET
// and MAP).
//
// Question values come from the working variable cache
// (engine/core/variable_cache.h) through the control tables
// (setup_tables.h).
//
// Expressions are outside input. Every opcode is read through the IFR
// cursor inside the package copy that holds it; the value stack holds at
// most kMaxExpressionValues values, rules nest at most kMaxRuleDepth deep,
// and string results are texts of the evaluation's own (never strings
// added to a driver's package), at most kMaxExpressionTexts of them with
// kMaxExpressionCharacters characters in all, freed when the evaluation
// ends. A value range that does not lie inside its variable is neither
// read nor written. Failures end the evaluation with a status:
//   EFI_ACCESS_DENIED       a pop from an empty stack
//   EFI_INVALID_PARAMETER   an operand of the wrong type, a division by
//                           zero, values left on the stack
//   EFI_UNSUPPORTED         a string operation on the wrong type or bad
//                           indices
//   EFI_NOT_FOUND           a missing string, rule or question reference
//   EFI_OUT_OF_RESOURCES    a limit above reached
//   EFI_ABORTED             rules nested too deep
// and the caller (conditions.h) counts a failed condition as false.
#pragma once

#include "engine/forms/setup_tables.h"
#include "uefi/protocols/hii_ifr.h"
#include "uefi/uefi.h"

namespace engine {

inline constexpr UINTN kMaxExpressionValues = 1000;
inline constexpr UINT32 kMaxRuleDepth = 8;
inline constexpr UINTN kMaxExpressionTexts = 64;
inline constexpr UINTN kMaxExpressionCharacters = 0x4000;

// The type of a value (the IFR value types where they exist).
enum ExpressionType : UINT8 {
  kExprUint8 = 0,
  kExprUint16 = 1,
  kExprUint32 = 2,
  kExprUint64 = 3,
  kExprBoolean = 4,
  kExprTime = 5,
  kExprDate = 6,
  kExprString = 7,
  kExprOther = 8,      // also UNDEFINED in conditions, and the starting result
  kExprUndefined = 9,  // a question expression that gave no value
};

// One value. A string is either Value.string, an id in the package of the
// control being evaluated, or, when Text is set, a text of the evaluation
// (results of string operations). A result handed out of an evaluation
// owns its Text (a pool copy): ReleaseExpressionValue frees it.
struct ExpressionValue {
  UINT8 Type;
  EFI_IFR_TYPE_VALUE Value;
  const CHAR16* Text;
};
void ReleaseExpressionValue(ExpressionValue* value);

// The value as an unsigned number: the bytes its type holds (0 for
// strings and the other types).
UINT64 ExpressionNumber(const ExpressionValue& value);
inline bool IsTrue(const ExpressionValue& v) { return v.Type == kExprBoolean && v.Value.b; }

// Evaluates the expression behind a control's condition opcode (Condition,
// which must be SUPPRESS_IF, NO_SUBMIT_IF, INCONSISTENT_IF, GRAY_OUT_IF,
// DISABLE_IF or VALUE; another opcode gives success and type kExprOther).
// *consumed receives the bytes from the opcode up to where the expression
// ended (past the END that closed it, when one did). `end` bounds the
// walk (null: the end of the package copy that holds the opcode).
EFI_STATUS EvaluateExpression(const ControlInfo* control, ExpressionValue* out, UINTN* consumed,
                              const UINT8* end = nullptr);

// Evaluates a question expression (READ, WRITE, or a VALUE of a form-map
// page) from its opcode to the END that closes it: GET and SET read and
// write the control's variable stores, MAP maps a value through its pairs
// (no matching key gives kExprUndefined), UNDEFINED ends at once; the
// operators of conditions work as in EvaluateExpression (CONDITIONAL also
// takes a number as its condition). A failure gives kExprUndefined and
// success; EFI_INVALID_PARAMETER and EFI_NOT_FOUND only for a missing
// control or package.
EFI_STATUS EvaluateQuestionExpression(const UINT8* first, const ControlInfo* control, ExpressionValue* out,
                                      const UINT8* end = nullptr);

// A question's value by id on a page (then on the other pages of the same
// handle): min(storage width, 8) bytes of the working cache as a 64-bit
// number, a STRING question's text as a string. A question found nowhere
// leaves *value unchanged and gives success; a page without a handle
// EFI_NOT_FOUND.
EFI_STATUS ReadQuestionValue(UINT16 questionId, UINT16 pageIndex, ExpressionValue* value);
// Writes min(storage width, 8) bytes of a number into the first question
// with that id (WriteVariableValue); success when there is none.
EFI_STATUS WriteQuestionValue(UINT16 questionId, UINT16 pageIndex, const ExpressionValue& value);

// Compares a with b: *result is negative, 0 or positive. Numbers compare
// as signed 64-bit values; strings by UTF-16 units (ids fetched in the
// handle's package; without a handle two ids compare only when equal).
// EFI_INVALID_PARAMETER for a type of kExprOther or above, a string against
// a number, id 0 or a missing text.
EFI_STATUS CompareExpressionValues(const ExpressionValue& a, const ExpressionValue& b, EFI_HII_HANDLE handle,
                                   INTN* result);

// The first page (removed pages included) of a form set;
// EFI_INVALID_PARAMETER without tables or when none.
EFI_STATUS FindPageByFormSet(const EFI_GUID& formSet, UINT16* pageIndex);

// The bytes of a condition opcode and the expression that follows it, up
// to where the scope depth counted after the opcode is no longer positive
// (an opcode without a scope counts alone); 0 unless the opcode is
// SUPPRESS_IF, NO_SUBMIT_IF, INCONSISTENT_IF, GRAY_OUT_IF or DISABLE_IF.
UINTN GetConditionHeadLength(const UINT8* opcode);

// The value stack (exposed for the stack's own tests): a push beyond
// kMaxExpressionValues gives EFI_OUT_OF_RESOURCES, a pop of an empty stack
// EFI_ACCESS_DENIED.
EFI_STATUS PushValue(const ExpressionValue& value);
EFI_STATUS PopValue(ExpressionValue* value);

}  // namespace engine
