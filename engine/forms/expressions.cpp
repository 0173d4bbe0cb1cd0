/*
 * Evaluates the IFR expressions behind conditions, rules and question values on a value stack,
 * gStack, that evaluations share. EvaluateExpression runs a condition through RunFrame, while
 * EvaluateQuestionExpression walks the opcodes itself because it also handles GET, SET and MAP;
 * both give ordinary opcodes to Step, which pops operands and pushes one result. A RULE_REF starts
 * a nested RunFrame above the values already there. EvaluationScope restores the stack and frees
 * the texts at the end, so a result has to pass through HandOut while the scope is still alive.
 */
#include "engine/forms/expressions.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/utility.h"
#include "engine/core/util_pool.h"
#include "engine/core/util_services.h"
#include "engine/core/util_string.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/build_tables.h"
#include "engine/forms/expression_strings.h"
#include "engine/forms/hii_routines.h"
#include "engine/forms/ifr_access.h"
#include "engine/forms/ifr_cursor.h"
#include "engine/forms/question_storage.h"

namespace engine {

namespace {

// ---------------------------------------------------------------------------
// The value stack: one block for the driver's life, grown 100 values at a
// time. A frame (an evaluation, a rule inside it) pops nothing below its
// base.

constexpr UINTN kStackStep = 100;

// values may move whenever a push grows the block, so no pointer into it may be held across a
// push. count is at least frameBase while a frame runs.
struct ValueStack {
  ExpressionValue* values;
  UINTN count;
  UINTN capacity;
  UINTN frameBase;
};
ValueStack gStack;

// The NO_SUBMIT_IF or INCONSISTENT_IF whose expression is being evaluated.
const UINT8* gCurrentCheck;

// What one evaluation works on.
struct Eval {
  // Supplies the page, the package handle and the question id that references without their own
  // are resolved against.
  const ControlInfo* control;
  const UINT8* end;  // the package copy's end
  // Number of rules entered so far, limited by kMaxRuleDepth in PushRule.
  UINT32 ruleDepth;
  bool question;  // a question expression: strings compare by id only
};

bool IsConditionOpener(UINT8 opcode) {
  switch (opcode) {
    case EFI_IFR_SUPPRESS_IF_OP:
    case EFI_IFR_NO_SUBMIT_IF_OP:
    case EFI_IFR_INCONSISTENT_IF_OP:
    case EFI_IFR_GRAY_OUT_IF_OP:
    case EFI_IFR_DISABLE_IF_OP: return true;
    default: return false;
  }
}

// The opcodes a condition's expression is made of.
bool IsExpressionOpcode(UINT8 opcode) {
  // GET, SET and MAP are not listed: in a condition they end the expression, and
  // EvaluateQuestionExpression handles them before it asks here. An opcode added to this list also
  // needs a case in Step, which otherwise refuses it.
  switch (opcode) {
    case EFI_IFR_EQ_ID_VAL_OP:
    case EFI_IFR_EQ_ID_ID_OP:
    case EFI_IFR_EQ_ID_VAL_LIST_OP:
    case EFI_IFR_AND_OP:
    case EFI_IFR_OR_OP:
    case EFI_IFR_NOT_OP:
    case EFI_IFR_TO_LOWER_OP:
    case EFI_IFR_TO_UPPER_OP:
    case EFI_IFR_VERSION_OP:
    case EFI_IFR_MATCH_OP:
    case EFI_IFR_EQUAL_OP:
    case EFI_IFR_NOT_EQUAL_OP:
    case EFI_IFR_GREATER_THAN_OP:
    case EFI_IFR_GREATER_EQUAL_OP:
    case EFI_IFR_LESS_THAN_OP:
    case EFI_IFR_LESS_EQUAL_OP:
    case EFI_IFR_BITWISE_AND_OP:
    case EFI_IFR_BITWISE_OR_OP:
    case EFI_IFR_BITWISE_NOT_OP:
    case EFI_IFR_SHIFT_LEFT_OP:
    case EFI_IFR_SHIFT_RIGHT_OP:
    case EFI_IFR_ADD_OP:
    case EFI_IFR_SUBTRACT_OP:
    case EFI_IFR_MULTIPLY_OP:
    case EFI_IFR_DIVIDE_OP:
    case EFI_IFR_MODULO_OP:
    case EFI_IFR_RULE_REF_OP:
    case EFI_IFR_QUESTION_REF1_OP:
    case EFI_IFR_QUESTION_REF2_OP:
    case EFI_IFR_UINT8_OP:
    case EFI_IFR_UINT16_OP:
    case EFI_IFR_UINT32_OP:
    case EFI_IFR_UINT64_OP:
    case EFI_IFR_TRUE_OP:
    case EFI_IFR_FALSE_OP:
    case EFI_IFR_TO_UINT_OP:
    case EFI_IFR_TO_STRING_OP:
    case EFI_IFR_TO_BOOLEAN_OP:
    case EFI_IFR_MID_OP:
    case EFI_IFR_FIND_OP:
    case EFI_IFR_TOKEN_OP:
    case EFI_IFR_STRING_REF1_OP:
    case EFI_IFR_STRING_REF2_OP:
    case EFI_IFR_CONDITIONAL_OP:
    case EFI_IFR_QUESTION_REF3_OP:
    case EFI_IFR_ZERO_OP:
    case EFI_IFR_ONE_OP:
    case EFI_IFR_ONES_OP:
    case EFI_IFR_UNDEFINED_OP:
    case EFI_IFR_LENGTH_OP:
    case EFI_IFR_DUP_OP:
    case EFI_IFR_THIS_OP:
    case EFI_IFR_SPAN_OP:
    case EFI_IFR_CATENATE_OP: return true;
    default: return false;
  }
}

// ---------------------------------------------------------------------------
// Values

constexpr UINT8 kTypeWidth[7] = {1, 2, 4, 8, 1, 3, 4};

// Copies just the low bytes that the type has, on a zeroed value, so a UINT16 made from 0x12345
// holds 0x2345. ExpressionNumber reads the same width back.
ExpressionValue Number(UINT8 type, UINT64 v) {
  ExpressionValue out{};
  out.Type = type;
  UINTN width = type < 7 ? kTypeWidth[type] : 8;
  fw::MemCopy(&out.Value, &v, width);
  return out;
}
ExpressionValue U64(UINT64 v) { return Number(kExprUint64, v); }
ExpressionValue Boolean(bool b) {
  ExpressionValue out{};
  out.Type = kExprBoolean;
  out.Value.b = b ? 1 : 0;
  return out;
}
// The value part is zero and Text is null; a string made this way needs its id filled in before
// its text can be had.
ExpressionValue Typed(UINT8 type) {
  ExpressionValue out{};
  out.Type = type;
  return out;
}

// Also lets booleans, times and dates through, so arithmetic counts TRUE as 1. These are the types
// kTypeWidth has a width for.
bool IsNumberType(UINT8 type) { return type <= kExprDate; }

EFI_STATUS Push(const ExpressionValue& v) { return PushValue(v); }
EFI_STATUS Pop(ExpressionValue* v) { return PopValue(v); }

// Pops the operands of an operator, first popped first.
EFI_STATUS Pop2(ExpressionValue* first, ExpressionValue* second) {
  // The last value pushed comes out first, so for an operator first is the right operand: 10 - 3
  // is pushed as 10, 3 and gives first = 3, second = 10.
  EFI_STATUS status = Pop(first);
  return EFI_ERROR(status) ? status : Pop(second);
}
EFI_STATUS Pop3(ExpressionValue* first, ExpressionValue* second, ExpressionValue* third) {
  EFI_STATUS status = Pop2(first, second);
  return EFI_ERROR(status) ? status : Pop(third);
}

// A popped string's text (the control's package for an id).
EFI_STATUS Text(const Eval& e, const ExpressionValue& v, const CHAR16** text) {
  if (v.Type != kExprString) return EFI_UNSUPPORTED;
  return ExpressionText(v, e.control ? e.control->HiiHandle : nullptr, text);
}

// ---------------------------------------------------------------------------
// Question references

// The page a QUESTION_REF3 reads from: its form set's first page, else the
// one page whose device path it names, else the control's own. *other is
// set when the reference is ambiguous or its path text cannot be had (the
// evaluation then ends with kExprOther).
EFI_STATUS QuestionRef3Page(const Eval& e, const IfrOp& op, UINT16* page, bool* other) {
  *page = e.control->PageIndex;
  EFI_GUID formSet{};
  // The opcode comes in three lengths: bare, with a path string id at 2, and with a form set GUID
  // at 4 as well. The length tests keep the reads inside the shorter ones. A zero GUID names no
  // form set.
  if (op.length > 4 && IfrGuid(op.at, 4, &formSet) && !GuidEqual(formSet, EFI_GUID{})) {
    // A form set that is not in the tables is no error; the search goes on with the device path.
    if (!EFI_ERROR(FindPageByFormSet(formSet, page))) return EFI_SUCCESS;
    *page = e.control->PageIndex;
  }
  UINT16 pathId = op.length > 2 ? IfrU16(op.at, 2) : 0;
  // Without a path the control's own page, set at the start, stands.
  if (!pathId) return EFI_SUCCESS;
  fw::PoolPtr<CHAR16> wanted(HiiGetStringAlloc(e.control->HiiHandle, pathId));
  if (!wanted) {
    *other = true;
    return EFI_SUCCESS;
  }
  UINT32 pages = EngineTables().pageList ? fw::LoadUnaligned<UINT32>(EngineTables().pageList) : 0;
  UINTN found = 0;
  for (UINT32 i = 0; i < pages; ++i) {
    PageInfo* p = nullptr;
    // Looks at top pages that belong to a package; a page with a parent is passed over, so that
    // the pages below a top page do not count as further matches.
    if (EFI_ERROR(GetPageInfo(i, &p)) || !p->HiiHandle || p->ParentPageIndex) continue;
    EFI_DEVICE_PATH_PROTOCOL* path = nullptr;
    CHAR16* text = nullptr;
    if (EFI_ERROR(GetHiiHandleDevicePath(p->HiiHandle, &path)) || EFI_ERROR(GetDevicePathText(path, &text))) continue;
    if (EngineStrCmp(text, wanted.Get()) == 0) {
      // The first match is kept while the count goes on, because a second match makes the
      // reference ambiguous.
      if (!found) *page = static_cast<UINT16>(i);
      ++found;
    }
    fw::PoolFree(text);
  }
  if (found > 1) *other = true;
  if (!found) *page = e.control->PageIndex;
  return EFI_SUCCESS;
}

// A question's value (ReadQuestionValue), a string's text kept with the
// evaluation's texts.
EFI_STATUS ReadQuestion(UINT16 questionId, UINT16 pageIndex, ExpressionValue* value) {
  if (!value) return EFI_INVALID_PARAMETER;
  PageInfo* page = nullptr;
  if (EFI_ERROR(GetPageInfo(pageIndex, &page)) || !page->HiiHandle) return EFI_NOT_FOUND;
  const ControlInfo* c = FindQuestionControl(questionId, pageIndex, gCurrentCheck);
  // An id without a control is no error: *value stays what the caller put there. PushQuestion puts
  // 0 there, so an unknown question reads as 0 in an expression.
  if (!c) return EFI_SUCCESS;
  UINT16 kind = KindOf(*c);
  bool viaCheck = false;
  if (!c->Question && (kind == kControlInconsistentIf || kind == kControlNoSubmitIf)) {
    // A check stands for the question it belongs to.
    c = CheckOwner(c);
    if (!c) return EFI_UNSUPPORTED;
    kind = KindOf(*c);
    viaCheck = true;
  }
  if (!c->Question) return EFI_UNSUPPORTED;
  if (kind == kControlString) {
    CHAR16* text = nullptr;
    EFI_STATUS status = ReadQuestionText(c, &text);
    if (EFI_ERROR(status)) return status;
    // An empty text reached through a check fails the evaluation, so the check gives no result
    // instead of one about an empty text.
    if (viaCheck && !text[0]) {
      fw::PoolFree(text);
      return EFI_NOT_STARTED;
    }
    ExpressionValue v{};
    // The text belongs to the list from here on, so the failure path below has nothing to free.
    status = ExprAdoptText(text, &v);
    if (EFI_ERROR(status)) return status;
    *value = v;
    return EFI_SUCCESS;
  }
  // Starts at zero, so bytes that the read leaves untouched count as 0 in the 64-bit value.
  UINT64 n = 0;
  EFI_STATUS status = ReadQuestionBytes(c, &n, sizeof n);
  if (EFI_ERROR(status)) return status;
  *value = U64(n);
  return EFI_SUCCESS;
}

// A question id operand (QUESTION_REF2, QUESTION_REF3).
EFI_STATUS PopQuestionId(UINT16* id) {
  ExpressionValue v;
  EFI_STATUS status = Pop(&v);
  if (EFI_ERROR(status)) return status;
  UINT64 n = ExpressionNumber(v);
  // Refused instead of cut to 16 bits: 0x10005 must not read question 5. The type test is needed
  // as well, because ExpressionNumber gives 0 for a string, which would pass as an id.
  if (v.Type > kExprUint64 || n > 0xFFFF) return EFI_NOT_FOUND;
  *id = static_cast<UINT16>(n);
  return EFI_SUCCESS;
}

EFI_STATUS PushQuestion(const Eval& e, UINT16 id, UINT16 page) {
  // The 0 is what gets pushed when the question has no control.
  ExpressionValue v = U64(0);
  EFI_STATUS status = ReadQuestion(id, page, &v);
  return EFI_ERROR(status) ? status : Push(v);
}

// Declared ahead because the two call each other: PushRule runs a rule through RunFrame, whose
// Step may meet another RULE_REF.
EFI_STATUS RunFrame(const Eval& e, const UINT8* opener, const UINT8** stopped, ExpressionValue* result);

// RULE_REF: the rule's own expression, in a frame above the values pushed
// so far.
EFI_STATUS PushRule(const Eval& e, UINT8 ruleId) {
  // Stops rules that refer to themselves or to each other in a ring, which would otherwise recurse
  // without end.
  if (e.ruleDepth >= kMaxRuleDepth) return EFI_ABORTED;
  PageInfo* page = nullptr;
  if (EFI_ERROR(GetPageInfo(e.control->PageIndex, &page))) return EFI_NOT_FOUND;
  const ControlInfo* rule = nullptr;
  const UINT32* offsets = PageControlOffsets(page);
  // A rule keeps its id in QuestionId, where questions keep theirs, so the kind has to be tested
  // too. The first match on the page wins.
  for (UINT32 k = 0; k < page->ControlCount && !rule; ++k) {
    const ControlInfo* c = ControlAt(offsets[k]);
    if (c && KindOf(*c) == kControlRule && c->QuestionId == ruleId) rule = c;
  }
  if (!rule || !rule->Question) return EFI_NOT_FOUND;
  // Raised on a copy, so the depth counts nesting alone: two references side by side in one
  // expression both run at the same depth.
  Eval inner = e;
  ++inner.ruleDepth;
  inner.end = IfrBoundOf(rule->Question);  // the rule's own package
  if (!inner.end) return EFI_NOT_FOUND;
  const UINT8* stopped = nullptr;
  ExpressionValue v{};
  EFI_STATUS status = RunFrame(inner, rule->Question, &stopped, &v);
  // RunFrame has put the stack and its base back, so the rule's result lands in the caller's frame
  // as one ordinary operand.
  return EFI_ERROR(status) ? status : Push(v);
}

// ---------------------------------------------------------------------------
// One opcode of the table

EFI_STATUS Compare(const Eval& e, UINT8 opcode) {
  ExpressionValue first, second;
  EFI_STATUS status = Pop2(&first, &second);
  if (EFI_ERROR(status)) return status;
  // Times, dates and values without a number or text cannot be compared. The other operand is
  // tested by CompareExpressionValues, which also refuses a string against a number.
  if (first.Type > kExprBoolean && first.Type != kExprString) return EFI_INVALID_PARAMETER;
  INTN c = 0;
  // second goes in as the left side because it was pushed first: 5 > 3 compares 5 with 3, c is 1
  // and the result is TRUE. The null handle of a question expression keeps string ids from being
  // looked up.
  status = CompareExpressionValues(second, first, e.question ? nullptr : e.control->HiiHandle, &c);
  if (EFI_ERROR(status)) return status;
  bool r = false;
  switch (opcode) {
    case EFI_IFR_EQUAL_OP: r = c == 0; break;
    case EFI_IFR_NOT_EQUAL_OP: r = c != 0; break;
    case EFI_IFR_GREATER_THAN_OP: r = c > 0; break;
    case EFI_IFR_GREATER_EQUAL_OP: r = c >= 0; break;
    case EFI_IFR_LESS_THAN_OP: r = c < 0; break;
    default: r = c <= 0; break;
  }
  return Push(Boolean(r));
}

EFI_STATUS Arithmetic(UINT8 opcode) {
  ExpressionValue first, second;
  EFI_STATUS status = Pop2(&first, &second);
  if (EFI_ERROR(status)) return status;
  if (!IsNumberType(first.Type) || !IsNumberType(second.Type)) return EFI_INVALID_PARAMETER;
  UINT64 a = ExpressionNumber(second), b = ExpressionNumber(first);
  // Multiply, divide and modulo use the low 32 bits of the right operand, while the left one keeps
  // 64: 10 divided by 0x100000002 is 10 / 2 = 5.
  UINT64 b32 = b & 0xFFFFFFFFu;
  UINT64 r = 0;
  switch (opcode) {
    case EFI_IFR_BITWISE_AND_OP: r = a & b; break;
    case EFI_IFR_BITWISE_OR_OP: r = a | b; break;
    // C++ does not define a shift of 64 bits or more, so the count is taken modulo 64: 65 shifts
    // by 1.
    case EFI_IFR_SHIFT_LEFT_OP: r = a << (b % 64); break;
    case EFI_IFR_SHIFT_RIGHT_OP: r = a >> (b % 64); break;
    case EFI_IFR_ADD_OP: r = a + b; break;
    // Wraps without an error: 3 - 5 gives 0xFFFFFFFFFFFFFFFE, which a later comparison reads as
    // -2.
    case EFI_IFR_SUBTRACT_OP: r = a - b; break;
    case EFI_IFR_MULTIPLY_OP: r = a * b32; break;
    case EFI_IFR_DIVIDE_OP:
    case EFI_IFR_MODULO_OP:
      // No result is defined for a zero divisor: the evaluation fails.
      if (!b32) return EFI_INVALID_PARAMETER;
      r = opcode == EFI_IFR_DIVIDE_OP ? a / b32 : a % b32;
      break;
    default: return EFI_INVALID_PARAMETER;
  }
  return Push(U64(r));
}

EFI_STATUS Logic(UINT8 opcode) {
  ExpressionValue first, second;
  EFI_STATUS status = Pop(&first);
  if (EFI_ERROR(status)) return status;
  if (first.Type != kExprBoolean) return EFI_INVALID_PARAMETER;
  // NOT has one operand and must leave here, before a second pop takes a value that belongs to
  // another operator.
  if (opcode == EFI_IFR_NOT_OP) return Push(Boolean(!first.Value.b));
  status = Pop(&second);
  if (EFI_ERROR(status)) return status;
  if (second.Type != kExprBoolean) return EFI_INVALID_PARAMETER;
  // Both operands have been evaluated and popped by now, so there is no short cut: an operand that
  // fails ends the evaluation even where the other would decide the result.
  bool r = opcode == EFI_IFR_AND_OP ? (first.Value.b && second.Value.b) : (first.Value.b || second.Value.b);
  return Push(Boolean(r));
}

EFI_STATUS EqIdValList(const Eval& e, const IfrOp& op) {
  ExpressionValue v = U64(0);
  EFI_STATUS status = ReadQuestion(IfrU16(op.at, 2), e.control->PageIndex, &v);
  if (EFI_ERROR(status)) return status;
  UINT16 low = static_cast<UINT16>(ExpressionNumber(v));
  // The list ends at the opcode's end whatever ListLength says.
  UINTN count = fw::Min<UINTN>(IfrU16(op.at, 4), (op.length - 6) / 2);
  bool found = false;
  for (UINTN i = 0; i < count && !found; ++i) found = IfrU16(op.at, 6 + 2 * i) == low;
  return Push(Boolean(found));
}

// Executes one opcode of the table. *endOther asks the caller to end the
// evaluation with a kExprOther result.
EFI_STATUS Step(const Eval& e, const IfrOp& op, bool* endOther) {
  // On success a case leaves its one result pushed, apart from an ambiguous QUESTION_REF3, which
  // pushes nothing and sets *endOther. Texts made on the way stay in the list, since pushed values
  // may point at them.
  const UINT16 page = e.control->PageIndex;
  switch (op.opcode) {
    case EFI_IFR_EQ_ID_VAL_OP: {
      ExpressionValue v = U64(0);
      EFI_STATUS status = ReadQuestion(IfrU16(op.at, 2), page, &v);
      if (EFI_ERROR(status)) return status;
      // A question with a text is unequal to any number. Without the type test it would count as 0
      // and match an operand of 0.
      return Push(Boolean(v.Type != kExprString && ExpressionNumber(v) == IfrU16(op.at, 4)));
    }
    case EFI_IFR_EQ_ID_ID_OP: {
      ExpressionValue a = U64(0), b = U64(0);
      EFI_STATUS status = ReadQuestion(IfrU16(op.at, 2), page, &a);
      if (!EFI_ERROR(status)) status = ReadQuestion(IfrU16(op.at, 4), page, &b);
      if (EFI_ERROR(status)) return status;
      INTN c = 0;
      status = CompareExpressionValues(a, b, e.question ? nullptr : e.control->HiiHandle, &c);
      return EFI_ERROR(status) ? status : Push(Boolean(c == 0));
    }
    case EFI_IFR_EQ_ID_VAL_LIST_OP: return EqIdValList(e, op);
    case EFI_IFR_AND_OP:
    case EFI_IFR_OR_OP:
    case EFI_IFR_NOT_OP: return Logic(op.opcode);
    case EFI_IFR_TO_LOWER_OP:
    case EFI_IFR_TO_UPPER_OP: {
      ExpressionValue v;
      EFI_STATUS status = Pop(&v);
      if (EFI_ERROR(status)) return status;
      const CHAR16* text = nullptr;
      status = Text(e, v, &text);
      if (EFI_ERROR(status)) return status;
      ExpressionValue out{};
      status = ExprChangeCase(text, op.opcode == EFI_IFR_TO_UPPER_OP, &out);
      return EFI_ERROR(status) ? status : Push(out);
    }
    case EFI_IFR_VERSION_OP: return Push(Number(kExprUint16, 0x0231));
    case EFI_IFR_MATCH_OP: {
      // The text to test is on top and the pattern below it, so the pattern was pushed first.
      ExpressionValue first, second;
      EFI_STATUS status = Pop2(&first, &second);
      const CHAR16 *text = nullptr, *pattern = nullptr;
      if (!EFI_ERROR(status)) status = Text(e, first, &text);
      if (!EFI_ERROR(status)) status = Text(e, second, &pattern);
      if (EFI_ERROR(status)) return status;
      bool matched = false;
      status = ExprMatch(text, pattern, &matched);
      return EFI_ERROR(status) ? status : Push(Boolean(matched));
    }
    case EFI_IFR_EQUAL_OP:
    case EFI_IFR_NOT_EQUAL_OP:
    case EFI_IFR_GREATER_THAN_OP:
    case EFI_IFR_GREATER_EQUAL_OP:
    case EFI_IFR_LESS_THAN_OP:
    case EFI_IFR_LESS_EQUAL_OP: return Compare(e, op.opcode);
    case EFI_IFR_BITWISE_AND_OP:
    case EFI_IFR_BITWISE_OR_OP:
    case EFI_IFR_SHIFT_LEFT_OP:
    case EFI_IFR_SHIFT_RIGHT_OP:
    case EFI_IFR_ADD_OP:
    case EFI_IFR_SUBTRACT_OP:
    case EFI_IFR_MULTIPLY_OP:
    case EFI_IFR_DIVIDE_OP:
    case EFI_IFR_MODULO_OP: return Arithmetic(op.opcode);
    case EFI_IFR_BITWISE_NOT_OP: {
      ExpressionValue v;
      EFI_STATUS status = Pop(&v);
      if (EFI_ERROR(status)) return status;
      if (!IsNumberType(v.Type)) return EFI_INVALID_PARAMETER;
      // Inverts all 64 bits whatever the operand's type: a UINT8 of 5 becomes 0xFFFFFFFFFFFFFFFA.
      return Push(U64(~ExpressionNumber(v)));
    }
    case EFI_IFR_RULE_REF_OP: return PushRule(e, IfrU8(op.at, 2));
    case EFI_IFR_QUESTION_REF1_OP: return PushQuestion(e, IfrU16(op.at, 2), page);
    case EFI_IFR_QUESTION_REF2_OP: {
      UINT16 id = 0;
      EFI_STATUS status = PopQuestionId(&id);
      return EFI_ERROR(status) ? status : PushQuestion(e, id, page);
    }
    case EFI_IFR_QUESTION_REF3_OP: {
      UINT16 id = 0;
      EFI_STATUS status = PopQuestionId(&id);
      if (EFI_ERROR(status)) return status;
      UINT16 at = page;
      bool other = false;
      status = QuestionRef3Page(e, op, &at, &other);
      if (EFI_ERROR(status)) return status;
      if (other) {
        *endOther = true;
        return EFI_SUCCESS;
      }
      return PushQuestion(e, id, at);
    }
    case EFI_IFR_UINT8_OP: return Push(Number(kExprUint8, IfrU8(op.at, 2)));
    case EFI_IFR_UINT16_OP: return Push(Number(kExprUint16, IfrU16(op.at, 2)));
    case EFI_IFR_UINT32_OP: return Push(Number(kExprUint32, IfrU32(op.at, 2)));
    case EFI_IFR_UINT64_OP: return Push(Number(kExprUint64, IfrU64(op.at, 2)));
    case EFI_IFR_TRUE_OP: return Push(Boolean(true));
    case EFI_IFR_FALSE_OP: return Push(Boolean(false));
    case EFI_IFR_TO_UINT_OP: {
      ExpressionValue v;
      EFI_STATUS status = Pop(&v);
      if (EFI_ERROR(status)) return status;
      if (v.Type > kExprString) return EFI_UNSUPPORTED;
      // Widens to 64 bits, so the result no longer carries the narrower type.
      if (v.Type != kExprString) return Push(U64(ExpressionNumber(v)));
      const CHAR16* text = nullptr;
      status = Text(e, v, &text);
      return EFI_ERROR(status) ? status : Push(U64(ExprHexAfter0x(text)));
    }
    case EFI_IFR_TO_STRING_OP: {
      ExpressionValue v;
      EFI_STATUS status = Pop(&v);
      if (EFI_ERROR(status)) return status;
      // Passed on as it is, so a string known by its id stays an id and its text is not fetched
      // here.
      if (v.Type == kExprString) return Push(v);
      ExpressionValue out{};
      status = ExprToString(v, IfrU8(op.at, 2), &out);
      return EFI_ERROR(status) ? status : Push(out);
    }
    case EFI_IFR_TO_BOOLEAN_OP: {
      ExpressionValue v;
      EFI_STATUS status = Pop(&v);
      if (EFI_ERROR(status)) return status;
      // Has to come before the string test: numbers never reach the text comparison, and a boolean
      // keeps its meaning.
      if (IsNumberType(v.Type)) return Push(Boolean(ExpressionNumber(v) != 0));
      if (v.Type != kExprString) return Push(v);
      const CHAR16* text = nullptr;
      if (EFI_ERROR(Text(e, v, &text))) return EFI_INVALID_PARAMETER;
      if (EngineStrCmp(text, u"true") == 0) return Push(Boolean(true));
      if (EngineStrCmp(text, u"false") == 0) return Push(Boolean(false));
      // A text that is neither word is no failure here, but a logic operator or comparison that
      // meets this value refuses it.
      return Push(Typed(kExprOther));
    }
    case EFI_IFR_MID_OP:
    case EFI_IFR_FIND_OP:
    case EFI_IFR_TOKEN_OP:
    case EFI_IFR_SPAN_OP: {
      ExpressionValue first, second, third;
      EFI_STATUS status = Pop3(&first, &second, &third);
      if (EFI_ERROR(status)) return status;
      ExpressionValue out{};
      const CHAR16 *a = nullptr, *b = nullptr;
      if (op.opcode == EFI_IFR_MID_OP) {
        // length, index, string
        if (!IsNumberType(first.Type) || !IsNumberType(second.Type)) return EFI_UNSUPPORTED;
        status = Text(e, third, &a);
        if (!EFI_ERROR(status)) status = ExprMid(a, ExpressionNumber(second), ExpressionNumber(first), &out);
      } else {
        // index, then two strings
        if (!IsNumberType(first.Type)) return EFI_UNSUPPORTED;
        // a is the text to find, the delimiter or the ranges; b is the text to search, which was
        // pushed first of the three.
        status = Text(e, second, &a);
        if (!EFI_ERROR(status)) status = Text(e, third, &b);
        if (EFI_ERROR(status)) return status;
        UINT64 index = ExpressionNumber(first);
        if (op.opcode == EFI_IFR_FIND_OP) {
          UINT64 at = 0;
          status = ExprFind(b, a, index, IfrU8(op.at, 2), &at);
          out = U64(at);
        } else if (op.opcode == EFI_IFR_TOKEN_OP) {
          status = ExprToken(b, a, index, &out);
        } else {
          UINT64 at = 0;
          status = ExprSpan(b, a, index, IfrU8(op.at, 2), &at);
          out = U64(at);
        }
      }
      return EFI_ERROR(status) ? status : Push(out);
    }
    case EFI_IFR_STRING_REF1_OP: {
      ExpressionValue v = Typed(kExprString);
      // Pushes the id alone. The text is fetched when an operator asks for it, and two equal ids
      // compare without any fetch.
      v.Value.string = IfrU16(op.at, 2);
      return Push(v);
    }
    case EFI_IFR_STRING_REF2_OP: {
      ExpressionValue v;
      EFI_STATUS status = Pop(&v);
      if (EFI_ERROR(status)) return status;
      UINT64 id = ExpressionNumber(v);
      if (v.Type > kExprUint64 || id > 0xFFFF) return EFI_NOT_FOUND;
      ExpressionValue s = Typed(kExprString);
      s.Value.string = static_cast<UINT16>(id);
      const CHAR16* text = nullptr;
      // The fetch is a test that the string exists. s still holds just its id when it does, and is
      // replaced by a made text when it does not.
      if (EFI_ERROR(Text(e, s, &text))) {
        // A string that does not exist: the empty text.
        status = ExprNewText(u"", 0, &s);
        if (EFI_ERROR(status)) return status;
      }
      return Push(s);
    }
    case EFI_IFR_CONDITIONAL_OP: {
      // cond ? a : b is pushed as cond, a, b: TRUE takes a, the second
      // value popped.
      ExpressionValue first, second, third;
      EFI_STATUS status = Pop3(&first, &second, &third);
      if (EFI_ERROR(status)) return status;
      // A condition accepts a boolean here and nothing else; a question expression also takes a
      // number, where a value other than 0 holds.
      bool holds;
      if (third.Type == kExprBoolean) {
        holds = third.Value.b != 0;
      } else if (e.question && IsNumberType(third.Type)) {
        holds = ExpressionNumber(third) != 0;
      } else {
        return EFI_INVALID_PARAMETER;
      }
      return Push(holds ? second : first);
    }
    case EFI_IFR_ZERO_OP: return Push(Number(kExprUint8, 0));
    case EFI_IFR_ONE_OP: return Push(Number(kExprUint8, 1));
    // A comparison reads this as -1, below 0, because numbers are compared signed.
    case EFI_IFR_ONES_OP: return Push(U64(~UINT64(0)));
    // Reached from conditions, rules and the pairs of a MAP. At its own level
    // EvaluateQuestionExpression catches this opcode first and ends with an undefined result.
    case EFI_IFR_UNDEFINED_OP: return Push(Typed(kExprOther));
    case EFI_IFR_LENGTH_OP: {
      ExpressionValue v;
      EFI_STATUS status = Pop(&v);
      if (EFI_ERROR(status)) return status;
      const CHAR16* text = nullptr;
      if (EFI_ERROR(Text(e, v, &text))) return EFI_INVALID_PARAMETER;
      return Push(U64(EngineStrLen(text)));
    }
    case EFI_IFR_DUP_OP: {
      ExpressionValue v;
      EFI_STATUS status = Pop(&v);
      if (!EFI_ERROR(status)) status = Push(v);
      // One pop and two pushes leave the value twice. Text pointers may be shared by both copies,
      // since the list owns the text.
      return EFI_ERROR(status) ? status : Push(v);
    }
    case EFI_IFR_THIS_OP: return PushQuestion(e, e.control->QuestionId, page);
    case EFI_IFR_CATENATE_OP: {
      ExpressionValue first, second;
      EFI_STATUS status = Pop2(&first, &second);
      const CHAR16 *a = nullptr, *b = nullptr;
      if (!EFI_ERROR(status)) status = Text(e, first, &a);
      if (!EFI_ERROR(status)) status = Text(e, second, &b);
      if (EFI_ERROR(status)) return status;
      ExpressionValue out{};
      // b was pushed first and is the left part: "AB", "CD" gives "ABCD".
      status = ExprCatenate(b, a, &out);
      return EFI_ERROR(status) ? status : Push(out);
    }
    default: return EFI_UNSUPPORTED;
  }
}

// Evaluates the expression after `opener` (a condition opcode, VALUE or
// RULE) up to the first opcode that is not part of one; an END there is
// stepped over. The one value the expression leaves is the result.
EFI_STATUS RunFrame(const Eval& e, const UINT8* opener, const UINT8** stopped, ExpressionValue* result) {
  *result = Typed(kExprOther);
  IfrCursor cursor(opener, e.end);
  IfrOp op;
  // Steps over the opener itself; the expression starts with the opcode after it.
  if (!cursor.Next(&op)) return EFI_INVALID_PARAMETER;
  UINTN savedBase = gStack.frameBase;
  UINTN base = gStack.count;
  // With the base at the current count, an expression short of operands fails in PopValue instead
  // of eating values of the frame that called it.
  gStack.frameBase = base;
  EFI_STATUS status = EFI_SUCCESS;
  bool endOther = false;
  // Peeks before it steps, so the opcode that ends the expression is not consumed and *stopped can
  // point at it. For 5, 3, GREATER_THAN, END the stack goes 5, then 5 3, then TRUE.
  while (!endOther && cursor.Peek(&op) && IsExpressionOpcode(op.opcode)) {
    cursor.Next(&op);
    status = Step(e, op, &endOther);
    if (EFI_ERROR(status)) break;
  }
  if (!EFI_ERROR(status) && !endOther) {
    // An expression of several opcodes opens a scope with its first one and so closes with an END;
    // a single opcode has none. Taking it here keeps it out of the statements after the condition.
    if (cursor.Peek(&op) && op.opcode == EFI_IFR_END_OP) cursor.Next(&op);
    status = Pop(result);
    // A value left below the result means the opcodes do not form one expression, and the result
    // is refused.
    if (!EFI_ERROR(status) && gStack.count != base) status = EFI_INVALID_PARAMETER;
  }
  if (endOther) *result = Typed(kExprOther);
  *stopped = cursor.Position() ? cursor.Position() : e.end;
  // Done on failure as well, so half an expression's operands do not stay behind for the caller's
  // frame.
  gStack.count = base;
  gStack.frameBase = savedBase;
  return status;
}

// An evaluation from its start to its end: the stack above the caller's,
// the texts it made freed at the end, and its result handed out with a
// text of its own.
class EvaluationScope {
 public:
  // Remembers where the stack and the texts stood, so scopes can nest, as when reading a question
  // starts another evaluation. Scopes have to end in the reverse order of their start.
  EvaluationScope() : base_(gStack.count), savedBase_(gStack.frameBase), mark_(ExprTextMark()) {
    gStack.frameBase = base_;
  }
  ~EvaluationScope() {
    gStack.count = base_;
    gStack.frameBase = savedBase_;
    ExprReleaseTexts(mark_);
  }
  // A copy would restore the stack and release the texts a second time, at a moment when others
  // may be using them.
  EvaluationScope(const EvaluationScope&) = delete;
  EvaluationScope& operator=(const EvaluationScope&) = delete;

