#include "engine/forms/ifr_access.h"

#include "base/memory.h"
#include "base/pool.h"
#include "engine/core/glyphs.h"
#include "engine/core/languages.h"
#include "engine/core/strings.h"
#include "engine/core/util_string.h"
#include "engine/forms/conditions.h"
#include "engine/forms/ifr_cursor.h"
#include "engine/forms/ifr_parser.h"
#include "uefi/fwsetup/forms.h"

namespace engine {

namespace {

constexpr UINTN kColumnWidth = 19;

bool IsQuestionOp(UINT8 opcode) {
  switch (opcode) {
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_CHECKBOX_OP:
    case EFI_IFR_NUMERIC_OP:
    case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_ACTION_OP:
    case EFI_IFR_RESET_BUTTON_OP:
    case EFI_IFR_REF_OP:
    case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP:
    case EFI_IFR_STRING_OP:
    case EFI_IFR_ORDERED_LIST_OP: return true;
    default: return false;
  }
}

// A NUMERIC's bound: field n (0 minimum, 1 maximum, 2 step) of its size.
UINT64 NumericField(const UINT8* op, UINTN n) {
  UINT8 size = IfrU8(op, 13) & EFI_IFR_NUMERIC_SIZE;
  UINTN width = UINTN(1) << size;
  UINTN at = 14 + n * width;
  switch (size) {
    case 0: return IfrU8(op, at);
    case 1: return IfrU16(op, at);
    case 2: return IfrU32(op, at);
    default: return IfrU64(op, at);
  }
}

// An option's value by its type, widened to 64 bits.
UINT64 OptionValue(const UINT8* option) {
  switch (IfrU8(option, 5)) {
    case EFI_IFR_TYPE_NUM_SIZE_16: return IfrU16(option, 6);
    case EFI_IFR_TYPE_NUM_SIZE_32: return IfrU32(option, 6);
    case EFI_IFR_TYPE_NUM_SIZE_64: return IfrU64(option, 6);
    default: return IfrU8(option, 6);
  }
}

// Grows a pair of option arrays by `step` entries.
bool GrowOptions(UINT16** strings, UINT64** values, UINTN count, UINTN* capacity, UINTN step) {
  UINTN fresh = *capacity + step;
  auto* s = static_cast<UINT16*>(fw::PoolAllocZero(fresh * sizeof(UINT16)));
  auto* v = static_cast<UINT64*>(fw::PoolAllocZero(fresh * sizeof(UINT64)));
  if (!s || !v) {
    fw::PoolFree(s);
    fw::PoolFree(v);
    return false;
  }
  if (*strings) fw::MemCopy(s, *strings, count * sizeof(UINT16));
  if (*values) fw::MemCopy(v, *values, count * sizeof(UINT64));
  fw::PoolFree(*strings);
  fw::PoolFree(*values);
  *strings = s;
  *values = v;
  *capacity = fresh;
  return true;
}

// Visits the ONE_OF_OPTIONs of a control's scope that no SUPPRESS_IF of
// that scope suppresses, in order, until visit returns false.
template <class Visit>
EFI_STATUS ForEachOption(const ControlInfo* control, Visit visit) {
  const UINT8* end = IfrBoundOf(control->Question);
  if (!end) return EFI_NOT_FOUND;
  IfrScopeWalk walk(control->Question, end);
  IfrOp op;
  const UINT8* suppress = nullptr;
  UINT32 suppressDepth = 0;
  while (walk.Next(&op)) {
    UINT32 depth = walk.RelativeDepth(op);
    if (op.opcode == EFI_IFR_END_OP) {
      // The END that closes the tracked SUPPRESS_IF.
      if (suppress && depth == suppressDepth + 1) suppress = nullptr;
      continue;
    }
    if (op.opcode == EFI_IFR_SUPPRESS_IF_OP && !suppress && op.scope) {
      suppress = op.at;
      suppressDepth = depth;
      continue;
    }
    if (op.opcode != EFI_IFR_ONE_OF_OPTION_OP) continue;
    if (suppress && CheckConditionAt(control, suppress, op.at) == kConditionSuppress) continue;
    if (!visit(op.at)) break;
  }
  return walk.Error();
}

}  // namespace

UINT16 GetQuestionPromptId(const UINT8* op) {
  if (!op || !IsQuestionOp(op[0])) return 0;
  return IfrU16(op, 2);
}

UINT16 GetQuestionHelpId(const UINT8* op) {
  if (!op || (!IsQuestionOp(op[0]) && op[0] != EFI_IFR_TEXT_OP)) return 0;
  return IfrU16(op, 4);
}

UINT16 GetFormTitleId(const UINT8* op) {
  if (!op) return 0;
  switch (op[0]) {
    case EFI_IFR_FORM_OP: return IfrU16(op, 4);
    case EFI_IFR_SUBTITLE_OP: return IfrU16(op, 2);
    case EFI_IFR_FORM_SET_OP: return IfrU16(op, 18);
    default: return 0;
  }
}

UINT64 GetQuestionMinimum(const UINT8* op) {
  if (!op) return 0;
  switch (op[0]) {
    case EFI_IFR_NUMERIC_OP: return NumericField(op, 0);
    case EFI_IFR_PASSWORD_OP: return IfrU16(op, 13);
    case EFI_IFR_STRING_OP: return IfrU8(op, 13);
    default: return 0;
  }
}

UINT64 GetQuestionMaximum(const UINT8* op) {
  if (!op) return 0;
  switch (op[0]) {
    case EFI_IFR_NUMERIC_OP: return NumericField(op, 1);
    case EFI_IFR_PASSWORD_OP: return IfrU16(op, 15);
    case EFI_IFR_STRING_OP: return IfrU8(op, 14);
    default: return 0;
  }
}

UINT64 GetQuestionStep(const UINT8* op) {
  if (!op || op[0] != EFI_IFR_NUMERIC_OP) return 0;
  return NumericField(op, 2);
}

UINTN GetQuestionStorageWidth(const UINT8* op) {
  if (!op) return 0;
  switch (op[0]) {
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_NUMERIC_OP: return UINTN(1) << (IfrU8(op, 13) & EFI_IFR_NUMERIC_SIZE);
    case EFI_IFR_CHECKBOX_OP: return 1;
    case EFI_IFR_PASSWORD_OP: return UINTN(IfrU16(op, 15)) * 2;
    case EFI_IFR_STRING_OP: return UINTN(IfrU8(op, 14)) * 2;
    case EFI_IFR_DATE_OP: return 4;
    case EFI_IFR_TIME_OP: return 3;
    default: return 0;
  }
}

UINTN GetQuestionVarOffset(const ControlInfo* control) {
  if (!control || !control->Question || !IsQuestionOp(control->Question[0])) return 0;
  const VariableInfo* v = FormsVariableAt(control->VariableIndex);
  if (v && (v->Flags & kVariableNameValue)) return 0;
  return IfrU16(control->Question, 10);
}

UINTN GetOrderedListStorageWidth(const ControlInfo* control) {
  if (!control || !control->Question || control->Question[0] != EFI_IFR_ORDERED_LIST_OP) return 0;
  UINT8 type = 0, width = 1;
  GetOrderedListOptionType(control, &type, &width);
  return UINTN(width) * IfrU8(control->Question, 13);
}

EFI_STATUS GetControlOptions(const ControlInfo* control, EFI_HII_HANDLE* handle, UINT16** strings, UINT64** values,
                             UINTN* count, UINT8* interactive, UINT16* questionId) {
  if (!control || !strings || !count) return EFI_INVALID_PARAMETER;
  const UINT8* q = control->Question;
  bool checkbox = q && q[0] == EFI_IFR_CHECKBOX_OP;
  if (handle) *handle = checkbox ? OwnStrings() : control->HiiHandle;
  if (q && (IfrU8(q, 12) & EFI_IFR_FLAG_CALLBACK)) {
    if (interactive) *interactive = 1;
    if (questionId) *questionId = IfrU16(q, 6);
  }
  fw::PoolFreeAndNull(*strings);
  UINT64* ownValues = nullptr;
  UINT64** valueArray = values ? values : &ownValues;
  fw::PoolFreeAndNull(*valueArray);
  *count = 0;
  UINTN capacity = 0;
  if (!GrowOptions(strings, valueArray, 0, &capacity, checkbox ? 2 : 10)) return EFI_OUT_OF_RESOURCES;
  EFI_STATUS status = EFI_SUCCESS;
  if (checkbox) {
    (*strings)[0] = 6;  // "Disabled"
    (*strings)[1] = 5;  // "Enabled"
    (*valueArray)[0] = 0;
    (*valueArray)[1] = 1;
    *count = 2;
  } else if (q) {
    status = CollectOneOfOptions(control, strings, valueArray, count, &capacity);
  }
  fw::PoolFree(ownValues);
  return status == EFI_OUT_OF_RESOURCES ? status : EFI_SUCCESS;
}

EFI_STATUS CollectOneOfOptions(const ControlInfo* control, UINT16** strings, UINT64** values, UINTN* count,
                               UINTN* capacity) {
  if (!control || !control->Question || !strings || !values || !count || !capacity) return EFI_INVALID_PARAMETER;
  bool full = false;
  EFI_STATUS status = ForEachOption(control, [&](const UINT8* option) {
    if (*count >= *capacity && !GrowOptions(strings, values, *count, capacity, 10)) {
      full = true;
      return false;
    }
    (*strings)[*count] = IfrU16(option, 2);
    (*values)[*count] = OptionValue(option);
    ++*count;
    return true;
  });
  return full ? EFI_OUT_OF_RESOURCES : status;
}

EFI_STATUS GetOrderedListOptionType(const ControlInfo* control, UINT8* type, UINT8* width) {
  if (!control || !control->Question || !type || !width) return EFI_INVALID_PARAMETER;
  bool found = false;
  ForEachOption(control, [&](const UINT8* option) {
    switch (IfrU8(option, 5)) {
      case EFI_IFR_TYPE_NUM_SIZE_16: *type = 1, *width = 2; break;
      case EFI_IFR_TYPE_NUM_SIZE_32: *type = 2, *width = 4; break;
      case EFI_IFR_TYPE_NUM_SIZE_64: *type = 3, *width = 8; break;
      default: *type = 0, *width = 1; break;
    }
    found = true;
    return false;
  });
  return found ? EFI_SUCCESS : EFI_NOT_FOUND;
}

UINT16 GetSuppressIfValue(const UINT8* start, const UINT8* position) {
  constexpr UINT16 kNone = 0xFFFF;
  if (!start || !position || start[0] != EFI_IFR_SUPPRESS_IF_OP) return kNone;
  const UINT8* end = IfrBoundOf(start);
  if (!end) return kNone;
  // The SUPPRESS_IFs open at the position, innermost last.
  const UINT8* open[kIfrMaxDepth] = {};
  UINT32 openDepth[kIfrMaxDepth] = {};
  UINT32 openCount = 0;
  IfrScopeWalk walk(start, end);
  IfrOp op;
  bool reached = false;
  while (walk.Next(&op)) {
    if (op.at == position) {
      reached = true;
      break;
    }
    UINT32 depth = walk.RelativeDepth(op);
    if (op.opcode == EFI_IFR_END_OP) {
      if (openCount && openDepth[openCount - 1] + 1 == depth) --openCount;
    } else if (op.opcode == EFI_IFR_SUPPRESS_IF_OP && op.scope && openCount < kIfrMaxDepth) {
      open[openCount] = op.at;
      openDepth[openCount] = depth;
      ++openCount;
    }
  }
  if (!reached || !openCount) return kNone;
  IfrScopeWalk inner(open[openCount - 1], end);
  while (inner.Next(&op))
    if (op.opcode == EFI_IFR_EQ_ID_VAL_OP) return IfrU16(op.at, 4);
  return kNone;
}

UINT16 GetCheckboxKind(const ControlInfo* control) {
  if (!control || !control->Question || control->Question[0] != EFI_IFR_CHECKBOX_OP) return kControlCheckbox;
  const UINT8* end = IfrBoundOf(control->Question);
  if (!end) return kControlCheckbox;
  IfrScopeWalk walk(control->Question, end);
  IfrOp op;
  while (walk.Next(&op)) {
    EFI_GUID guid;
    if (op.opcode == EFI_IFR_GUID_OP && IfrGuid(op.at, 2, &guid) && GuidEqual(guid, kCheckboxKindGuid))
      return kControlCheckboxGuid;
  }
  return kControlCheckbox;
}

UINTN GetStringColumns(EFI_HII_HANDLE handle, UINT16 id) {
  if (id == 0xFFFF) return 0;
  CHAR16* text = GetEngineHiiString(handle, id);
  if (!text) return 0;
  UINTN columns = GetStringWidth(text) / kColumnWidth;
  fw::PoolFree(text);
  return columns;
}

UINTN GetMultiLineStringColumns(EFI_HII_HANDLE handle, UINT16 id) {
  if (id == 0xFFFF) return 0;
  CHAR16* text = GetEngineHiiString(handle, id);
  if (!text) return 0;
  UINTN widest = 0;
  CHAR16* line = text;
  for (CHAR16* p = text;; ++p) {
    bool lineEnd = p[0] == u'\r' && p[1] == u'\n';
    if (!lineEnd && *p) continue;
    CHAR16 saved = *p;
    *p = 0;
    UINTN columns = GetStringWidth(line) / kColumnWidth;
    if (columns > widest) widest = columns;
    *p = saved;
    if (!saved) break;
    ++p;  // the LF
    line = p + 1;
  }
  fw::PoolFree(text);
  return widest;
}

UINT16 SetStringAllLanguages(EFI_HII_HANDLE handle, UINT16 id, const CHAR16* text) {
  UINTN count = 0;
  const LanguageInfo* languages = EngineLanguages(&count);
  for (UINTN i = 0; languages && i < count; ++i) {
    UINT16 result = SetHiiStringForLanguage(handle, id, languages[i].Code, text);
    if (result != 0xFFFF) id = result;
  }
  return id;
}

CHAR16* GetPackageString(EFI_HII_HANDLE handle, UINT16 id) {
  if (!id || EFI_ERROR(LocateHiiProtocols()) || !gHiiString) return nullptr;
  if (handle == OwnStrings()) handle = EngineHiiHandle();
  // The package's first language, for a package without English (a list
  // longer than the buffer still gives its first entry).
  CHAR8 languages[256] = {};
  UINTN size = sizeof languages - 1;
  CHAR8 first[40] = "en-US";
  EFI_STATUS listed = gHiiString->GetLanguages(gHiiString, handle, languages, &size);
  if (!EFI_ERROR(listed)) {
    UINTN n = 0;
    while (n + 1 < sizeof first && languages[n] && languages[n] != ';') ++n;
    if (n) {
      fw::MemCopy(first, languages, n);
      first[n] = 0;
    }
  }
  const CHAR8* tries[2] = {"en-US", first};
  for (const CHAR8* language : tries) {
    UINTN bytes = 0;
    CHAR16 probe = 0;
    EFI_STATUS status = gHiiString->GetString(gHiiString, language, handle, id, &probe, &bytes, nullptr);
    if (status != EFI_BUFFER_TOO_SMALL) continue;
    auto* text = static_cast<CHAR16*>(fw::PoolAllocZero(bytes + sizeof(CHAR16)));
    if (!text) return nullptr;
    if (!EFI_ERROR(gHiiString->GetString(gHiiString, language, handle, id, text, &bytes, nullptr))) return text;
    fw::PoolFree(text);
  }
  return nullptr;
}

const UINT8* IfrBoundOf(const UINT8* op) {
  if (!op) return nullptr;
  if (const UINT8* end = ParseBoundOf(op)) return end;
  const SetupTableState& s = TableState();
  for (UINT32 i = 0; s.items && i < s.itemCount; ++i) {
    const FormSetItem& item = s.items[i];
    if (item.Package && op >= item.Package && op < item.Package + item.Size) return item.Package + item.Size;
  }
  if (s.builtinRefOpcodes && op >= s.builtinRefOpcodes && op < s.builtinRefOpcodes + 9 * 15)
    return s.builtinRefOpcodes + 9 * 15;
  return CloneBoundOf(op);
}

VariableInfo* FormsVariableAt(UINTN index) {
  if (TableState().variableOffsets.data) return BuildVariableAt(index);
  return VariableAt(index);
}

}  // namespace engine
