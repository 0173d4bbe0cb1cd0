#include "engine/forms/ifr_cursor.h"

#include "base/memory.h"

namespace engine {

namespace {

// Question opcodes: the common question header ends at byte 13.
constexpr UINT8 kQuestionHeader = 13;

struct MinimumLength {
  UINT8 opcode;
  UINT8 length;
};

// The fixed part of every opcode the engine reads a field of (the UEFI
// layouts up to the last field read unconditionally). Variable parts (a
// NUMERIC's bounds, an option's value, a DEFAULT's value, names) are
// checked where they are read.
constexpr MinimumLength kMinimumLengths[] = {
    {EFI_IFR_FORM_OP, 6},
    {EFI_IFR_SUBTITLE_OP, 7},
    {EFI_IFR_TEXT_OP, 8},
    {EFI_IFR_IMAGE_OP, 4},
    {EFI_IFR_ONE_OF_OP, kQuestionHeader + 1},
    {EFI_IFR_CHECKBOX_OP, kQuestionHeader + 1},
    {EFI_IFR_NUMERIC_OP, kQuestionHeader + 1},
    {EFI_IFR_PASSWORD_OP, kQuestionHeader + 4},
    {EFI_IFR_ONE_OF_OPTION_OP, 6},
    {EFI_IFR_ACTION_OP, kQuestionHeader},
    {EFI_IFR_RESET_BUTTON_OP, 8},
    {EFI_IFR_FORM_SET_OP, 23},
    {EFI_IFR_REF_OP, kQuestionHeader},
    {EFI_IFR_NO_SUBMIT_IF_OP, 4},
    {EFI_IFR_INCONSISTENT_IF_OP, 4},
    {EFI_IFR_EQ_ID_VAL_OP, 6},
    {EFI_IFR_EQ_ID_ID_OP, 6},
    {EFI_IFR_EQ_ID_VAL_LIST_OP, 6},
    {EFI_IFR_RULE_OP, 3},
    {EFI_IFR_DATE_OP, kQuestionHeader + 1},
    {EFI_IFR_TIME_OP, kQuestionHeader + 1},
    {EFI_IFR_STRING_OP, kQuestionHeader + 3},
    {EFI_IFR_REFRESH_OP, 3},
    {EFI_IFR_ANIMATION_OP, 4},
    {EFI_IFR_ORDERED_LIST_OP, kQuestionHeader + 2},
    {EFI_IFR_VARSTORE_OP, 22},
    {EFI_IFR_VARSTORE_NAME_VALUE_OP, 20},
    {EFI_IFR_VARSTORE_EFI_OP, 26},
    {EFI_IFR_VARSTORE_DEVICE_OP, 4},
    {EFI_IFR_GET_OP, 7},
    {EFI_IFR_SET_OP, 7},
    {EFI_IFR_RULE_REF_OP, 3},
    {EFI_IFR_QUESTION_REF1_OP, 4},
    {EFI_IFR_UINT8_OP, 3},
    {EFI_IFR_UINT16_OP, 4},
    {EFI_IFR_UINT32_OP, 6},
    {EFI_IFR_UINT64_OP, 10},
    {EFI_IFR_TO_STRING_OP, 3},
    {EFI_IFR_FIND_OP, 3},
    {EFI_IFR_STRING_REF1_OP, 4},
    {EFI_IFR_SPAN_OP, 3},
    {EFI_IFR_DEFAULT_OP, 5},
    {EFI_IFR_DEFAULTSTORE_OP, 6},
    {EFI_IFR_FORM_MAP_OP, 4},
    {EFI_IFR_GUID_OP, 18},
    {EFI_IFR_SECURITY_OP, 18},
    {EFI_IFR_REFRESH_ID_OP, 18},
    {EFI_IFR_WARNING_IF_OP, 5},
    {EFI_IFR_MATCH2_OP, 18},
};

// The minimum lengths indexed by opcode (every walk asks for every opcode).
struct MinimumLengthTable {
  UINT8 length[256];
};
constexpr MinimumLengthTable kMinimumLengthTable = [] {
  MinimumLengthTable t{};
  for (UINT8& l : t.length) l = 2;
  for (const MinimumLength& m : kMinimumLengths) t.length[m.opcode] = m.length;
  return t;
}();

}  // namespace

UINT8 IfrMinimumLength(UINT8 opcode) { return kMinimumLengthTable.length[opcode]; }

IfrCursor::IfrCursor(const UINT8* begin, const UINT8* end) : at_(begin), end_(end) {
  if (!begin || !end || end < begin) at_ = end_ = nullptr;
}

bool IfrCursor::Read(const UINT8* at, IfrOp* op, EFI_STATUS* error) const {
  *error = EFI_SUCCESS;
  if (!at || at >= end_) return false;
  UINTN left = static_cast<UINTN>(end_ - at);
  if (left < 2) {
    *error = EFI_COMPROMISED_DATA;
    return false;
  }
  UINT8 length = at[1] & 0x7F;
  if (length < 2 || length > left || length < IfrMinimumLength(at[0])) {
    *error = EFI_COMPROMISED_DATA;
    return false;
  }
  bool scope = (at[1] & 0x80) != 0;
  if (at[0] == EFI_IFR_END_OP) {
    // An END closes a scope: one must be open, and an END opens none.
    if (depth_ == 0 || scope) {
      *error = EFI_COMPROMISED_DATA;
      return false;
    }
  } else if (scope && depth_ >= kIfrMaxDepth) {
    *error = EFI_COMPROMISED_DATA;
    return false;
  }
  op->at = at;
  op->opcode = at[0];
  op->length = length;
  op->scope = scope;
  op->depth = depth_;
  return true;
}

bool IfrCursor::Next(IfrOp* op) {
  if (error_ != EFI_SUCCESS) return false;
  EFI_STATUS error;
  if (!Read(at_, op, &error)) {
    error_ = error;
    if (error != EFI_SUCCESS) {
      errorAt_ = at_;
      at_ = end_;
    }
    return false;
  }
  at_ += op->length;
  if (op->opcode == EFI_IFR_END_OP)
    --depth_;
  else if (op->scope)
    ++depth_;
  return true;
}

bool IfrCursor::Peek(IfrOp* op) const {
  if (error_ != EFI_SUCCESS) return false;
  EFI_STATUS error;
  return Read(at_, op, &error);
}

bool IfrCursor::SkipScope(const IfrOp& opener, UINT32* skipped) {
  if (!opener.scope || opener.opcode == EFI_IFR_END_OP) return true;
  UINT32 target = opener.depth + 1;
  IfrOp op;
  while (Peek(&op)) {
    if (op.opcode == EFI_IFR_END_OP && depth_ == target) return true;
    Next(&op);
    if (skipped) ++*skipped;
  }
  if (error_ == EFI_SUCCESS) {
    // The walk ended inside the scope: its END is missing.
    EFI_STATUS error;
    Read(at_, &op, &error);
    error_ = error != EFI_SUCCESS ? error : EFI_COMPROMISED_DATA;
    errorAt_ = at_;
  }
  return false;
}

IfrScopeWalk::IfrScopeWalk(const UINT8* opener, const UINT8* end) : cursor_(opener, end) {}

bool IfrScopeWalk::Next(IfrOp* op) {
  if (done_) return false;
  if (!cursor_.Next(op)) {
    done_ = true;
    return false;
  }
  if (!started_) {
    started_ = true;
    base_ = op->depth;
    if (!op->scope || op->opcode == EFI_IFR_END_OP) done_ = true;
    return true;
  }
  if (op->opcode == EFI_IFR_END_OP && op->depth == base_ + 1) done_ = true;
  return true;
}

EFI_STATUS ValidateFormPackage(const UINT8* package, UINTN size, UINTN* faultOffset) {
  if (faultOffset) *faultOffset = 0;
  if (!package || size < 4) return EFI_UNSUPPORTED;
  UINT32 header = fw::LoadUnaligned<UINT32>(package);
  if ((header >> 24) != EFI_HII_PACKAGE_FORMS) return EFI_UNSUPPORTED;
  UINTN length = header & 0xFFFFFF;
  auto refuse = [&](const UINT8* at, EFI_STATUS status) {
    if (faultOffset) *faultOffset = static_cast<UINTN>(at - package);
    return status;
  };
  if (length < 4 || length > size) return refuse(package, EFI_COMPROMISED_DATA);

  // Per open scope: whether it is a question's, and what its scope holds
  // so far.
  struct Frame {
    bool question;
    bool form;
    UINT32 defaults;
    UINT32 options;
  };
  Frame frames[kIfrMaxDepth + 1] = {};
  IfrCursor cursor(package + 4, package + length);
  IfrOp op;
  bool first = true;
  while (cursor.Next(&op)) {
    // One FORM_SET, first; no form inside a form.
    if (first != (op.opcode == EFI_IFR_FORM_SET_OP)) return refuse(op.at, EFI_COMPROMISED_DATA);
    first = false;
    switch (op.opcode) {
      case EFI_IFR_FORM_OP:
      case EFI_IFR_FORM_MAP_OP:
        for (UINT32 d = op.depth; d > 0; --d)
          if (frames[d - 1].form) return refuse(op.at, EFI_COMPROMISED_DATA);
        if (op.opcode == EFI_IFR_FORM_MAP_OP && op.length < 22) return refuse(op.at, EFI_INVALID_PARAMETER);
        break;
      case EFI_IFR_DEFAULT_OP:
      case EFI_IFR_ONE_OF_OPTION_OP: {
        // The innermost question whose scope holds the opcode.
        for (UINT32 d = op.depth; d > 0; --d) {
          Frame& f = frames[d - 1];
          if (!f.question) continue;
          UINT32& count = op.opcode == EFI_IFR_DEFAULT_OP ? f.defaults : f.options;
          UINT32 limit = op.opcode == EFI_IFR_DEFAULT_OP ? kMaxExtraDefaults : kMaxOptions;
          if (++count > limit) return refuse(op.at, EFI_COMPROMISED_DATA);
          break;
        }
        break;
      }
      default: break;
    }
    if (op.scope && op.opcode != EFI_IFR_END_OP)
      frames[op.depth] =
          Frame{IsQuestionOpcode(op.opcode), op.opcode == EFI_IFR_FORM_OP || op.opcode == EFI_IFR_FORM_MAP_OP, 0, 0};
    // The END that closes the FORM_SET ends the form set.
    if (op.opcode == EFI_IFR_END_OP && cursor.Depth() == 0) return EFI_SUCCESS;
    if (!op.scope && op.depth == 0) return refuse(op.at, EFI_COMPROMISED_DATA);  // a FORM_SET without a scope
  }
  if (cursor.Error() != EFI_SUCCESS) return refuse(cursor.ErrorPosition(), cursor.Error());
  // The package ended with the FORM_SET's scope still open.
  return refuse(package + length, EFI_COMPROMISED_DATA);
}

UINT8 IfrU8(const UINT8* op, UINTN offset) { return offset + 1 <= IfrLength(op) ? op[offset] : 0; }
UINT16 IfrU16(const UINT8* op, UINTN offset) {
  return offset + 2 <= IfrLength(op) ? fw::LoadUnaligned<UINT16>(op + offset) : 0;
}
UINT32 IfrU32(const UINT8* op, UINTN offset) {
  return offset + 4 <= IfrLength(op) ? fw::LoadUnaligned<UINT32>(op + offset) : 0;
}
UINT64 IfrU64(const UINT8* op, UINTN offset) {
  return offset + 8 <= IfrLength(op) ? fw::LoadUnaligned<UINT64>(op + offset) : 0;
}
bool IfrGuid(const UINT8* op, UINTN offset, EFI_GUID* guid) {
  if (offset + sizeof(EFI_GUID) > IfrLength(op)) {
    fw::MemZero(guid, sizeof *guid);
    return false;
  }
  fw::MemCopy(guid, op + offset, sizeof *guid);
  return true;
}

bool IsQuestionOpcode(UINT8 opcode) {
  switch (opcode) {
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_CHECKBOX_OP:
    case EFI_IFR_NUMERIC_OP:
    case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_ACTION_OP:
    case EFI_IFR_REF_OP:
    case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP:
    case EFI_IFR_STRING_OP:
    case EFI_IFR_ORDERED_LIST_OP: return true;
    default: return false;
  }
}

}  // namespace engine
