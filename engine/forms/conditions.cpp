#include "engine/forms/conditions.h"

#include "base/memory.h"
#include "base/pool.h"
#include "base/utility.h"
#include "engine/core/strings.h"
#include "engine/core/util_services.h"
#include "engine/core/util_string.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/control_values.h"
#include "engine/forms/expression_strings.h"
#include "engine/forms/ifr_access.h"
#include "engine/forms/ifr_cursor.h"
#include "engine/forms/question_storage.h"
#include "uefi/fwsetup/boot_ui.h"
#include "uefi/protocols/hii_ifr.h"

namespace engine {

UINT8 gPasswordAccessLevel;

namespace {

constexpr UINT16 kInconsistencyErrorString = 76;
constexpr UINT16 kSubmitErrorString = 77;

// What a condition opcode gives when its expression holds; 0 for other
// opcodes.
UINT8 KindIfHeld(UINT8 opcode) {
  switch (opcode) {
    case EFI_IFR_SUPPRESS_IF_OP:
    case EFI_IFR_DISABLE_IF_OP: return kConditionSuppress;
    case EFI_IFR_GRAY_OUT_IF_OP: return kConditionGrayOut;
    case EFI_IFR_INCONSISTENT_IF_OP: return kConditionInconsistent;
    case EFI_IFR_NO_SUBMIT_IF_OP: return kConditionNoSubmit;
    default: return kConditionNone;
  }
}

ControlCondition AccessLevelCondition(UINT32 level) {
  if (gPasswordAccessLevel != 1) return kConditionNone;
  if (level == 2) return kConditionGrayOut;
  if (level == 3) return kConditionSuppress;
  return kConditionNone;
}

// Whether a condition opcode's expression holds for the control.
bool Holds(const ControlInfo* control, const UINT8* opener, const UINT8* end) {
  ControlInfo probe = *control;
  probe.Condition = opener;
  ExpressionValue v{};
  EFI_STATUS status = EvaluateExpression(&probe, &v, nullptr, end);
  bool holds = !EFI_ERROR(status) && IsTrue(v);
  ReleaseExpressionValue(&v);
  return holds;
}

// An open scope of the walk: a condition opcode, or another scope the
// question lies in (kind 0).
struct OpenScope {
  const UINT8* opener;
  UINT8 kind;  // what the scope gives when its expression holds
};

// The opcodes of a question's scope, for each of which `visit` is called.
template <class Visit>
void ForEachInQuestionScope(const ControlInfo* control, Visit visit) {
  if (!control || !control->Question) return;
  const UINT8* end = IfrBoundOf(control->Question);
  if (!end) return;
  IfrScopeWalk walk(control->Question, end);
  IfrOp op;
  walk.Next(&op);  // the question itself
  while (walk.Next(&op))
    if (!visit(op)) return;
}

// READ expressions set what a form-map question shows (not a user's change).
void RunReadExpressions(const ControlInfo* control) {
  ForEachInQuestionScope(control, [&](const IfrOp& op) {
    if (op.opcode != EFI_IFR_READ_OP) return true;
    ExpressionValue v{};
    EvaluateQuestionExpression(op.at, control, &v);
    if (v.Type != kExprUndefined) {
      UINT8 bytes[256];
      UINTN width = QuestionStorageWidth(control);
      if (width && width <= sizeof bytes && ExpressionToStorage(v, control->HiiHandle, bytes, width))
        StoreQuestionBytes(control, bytes, width);
    }
    ReleaseExpressionValue(&v);
    return true;
  });
}

EFI_STATUS ShowCheckError(const ControlInfo* check, UINT16 titleId, const CHAR16* titleFallback) {
  BootUiProtocol* ui = nullptr;
  if (EFI_ERROR(LocateProtocolAs(kBootUiProtocolGuid, &ui)) || !ui->ShowMessageBox) return EFI_NOT_FOUND;
  fw::PoolPtr<CHAR16> title(EngineText(titleId, titleFallback));
  UINT16 errorId = IfrU16(check->Condition, 2);
  fw::PoolPtr<CHAR16> message(errorId != 0xFFFF ? GetEngineHiiString(check->HiiHandle, errorId) : nullptr);
  UINT8 selection = 0;
  return ui->ShowMessageBox(title.Get(), message ? message.Get() : u"", 1, &selection);
}

// The first check of the given kind holding on the page; null when none.
const ControlInfo* HoldingCheck(const PageInfo* page, UINT16 kind, ControlCondition condition) {
  const UINT32* offsets = PageControlOffsets(page);
  for (UINT32 k = 0; k < page->ControlCount; ++k) {
    const ControlInfo* c = ControlAt(offsets[k]);
    if (c && KindOf(*c) == kind && c->Condition && CheckControlCondition(c) == condition) return c;
  }
  return nullptr;
}

}  // namespace

ControlCondition CheckControlCondition(const ControlInfo* control) {
  if (!control) return kConditionNone;
  if (control->Flags & kControlMapExpressions) RunReadExpressions(control);
  UINT32 level = (control->Flags & kControlAccessLevel) >> 1;
  if (level) return AccessLevelCondition(level);
  if (!control->Condition) return kConditionNone;
  return CheckConditionAt(control, control->Condition, control->Question);
}

ControlCondition CheckConditionAt(const ControlInfo* control, const UINT8* condition, const UINT8* question) {
  if (!control || !condition) return kConditionNone;
  const UINT8* end = IfrBoundOf(condition);
  if (!end || (question && (question <= condition || question >= end))) return kConditionNone;

  // Walk from the condition to the question, keeping the scopes open
  // around it. A condition's expression is evaluated only when the scope
  // is still open at the question and its value decides the result.
  OpenScope open[kIfrMaxDepth + 1];
  UINT32 depth = 0;
  IfrCursor cursor(condition, end);
  IfrOp op;
  while (cursor.Peek(&op) && !(question && op.at >= question)) {
    cursor.Next(&op);
    if (op.opcode == EFI_IFR_END_OP) {
      if (!depth || --depth == 0) break;  // the outermost scope closed first
      continue;
    }
    UINT8 kind = KindIfHeld(op.opcode);
    if (kind) {
      if (op.scope && depth <= kIfrMaxDepth) open[depth++] = {op.at, kind};
      // A check ends the walk.
      if (kind == kConditionInconsistent || kind == kConditionNoSubmit) break;
      continue;
    }
    if (!op.scope) continue;
    if (op.opcode != EFI_IFR_FORM_OP && op.opcode != EFI_IFR_FORM_MAP_OP) {
      // Any other scope is passed over whole, unless the question lies in it.
      IfrCursor probe = cursor;
      if (!probe.SkipScope(op)) break;
      if (!question || probe.Position() <= question) {
        cursor = probe;
        cursor.Next(&op);  // its END
        continue;
      }
    }
    if (depth <= kIfrMaxDepth) open[depth++] = {op.at, kConditionNone};
  }

  // The open scopes from the innermost out: a suppress result stays, a
  // gray-out one gives way only to a non-zero value, any other result takes
  // the scope's value.
  ControlCondition result = kConditionNone;
  for (UINT32 i = depth; i-- > 0;) {
    if (result == kConditionSuppress) break;
    UINT8 value = open[i].kind && Holds(control, open[i].opener, end) ? open[i].kind : UINT8(kConditionNone);
    if (result == kConditionGrayOut && !value) continue;
    result = static_cast<ControlCondition>(value);
  }
  return result;
}

EFI_STATUS RefreshPageConditions(UINT16 pageIndex, UINT8* conditions, UINTN count, UINTN* changed) {
  if (changed) *changed = 0;
  PageInfo* page = nullptr;
  if (!conditions || EFI_ERROR(GetPageInfo(pageIndex, &page))) return EFI_INVALID_PARAMETER;
  const UINT32* offsets = PageControlOffsets(page);
  UINTN n = fw::Min<UINTN>(count, page->ControlCount);
  for (UINTN k = 0; k < n; ++k) {
    UINT8 c = CheckControlCondition(ControlAt(offsets[k]));
    if (c != conditions[k] && changed) ++*changed;
    conditions[k] = c;
  }
  return EFI_SUCCESS;
}

BOOLEAN CheckInconsistentIf(UINT16 pageIndex) {
  PageInfo* page = nullptr;
  if (EFI_ERROR(GetPageInfo(pageIndex, &page)) || !page->HiiHandle) return FALSE;
  const ControlInfo* check = HoldingCheck(page, kControlInconsistentIf, kConditionInconsistent);
  if (!check) return FALSE;
  ShowCheckError(check, kInconsistencyErrorString, u"Inconsistency error");
  return TRUE;
}

BOOLEAN CheckNoSubmit() {
  SetupTables& t = EngineTables();
  if (!t.pageList) return FALSE;
  UINT32 pages = fw::LoadUnaligned<UINT32>(t.pageList);
  for (UINT32 i = 0; i < pages; ++i) {
    PageInfo* page = nullptr;
    if (EFI_ERROR(GetPageInfo(i, &page)) || !page->HiiHandle) continue;
    const ControlInfo* check = HoldingCheck(page, kControlNoSubmitIf, kConditionNoSubmit);
    if (!check) continue;
    // A value the driver refuses is not saved, also when no box can say so.
    ShowCheckError(check, kSubmitErrorString, u"Submit error");
    return TRUE;
  }
  return FALSE;
}

UINTN EvaluateControlDefault(const ControlInfo* control, UINT8* value, UINTN size) {
  if (!control || !value || !size) return 0;
  const UINT8* valueOp = nullptr;
  bool inDefault = false;
  UINT32 defaultDepth = 0;
  ForEachInQuestionScope(control, [&](const IfrOp& op) {
    if (op.opcode == EFI_IFR_DEFAULT_OP && op.scope && !inDefault) {
      inDefault = true;
      defaultDepth = op.depth;
      return true;
    }
    if (inDefault && op.opcode == EFI_IFR_VALUE_OP && op.depth == defaultDepth + 1) {
      valueOp = op.at;
      return false;
    }
    if (inDefault && op.opcode == EFI_IFR_END_OP && op.depth == defaultDepth + 1) inDefault = false;
    return true;
  });
  if (!valueOp) return 0;
  ControlInfo probe = *control;
  probe.Condition = valueOp;
  ExpressionValue v{};
  EFI_STATUS status = EvaluateExpression(&probe, &v, nullptr);
  UINTN width = fw::Min<UINTN>(GetControlValueWidth(control), size);
  bool ok = !EFI_ERROR(status) && width && ExpressionToStorage(v, control->HiiHandle, value, width);
  ReleaseExpressionValue(&v);
  return ok ? width : 0;
}

void RunWriteExpressions(const ControlInfo* control) {
  if (!control || !(control->Flags & kControlMapExpressions)) return;
  ForEachInQuestionScope(control, [&](const IfrOp& op) {
    if (op.opcode != EFI_IFR_WRITE_OP) return true;
    ExpressionValue v{};
    EvaluateQuestionExpression(op.at, control, &v);
    ReleaseExpressionValue(&v);
    return true;
  });
}

bool ExpressionToStorage(const ExpressionValue& value, EFI_HII_HANDLE handle, UINT8* out, UINTN width) {
  if (!out || !width) return false;
  fw::MemZero(out, width);
  if (value.Type <= kExprDate) {
    UINT64 n = ExpressionNumber(value);
    fw::MemCopy(out, &n, fw::Min<UINTN>(width, sizeof n));
    return true;
  }
  if (value.Type != kExprString) return false;
  UINTN mark = ExprTextMark();
  const CHAR16* text = nullptr;
  bool ok = !EFI_ERROR(ExpressionText(value, handle, &text));
  if (ok) fw::MemCopy(out, text, fw::Min<UINTN>(width, EngineStrLen(text) * sizeof(CHAR16)));
  ExprReleaseTexts(mark);
  return ok;
}

}  // namespace engine