  // The result for the caller: a string result's text copied out.
  static EFI_STATUS HandOut(const ExpressionValue& result, ExpressionValue* out) {
    *out = result;
    // The pointer belongs to the texts list and dies with the scope, so it is dropped before any
    // return can hand it out.
    out->Text = nullptr;
    if (result.Type != kExprString || !result.Text) return EFI_SUCCESS;
    // This copy is the caller's, to be freed with ReleaseExpressionValue. HandOut has to run
    // before the scope ends, while the source text still exists.
    out->Text = EngineStrDup(result.Text);
    if (out->Text) return EFI_SUCCESS;
    *out = Typed(kExprOther);
    return EFI_OUT_OF_RESOURCES;
  }

 private:
  UINTN base_;
  UINTN savedBase_;
  UINTN mark_;
};

// ---------------------------------------------------------------------------
// Question expressions

// GET and SET: the variable of the control's form set with that varstore
// id (for a name/value store, the entry whose name's string id is the
// opcode's VarStoreInfo).
EFI_STATUS FindStore(const Eval& e, const IfrOp& op, UINT32* index, UINTN* offset, UINTN* width, UINT8* type) {
  UINT16 storeId = IfrU16(op.at, 2);
  UINT16 info = IfrU16(op.at, 4);
  UINT32 count = VariableCount();
  bool found = false;
  for (UINT32 i = 0; i < count && !found; ++i) {
    const VariableInfo* v = VariableAt(i);
    if (!v || v->HiiHandle != e.control->HiiHandle || v->VarStoreId != storeId) continue;
    // The entries of a name/value store share one store id, so the name's string id has to tell
    // them apart. For other stores the same operand is the byte offset.
    if ((v->Flags & kVariableNameValue) && v->NameStringId != info) continue;
    *index = i;
    *offset = (v->Flags & kVariableNameValue) ? 0 : info;
    found = true;
  }
  if (!found) return EFI_NOT_FOUND;
  *type = IfrU8(op.at, 6);
  // Bytes by value type; the last entry is the 16-bit id of a string. A type past the table gets 0
  // and is refused.
  static const UINT8 kWidths[] = {1, 2, 4, 8, 1, 3, 4, 2};
  *width = *type < fw::CountOf(kWidths) ? kWidths[*type] : 0;
  if (!*width) return EFI_UNSUPPORTED;
  *width = fw::Min<UINTN>(*width, 8);
  // Offset and width come from the driver's opcode, so the range is tested here, ahead of the read
  // or write in GetOrSet.
  return RangeInsideVariable(*index, *offset, *width) ? EFI_SUCCESS : EFI_COMPROMISED_DATA;
}

EFI_STATUS GetOrSet(const Eval& e, const IfrOp& op) {
  UINT32 index = 0;
  UINTN offset = 0, width = 0;
  UINT8 type = 0;
  EFI_STATUS status = FindStore(e, op, &index, &offset, &width, &type);
  if (EFI_ERROR(status)) return status;
  if (op.opcode == EFI_IFR_GET_OP) {
    UINT64 n = 0;
    status = ReadVariableValue(index, offset, width, &n, FALSE);
    if (EFI_ERROR(status)) return status;
    // The width of a string id can be read, but its type is not one Number has a width for, so the
    // value is pushed as a plain 64-bit number.
    return Push(Number(type <= kExprDate ? type : UINT8(kExprUint64), n));
  }
  ExpressionValue v;
  status = Pop(&v);
  if (EFI_ERROR(status)) return status;
  // An undefined value is not written, so the variable keeps what it had.
  if (v.Type != kExprUndefined) {
    UINT64 n = ExpressionNumber(v);
    status = WriteVariableValue(index, offset, width, &n);
    if (EFI_ERROR(status)) return status;
  }
  // SET gives its operand back, so it leaves one value like the other opcodes and the expression
  // still has a result.
  return Push(v);
}

// MAP: the value popped is looked up among the (key, value) pairs of the
// MAP's scope; the cursor is left on the MAP's END.
EFI_STATUS Map(const Eval& e, IfrCursor& cursor, const IfrOp& map) {
  ExpressionValue wanted;
  EFI_STATUS status = Pop(&wanted);
  if (EFI_ERROR(status)) return status;
  ExpressionValue result = Typed(kExprUndefined);
  // key tells whether the next opcode is a key or the value that follows it. For 2 and the pairs
  // (1, 10), (2, 20) the second key sets matched and the opcode after it gives 20.
  bool key = true, matched = false, done = false;
  IfrOp op;
  // Opcodes directly in the MAP's scope have this depth; the END at this depth is the MAP's own.
  UINT32 inner = map.depth + 1;
  while (cursor.Peek(&op) && !(op.opcode == EFI_IFR_END_OP && op.depth == inner)) {
    cursor.Next(&op);
    // After a hit the rest is still walked, without being evaluated, because the caller needs the
    // cursor at the MAP's END.
    if (done || op.depth != inner || op.opcode == EFI_IFR_END_OP) continue;
    if (op.scope) {
      // Pairs are single opcodes; one with a scope is passed over whole.
      if (!cursor.SkipScope(op) || !cursor.Next(&op)) return EFI_COMPROMISED_DATA;
      key = !key;
      continue;
    }
    bool endOther = false;
    UINTN before = gStack.count;
    status = IsExpressionOpcode(op.opcode) ? Step(e, op, &endOther) : EFI_UNSUPPORTED;
    ExpressionValue v = Typed(kExprUndefined);
    // Takes a value just when the opcode left exactly one more. A failing opcode leaves v
    // undefined, so a bad key matches nothing and the MAP goes on.
    if (!EFI_ERROR(status) && !endOther && gStack.count == before + 1) Pop(&v);
    gStack.count = before;
    if (key) {
      INTN c = 1;
      // Without a handle, strings held as ids are compared by id. A pair of types that cannot be
      // compared is no match.
      matched = !EFI_ERROR(CompareExpressionValues(v, wanted, nullptr, &c)) && c == 0;
    } else if (matched) {
      result = v;
      done = true;
    }
    key = !key;
  }
  // The package ran out before the MAP's END, so the pairs cannot be relied on.
  if (!cursor.Peek(&op)) return EFI_COMPROMISED_DATA;
  // No match pushes the undefined value, which a SET that follows does not write.
  return Push(result);
}

}  // namespace

// ---------------------------------------------------------------------------

void ReleaseExpressionValue(ExpressionValue* value) {
  if (!value) return;
  // Meant for values that came through HandOut, whose Text is a pool copy of the caller's. A value
  // on the stack shares its text with the list and must not be released here.
  FreePoolAndNull(const_cast<CHAR16**>(&value->Text));
  value->Type = kExprOther;
}

UINT64 ExpressionNumber(const ExpressionValue& value) {
  // Strings, other and undefined values count as 0, so a caller that must tell them from a real 0
  // tests the type first.
  if (value.Type > kExprDate) return 0;
  UINT64 n = 0;
  fw::MemCopy(&n, &value.Value, kTypeWidth[value.Type]);
  return n;
}

EFI_STATUS PushValue(const ExpressionValue& value) {
  if (gStack.count == gStack.capacity) {
    if (gStack.capacity >= kMaxExpressionValues) return EFI_OUT_OF_RESOURCES;
    UINTN grown = fw::Min(gStack.capacity + kStackStep, kMaxExpressionValues);
    // The new block is filled before the old one goes, so a failed allocation leaves the stack as
    // it was.
    auto* block = static_cast<ExpressionValue*>(fw::PoolAlloc(grown * sizeof(ExpressionValue)));
    if (!block) return EFI_OUT_OF_RESOURCES;
    if (gStack.values) fw::MemCopy(block, gStack.values, gStack.count * sizeof(ExpressionValue));
    fw::PoolFree(gStack.values);
    gStack.values = block;
    gStack.capacity = grown;
  }
  gStack.values[gStack.count++] = value;
  return EFI_SUCCESS;
}

EFI_STATUS PopValue(ExpressionValue* value) {
  // Tested against the frame's base, not against 0: values below it belong to the expression that
  // started this one.
  if (gStack.count <= gStack.frameBase) return EFI_ACCESS_DENIED;
  *value = gStack.values[--gStack.count];
  return EFI_SUCCESS;
}

EFI_STATUS EvaluateExpression(const ControlInfo* control, ExpressionValue* out, UINTN* consumed, const UINT8* end) {
  if (!control || !out) return EFI_INVALID_PARAMETER;
  *out = Typed(kExprOther);
  if (consumed) *consumed = 0;
  const UINT8* opener = control->Condition;
  // A control without a condition is a success with kExprOther, so callers have to look at the
  // type before using the result. VALUE is accepted here although it is no condition.
  if (!opener || (!IsConditionOpener(opener[0]) && opener[0] != EFI_IFR_VALUE_OP)) return EFI_SUCCESS;
  if (!end) end = IfrBoundOf(opener);
  if (!end || end <= opener) return EFI_NOT_FOUND;

  // Kept and put back because evaluations can nest, and the outer check still needs its own opener
  // afterwards.
  const UINT8* savedCheck = gCurrentCheck;
  gCurrentCheck = opener[0] == EFI_IFR_NO_SUBMIT_IF_OP || opener[0] == EFI_IFR_INCONSISTENT_IF_OP ? opener : nullptr;
  EFI_STATUS status;
  {
    // The block ends this scope, and with it the texts, so the result is handed out inside it.
    // stopped starts at the opener, which makes *consumed 0 when the frame fails at once.
    EvaluationScope scope;
    Eval e{control, end, 0, false};
    const UINT8* stopped = opener;
    ExpressionValue result{};
    status = RunFrame(e, opener, &stopped, &result);
    if (consumed) *consumed = static_cast<UINTN>(stopped - opener);
    if (!EFI_ERROR(status)) status = EvaluationScope::HandOut(result, out);
  }
  gCurrentCheck = savedCheck;
  return status;
}

EFI_STATUS EvaluateQuestionExpression(const UINT8* first, const ControlInfo* control, ExpressionValue* out,
                                      const UINT8* end) {
  if (!out) return EFI_INVALID_PARAMETER;
  *out = Typed(kExprUndefined);
  if (!first || !control) return EFI_INVALID_PARAMETER;
  if (!end) end = IfrBoundOf(first);
  if (!end) return EFI_NOT_FOUND;
  EvaluationScope scope;
  Eval e{control, end, 0, true};
  IfrCursor cursor(first, end);
  IfrOp op;
  // Counts the scopes open since first. For 5 (which opens a scope), 3, ADD, END it goes to 1 and
  // back to 0, the loop ends and the result is 8.
  UINT32 depth = 0;
  EFI_STATUS status = EFI_SUCCESS;
  bool undefined = false;
  while (!undefined && cursor.Next(&op)) {
    if (op.opcode == EFI_IFR_END_OP) {
      if (depth) --depth;
      if (!depth) break;
      continue;
    }
    // Counted for a MAP too. Map leaves the cursor on the MAP's END, which this loop then reads to
    // bring the depth down again.
    if (op.scope) ++depth;
    bool endOther = false;
    switch (op.opcode) {
      case EFI_IFR_GET_OP:
      case EFI_IFR_SET_OP: status = GetOrSet(e, op); break;
      case EFI_IFR_MAP_OP:
        // Without a scope there are no pairs, and Map would take the opcodes that follow for them.
        if (!op.scope) {
          status = EFI_COMPROMISED_DATA;
          break;
        }
        status = Map(e, cursor, op);
        break;
      case EFI_IFR_UNDEFINED_OP: undefined = true; break;
      default:
        // The operators of conditions work here too; READ, WRITE and VALUE
        // themselves, and what no evaluator knows, are passed over.
        if (IsExpressionOpcode(op.opcode)) status = Step(e, op, &endOther);
        break;
    }
    // A failed expression is reported as success with an undefined value, so callers tell it by
    // the type and not by the status.
    if (EFI_ERROR(status) || endOther) return EFI_SUCCESS;  // *out stays undefined
    // An opcode without a scope at the outermost level is the whole expression.
    if (!depth) break;
  }
  if (undefined) return EFI_SUCCESS;
  ExpressionValue result{};
  // An empty stack also gives the undefined result. Values below the top are dropped by the scope,
  // where RunFrame would refuse them.
  if (EFI_ERROR(Pop(&result))) return EFI_SUCCESS;
  return EvaluationScope::HandOut(result, out);
}

EFI_STATUS ReadQuestionValue(UINT16 questionId, UINT16 pageIndex, ExpressionValue* value) {
  if (!value) return EFI_INVALID_PARAMETER;
  EvaluationScope scope;
  // Starts from the caller's value because ReadQuestion leaves it alone for a question that has no
  // control.
  ExpressionValue v = *value;
  v.Text = nullptr;
  EFI_STATUS status = ReadQuestion(questionId, pageIndex, &v);
  if (EFI_ERROR(status)) return status;
  return EvaluationScope::HandOut(v, value);
}

EFI_STATUS WriteQuestionValue(UINT16 questionId, UINT16 pageIndex, const ExpressionValue& value) {
  PageInfo* page = nullptr;
  if (EFI_ERROR(GetPageInfo(pageIndex, &page)) || !page->HiiHandle) return EFI_NOT_FOUND;
  const ControlInfo* c = FindQuestionControl(questionId, pageIndex, nullptr);
  // A question that is not on the page is passed over with success, so callers cannot tell it from
  // a write that was done.
  if (!c || !c->Question) return EFI_SUCCESS;
  UINT64 n = ExpressionNumber(value);
  return WriteQuestionBytes(c, &n, sizeof n);
}

EFI_STATUS CompareExpressionValues(const ExpressionValue& a, const ExpressionValue& b, EFI_HII_HANDLE handle,
                                   INTN* result) {
  if (!result) return EFI_INVALID_PARAMETER;
  *result = 0;
  if (a.Type >= kExprOther || b.Type >= kExprOther) return EFI_INVALID_PARAMETER;
  bool sa = a.Type == kExprString, sb = b.Type == kExprString;
  if (sa != sb) return EFI_INVALID_PARAMETER;
  if (!sa) {
    // Compared as signed 64-bit numbers, so 0xFFFFFFFFFFFFFFFF is -1 and lies below 0.
    INT64 x = static_cast<INT64>(ExpressionNumber(a)), y = static_cast<INT64>(ExpressionNumber(b));
    *result = x > y ? 1 : x < y ? -1 : 0;
    return EFI_SUCCESS;
  }
  // Two ids of one package can be settled without a fetch when they are equal. Different ids may
  // still name equal texts, so those need the handle.
  if (!a.Text && !b.Text) {
    if (!a.Value.string || !b.Value.string) return EFI_INVALID_PARAMETER;
    if (a.Value.string == b.Value.string) return EFI_SUCCESS;
    if (!handle) return EFI_INVALID_PARAMETER;
  }
  if ((!a.Text && !a.Value.string) || (!b.Text && !b.Value.string)) return EFI_INVALID_PARAMETER;
  const CHAR16 *x = nullptr, *y = nullptr;
  // Opens no scope of its own: texts fetched here join the list and are freed with the evaluation
  // around the call.
  if (EFI_ERROR(ExpressionText(a, handle, &x)) || EFI_ERROR(ExpressionText(b, handle, &y)))
    return EFI_INVALID_PARAMETER;
  // The sign gives the order and the size means nothing: "AB" against "AD" stops at 1 and gives
  // -2. A shorter text ends first and so sorts before the longer one.
  UINTN i = 0;
  while (x[i] && x[i] == y[i]) ++i;
  *result = static_cast<INTN>(x[i]) - static_cast<INTN>(y[i]);
  return EFI_SUCCESS;
}

EFI_STATUS FindPageByFormSet(const EFI_GUID& formSet, UINT16* pageIndex) {
  SetupTables& t = EngineTables();
  if (!t.pageList || !t.formSetList || !pageIndex) return EFI_INVALID_PARAMETER;
  UINT32 pages = fw::LoadUnaligned<UINT32>(t.pageList);
  // Page 0 is not considered. The first page of the form set in list order wins.
  for (UINT32 i = 1; i < pages; ++i) {
    PageInfo* page = nullptr;
    if (EFI_ERROR(GetPageInfo(i, &page))) continue;
    const FormSetInfo* set = FormSetAt(page->FormSetIndex);
    if (set && GuidEqual(set->Guid, formSet)) {
      *pageIndex = static_cast<UINT16>(i);
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;
}

UINTN GetConditionHeadLength(const UINT8* opcode) {
  if (!opcode || !IsConditionOpener(opcode[0])) return 0;
  const UINT8* end = IfrBoundOf(opcode);
  if (!end) return 0;
  IfrCursor cursor(opcode, end);
  IfrOp op;
  if (!cursor.Next(&op)) return 0;
  UINTN length = op.length;
  // Without a scope the first opcode ends the count: 2 bytes of opener and 6 of EQ_ID_VAL give 8.
  // If EQ_ID_VAL opens a scope and NOT and END follow, depth returns to 0 at the END and the
  // length is 2 + 6 + 2 + 2 = 12.
  INTN depth = 0;
  while (cursor.Next(&op)) {
    length += op.length;
    if (op.opcode == EFI_IFR_END_OP)
      --depth;
    else if (op.scope)
      ++depth;
    if (depth <= 0) break;
  }
  return length;
}

}  // namespace engine
