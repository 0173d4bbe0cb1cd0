/*
 * Moves control values between their storage and the working cache, and answers questions about
 * the IFR conditions around a control. A refresh fetches the stored bytes from NVRAM or through
 * configuration routing, compares them with the cache and then either writes the cache or calls
 * the owning driver back. Dates and times branch on two flag bits of their opcode, to the
 * question's bytes or to the runtime services. The condition functions walk the opcodes from a
 * control's condition scope up to its question and map the tested question id to a variable index.
 * Calls into other drivers run inside a DriverCallScope. The one state kept here is the registered
 * encoded-password question.
 */
#include "engine/forms/control_values.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "base/utility.h"
#include "engine/core/strings.h"
#include "engine/core/util_services.h"
#include "engine/core/util_string.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/build_tables.h"
#include "engine/forms/callbacks.h"
#include "engine/forms/config_routing.h"
#include "engine/forms/ifr_access.h"
#include "engine/forms/ifr_cursor.h"
#include "engine/forms/question_storage.h"
#include "uefi/protocols/hii_config.h"
#include "uefi/protocols/hii_ifr.h"

namespace engine {

namespace {

// The board's one question with an encoded password besides the engine's.
EFI_HII_HANDLE gEncodedHandle;
// Has meaning only while gEncodedHandle is not null; the two are set together.
UINT16 gEncodedQuestion;

// The kinds RefreshControlValue accepts. A text control is not among them, although
// GetControlValueWidth gives it a width of 2.
bool IsValueKind(UINT16 kind) {
  switch (kind) {
    case kControlOneOf:
    case kControlCheckbox:
    case kControlCheckboxGuid:
    case kControlNumeric:
    case kControlPassword:
    case kControlOrderedList:
    case kControlString:
    case kControlDate:
    case kControlTime: return true;
    default: return false;
  }
}

// Decides, together with IsSecretIndex, whether a refresh releases its buffers with
// PoolFreeSecure.
bool IsSecretKind(UINT16 kind) { return kind == kControlPassword; }

// The flags byte follows the 2-byte opcode header and the 11-byte question header, hence offset
// 13. A flags byte of 0x21 masks to 0x20, the wake-up timer.
UINT8 DateTimeStorage(const ControlInfo* control) {
  return control && control->Question ? IfrU8(control->Question, 13) & kDateTimeStorageMask : kDateTimeClock;
}

// Needs a control with IFR. Its callers get here only after DateTimeStorage returned
// kDateTimeInVariable, which it cannot do for a control without IFR.
bool IsDate(const ControlInfo* control) { return control->Question && control->Question[0] == EFI_IFR_DATE_OP; }

// The stored bytes [offset, offset + width) of a variable in a new pool
// buffer of width bytes; null when they cannot be read.
UINT8* ReadStoredRange(UINT32 index, UINTN offset, UINTN width) {
  const VariableInfo* v = FormsVariableAt(index);
  UINTN end = 0;
  // Offset and width are added with an overflow check, since a wrapped end would pass both range
  // tests below.
  if (!v || !fw::CheckedAdd(offset, width, &end)) return nullptr;
  if (!IsNvramVariable(index, *v)) {
    if (end > v->Size) return nullptr;
    UINT8* value = nullptr;
    return EFI_ERROR(ExtractVariableConfig(*v, offset, width, &value)) ? nullptr : value;
  }
  // NVRAM is read as a whole variable, and its actual size, not the size in the variable list,
  // bounds the range.
  UINTN size = 0;
  auto* whole = static_cast<UINT8*>(GetVariableAlloc(v->Name, &v->Guid, nullptr, &size));
  if (!whole) return nullptr;
  // A variable that is too short leaves out null: offset 4 with width 2 needs 6 stored bytes. The
  // copy is skipped then, but the whole buffer is still released.
  UINT8* out = size >= end ? static_cast<UINT8*>(fw::PoolAlloc(width)) : nullptr;
  if (out) fw::MemCopy(out, whole + offset, width);
  // The buffer holds the entire variable, which may include secrets outside the range asked for,
  // so it goes through the secure free whatever the control's kind.
  fw::PoolFreeSecure(whole, size);
  return out;
}

// The EQ_ID_VAL or EQ_ID_VAL_LIST a SUPPRESS_IF or GRAY_OUT_IF begins
// with (after at most one NOT); null otherwise.
const UINT8* LeadingEquality(const UINT8* condition) {
  if (!condition || (condition[0] != EFI_IFR_SUPPRESS_IF_OP && condition[0] != EFI_IFR_GRAY_OUT_IF_OP)) return nullptr;
  const UINT8* end = IfrBoundOf(condition);
  IfrCursor cursor(condition, end);
  IfrOp op;
  // The first Next yields the condition opener itself, the second the first opcode inside its
  // scope.
  if (!cursor.Next(&op) || !cursor.Next(&op)) return nullptr;
  if (op.opcode == EFI_IFR_NOT_OP && !cursor.Next(&op)) return nullptr;
  return op.opcode == EFI_IFR_EQ_ID_VAL_OP || op.opcode == EFI_IFR_EQ_ID_VAL_LIST_OP ? op.at : nullptr;
}

// Returns 0 both for no match and for a question bound to variable 0, so the caller must look at
// *found. It is only ever set to true here and has to start out false.
UINT32 VariableOfQuestion(const PageInfo* page, UINT16 questionId, bool* found) {
  const UINT32* offsets = PageControlOffsets(page);
  for (UINT32 k = 0; k < page->ControlCount; ++k) {
    const ControlInfo* c = ControlAt(offsets[k]);
    if (c && c->Question && IsQuestionOpcode(c->Question[0]) && c->QuestionId == questionId) {
      *found = true;
      return c->VariableIndex;
    }
  }
  return 0;
}

// Matches on the GUID alone; the variable's name plays no part.
const SpecialGuidInfo* SpecialFor(UINT32 variableIndex) {
  const VariableInfo* v = FormsVariableAt(variableIndex);
  if (!v) return nullptr;
  UINT32 n = SpecialGuidCount();
  for (UINT32 i = 0; i < n; ++i) {
    const SpecialGuidInfo* s = SpecialGuidAt(i);
    if (s && GuidEqual(s->Guid, v->Guid)) return s;
  }
  return nullptr;
}

// The test position of one condition scope: the first equality inside a
// SUPPRESS_IF or GRAY_OUT_IF (null when its scope closes first), or the
// opener itself for other scopes.
const UINT8* TestOf(const UINT8* condition, const UINT8* end) {
  // Returning the opener, not null, for the other scopes matters to FindSpecialCondition: null
  // ends its search, while the opener lets it go on to the next scope.
  if (condition[0] != EFI_IFR_SUPPRESS_IF_OP && condition[0] != EFI_IFR_GRAY_OUT_IF_OP) return condition;
  IfrScopeWalk walk(condition, end);
  IfrOp op;
  while (walk.Next(&op))
    if (op.opcode == EFI_IFR_EQ_ID_VAL_OP || op.opcode == EFI_IFR_EQ_ID_VAL_LIST_OP) return op.at;
  return nullptr;
}

bool IsConditionOpener(UINT8 opcode) {
  switch (opcode) {
    case EFI_IFR_SUPPRESS_IF_OP:
    case EFI_IFR_GRAY_OUT_IF_OP:
    case EFI_IFR_DISABLE_IF_OP:
    case EFI_IFR_NO_SUBMIT_IF_OP:
    case EFI_IFR_INCONSISTENT_IF_OP: return true;
    default: return false;
  }
}

// The next condition opener after `from` and before the question; null
// when none.
const UINT8* NextCondition(const UINT8* from, const UINT8* question, const UINT8* end) {
  IfrCursor cursor(from, end);
  IfrOp op;
  // Steps over the opcode at `from`, so that the search does not find the same scope again.
  if (!cursor.Next(&op)) return nullptr;
  // A cursor that starts inside a scope knows no depth: only ENDs past the
  // opener's own are refused, which ends the search.
  while (cursor.Next(&op) && op.at < question)
    if (IsConditionOpener(op.opcode)) return op.at;
  return nullptr;
}

}  // namespace

bool IsNvramVariable(UINTN index, const VariableInfo& info) { return UsesNvramStorage(index, info); }

UINT16 GetControlValueWidth(const ControlInfo* control) {
  if (!control) return 0;
  switch (KindOf(*control)) {
    case kControlText: return 2;
    case kControlDate: return 4;
    case kControlTime: return 3;
    case kControlOneOf:
    case kControlCheckbox:
    case kControlCheckboxGuid:
    case kControlNumeric:
    case kControlPassword:
    case kControlString:
    case kControlOrderedList: return static_cast<UINT16>(QuestionStorageWidth(control));
    default: return 0;
  }
}

EFI_STATUS RefreshControlValue(const ControlInfo* control) {
  if (!control || !control->Question || !IsValueKind(KindOf(*control))) return EFI_UNSUPPORTED;
  UINT16 kind = KindOf(*control);
  // Clock and wake-up values have no bytes in a variable, so there is nothing to compare with the
  // cache.
  if ((kind == kControlDate || kind == kControlTime) && DateTimeStorage(control) != kDateTimeInVariable)
    return EFI_SUCCESS;
  UINTN offset = GetQuestionVarOffset(control);
  UINTN width = QuestionStorageWidth(control);
  if (!width) return EFI_UNSUPPORTED;
  UINT8* stored = ReadStoredRange(control->VariableIndex, offset, width);
  if (!stored) return EFI_SUCCESS;  // no value: nothing changes
  EFI_STATUS status = EFI_SUCCESS;
  // Holds the cached bytes for the comparison; stored must be released on the failure path too, so
  // the status is set and control runs on to the shared cleanup.
  auto* working = static_cast<UINT8*>(fw::PoolAllocZero(width));
  if (!working) {
    status = EFI_OUT_OF_RESOURCES;
  } else if (!EFI_ERROR(ReadVariableValue(control->VariableIndex, offset, width, working, FALSE)) &&
             fw::MemCompare(working, stored, width) == 0) {
    // Action 2 is RETRIEVE. It is sent only when cache and storage agree, and its status becomes
    // the result.
    if (control->Flags & kControlInteractive) status = InvokeControlCallback(control, control->QuestionId, 2);
  } else {
    // Reached when the bytes differ and also when the cached value could not be read; in both
    // cases the stored bytes go into the cache.
    status = AccessVariableCache(kCacheWrite, &gVariableCache, control->VariableIndex, offset, width, stored);
  }
  if (IsSecretKind(kind) || IsSecretIndex(control->VariableIndex)) {
    fw::PoolFreeSecure(stored, width);
    if (working) fw::PoolFreeSecure(working, width);
  } else {
    fw::PoolFree(stored);
    fw::PoolFree(working);
  }
  return status;
}

EFI_STATUS ReadDateTimeValue(const ControlInfo* control, EFI_TIME* time) {
  if (!time) return EFI_INVALID_PARAMETER;
  EFI_RUNTIME_SERVICES* rt = fw::gRuntimeServices;
  UINT8 storage = DateTimeStorage(control);
  // The clock and the wake-up timer fill the whole EFI_TIME, whereas the variable branches below
  // set just the date fields or just the time fields and leave the others to the caller.
  if (storage == kDateTimeClock) return rt ? rt->GetTime(time, nullptr) : EFI_NOT_READY;
  if (storage == kDateTimeWakeup) {
    BOOLEAN enabled = FALSE, pending = FALSE;
    return rt ? rt->GetWakeupTime(&enabled, &pending, time) : EFI_NOT_READY;
  }
  if (storage != kDateTimeInVariable) return EFI_UNSUPPORTED;
  UINT8 bytes[4] = {};
  if (IsDate(control)) {
    EFI_STATUS status = ReadQuestionBytes(control, bytes, 4);
    if (EFI_ERROR(status)) return status;  // the caller's record stays
    // The year is stored low byte first: the bytes E8 07 give 0x07E8, which is 2024.
    time->Year = static_cast<UINT16>(bytes[0] | bytes[1] << 8);
    time->Month = bytes[2];
    time->Day = bytes[3];
    return EFI_SUCCESS;
  }
  EFI_STATUS status = ReadQuestionBytes(control, bytes, 3);
  // Unlike a date, a time that cannot be read sets the three fields to 0, and the error is still
  // returned.
  if (EFI_ERROR(status)) bytes[0] = bytes[1] = bytes[2] = 0;
  time->Hour = bytes[0];
  time->Minute = bytes[1];
  time->Second = bytes[2];
  return status;
}

EFI_STATUS WriteDateTimeValue(const ControlInfo* control, const EFI_TIME& time) {
  EFI_RUNTIME_SERVICES* rt = fw::gRuntimeServices;
  UINT8 storage = DateTimeStorage(control);
  // The runtime services take a pointer to a non-const record, so they get a copy.
  EFI_TIME t = time;
  // The complete record is handed over even when the control shows only a date or only a time, so
  // the caller must fill in the other fields as well.
  if (storage == kDateTimeClock) return rt ? rt->SetTime(&t) : EFI_NOT_READY;
  if (storage == kDateTimeWakeup) return rt ? rt->SetWakeupTime(TRUE, &t) : EFI_NOT_READY;
  if (storage != kDateTimeInVariable) return EFI_UNSUPPORTED;
  EFI_TIME current{};
  // The status is not needed: current starts zeroed, and it only supplies replacements for fields
  // that are out of range.
  ReadDateTimeValue(control, &current);
  if (IsDate(control)) {
    // With 5 stored, a month of 0xFF writes 5; if the stored month is out of range too, it writes
    // 1.
    UINT8 month = t.Month <= 12 ? t.Month : (current.Month <= 12 ? current.Month : 1);
    UINT8 day = t.Day <= 31 ? t.Day : (current.Day <= 31 ? current.Day : 1);
    UINT8 bytes[4] = {static_cast<UINT8>(t.Year), static_cast<UINT8>(t.Year >> 8), month, day};
    return WriteQuestionBytes(control, bytes, 4);
  }
  // An hour of 0xFF with 7 stored keeps 7, and with 99 stored writes 0. Minutes and seconds follow
  // the same pattern up to 59.
  UINT8 bytes[3] = {
      t.Hour <= 23 ? t.Hour : (current.Hour <= 23 ? current.Hour : UINT8(0)),
      t.Minute <= 59 ? t.Minute : (current.Minute <= 59 ? current.Minute : UINT8(0)),
      t.Second <= 59 ? t.Second : (current.Second <= 59 ? current.Second : UINT8(0)),
  };
  return WriteQuestionBytes(control, bytes, 3);
}

UINT32 GetConditionVariableIndex(const ControlInfo* control) {
  if (!control) return 0;
  const UINT8* test = LeadingEquality(control->Condition);
  if (!test) return 0;
  // The question id follows the 2-byte opcode header in both equality opcodes.
  UINT16 questionId = IfrU16(test, 2);
  PageInfo* page = nullptr;
  if (EFI_ERROR(GetPageInfo(control->PageIndex, &page)) || !page->HiiHandle) return 0;
  bool found = false;
  UINT32 index = VariableOfQuestion(page, questionId, &found);
  if (found) return index;
  // The page list begins with its page count, which need not be aligned.
  UINT32 pages = fw::LoadUnaligned<UINT32>(EngineTables().pageList);
  for (UINT32 i = 0; i < pages; ++i) {
    PageInfo* other = nullptr;
    // Question ids are matched only among pages of the same HII handle, and the control's own page
    // has already been searched.
    if (i == control->PageIndex || EFI_ERROR(GetPageInfo(i, &other)) || other->HiiHandle != page->HiiHandle) continue;
    index = VariableOfQuestion(other, questionId, &found);
    if (found) return index;
  }
  return 0;
}

const UINT8* FindSpecialCondition(const ControlInfo* control, UINT32* variableIndex, const SpecialGuidInfo** special) {
  if (!control || !variableIndex) return nullptr;
  // A copy whose Condition moves from scope to scope, so GetConditionVariableIndex can be reused
  // without changing the caller's control.
  ControlInfo probe = *control;
  const UINT8* question = control->Question;
  // Each condition scope before the question once at most.
  for (UINT32 round = 0; round <= kIfrMaxDepth; ++round) {
    const UINT8* condition = probe.Condition;
    // The pointers are compared by address, so condition and question must lie in the same IFR
    // block or clone.
    if (!condition || !question || condition >= question) return nullptr;
    const UINT8* end = IfrBoundOf(condition);
    if (!end) return nullptr;
    const UINT8* test = TestOf(condition, end);
    if (!test) return nullptr;
    // *variableIndex belongs to the scope being looked at: the caller supplies it for the first
    // one, and the end of the loop works it out again for each later one.
    if (const SpecialGuidInfo* s = SpecialFor(*variableIndex)) {
      if (special) *special = s;
      return test;
    }
    probe.Condition = NextCondition(condition, question, end);
    if (!probe.Condition) return nullptr;
    *variableIndex = GetConditionVariableIndex(&probe);
  }
  return nullptr;
}

UINT16 GetSpecialControlValue(const ControlInfo* control, const SpecialGuidInfo** special) {
  // Must come first, because FindSpecialCondition expects the variable of the first scope on
  // entry.
  UINT32 index = GetConditionVariableIndex(control);
  const SpecialGuidInfo* record = nullptr;
  const UINT8* test = FindSpecialCondition(control, &index, &record);
  if (special) *special = record;
  if (!test) return kNotSpecial;
  if (test[0] == EFI_IFR_EQ_ID_VAL_OP) return IfrU16(test, 4);
  // The list opcode holds its count at byte 4 and its first value at byte 6, so the value is read
  // only when the count is not 0 and the opcode spans at least 8 bytes.
  if (test[0] == EFI_IFR_EQ_ID_VAL_LIST_OP && IfrU16(test, 4) && IfrLength(test) >= 8) return IfrU16(test, 6);
  return kNotSpecial;
}

UINT8* CloneControlIfr(UINTN extra, ControlInfo* control) {
  if (!control || !control->Question) return nullptr;
  const UINT8* from =
      control->Condition && control->Condition < control->Question ? control->Condition : control->Question;
  const UINT8* end = IfrBoundOf(control->Question);
  if (!end) return nullptr;
  // The distance from the condition to the question, 0 when no condition precedes it. The same
  // distance locates the question in the copy.
  UINTN head = static_cast<UINTN>(control->Question - from);
  UINTN length = IfrLength(control->Question);
  UINTN room = 0;
  // The cap on extra keeps the multiplication small. With a head of 20, an opcode of 15 bytes and
  // 3 entries, room is 35 + 84 + 40 = 159 bytes.
  if (extra > 0x10000 || !fw::CheckedAdd(head + length, extra * 28 + 40, &room)) return nullptr;
  if (control->Question + length > end) return nullptr;
  UINT8* copy = AllocateControlClone(room);
  if (!copy) return nullptr;
  fw::MemCopy(copy, from, head + length);
  // The test still needs the old question pointer, so Question is redirected afterwards. A
  // condition that does not precede the question keeps pointing at its original place.
  if (control->Condition && control->Condition < control->Question) control->Condition = copy;
  control->Question = copy + head;
  return copy + head;
}

EFI_STATUS NotifyQuestionChanged(EFI_HII_HANDLE handle, UINT16 questionId, UINT64 value) {
  EFI_HII_CONFIG_ACCESS_PROTOCOL* access = nullptr;
  EFI_STATUS status = GetDriverConfigAccess(handle, &access);
  if (EFI_ERROR(status)) return status;
  EFI_IFR_TYPE_VALUE v{};
  v.u64 = value;
  EFI_BROWSER_ACTION_REQUEST ignored = EFI_BROWSER_ACTION_REQUEST_NONE;
  {
    // The inner block ends the scope before CompleteFormUpdate, so the form update runs with the
    // flag restored. The callback's own status is dropped.
    DriverCallScope call;
    access->Callback(access, EFI_BROWSER_ACTION_CHANGED, questionId, EFI_IFR_TYPE_NUM_SIZE_64, &v, &ignored);
  }
  return CompleteFormUpdate();
}

EFI_STATUS RouteActionConfig(const ControlInfo* control) {
  if (!control || !control->Question) return EFI_UNSUPPORTED;
  const UINT8* q = control->Question;
  // A 15-byte ACTION is the 13 bytes of opcode and question header plus a 2-byte string id at
  // offset 13.
  if (q[0] != EFI_IFR_ACTION_OP || IfrLength(q) != 15) return EFI_SUCCESS;
  UINT16 id = IfrU16(q, 13);
  if (!id || id == 0xFFFF) return EFI_SUCCESS;
  fw::PoolPtr<CHAR16> config(GetEngineHiiString(control->HiiHandle, id));
  if (!config || !config[0]) return EFI_SUCCESS;
  EFI_HII_CONFIG_ROUTING_PROTOCOL* routing = nullptr;
  EFI_STATUS status = LocateProtocolAs(kEfiHiiConfigRoutingProtocolGuid, &routing);
  if (EFI_ERROR(status)) return status;
  CHAR16* progress = nullptr;
  // Lives until the return, so the flag covers the whole RouteConfig call.
  DriverCallScope call;
  return routing->RouteConfig(routing, config.Get(), &progress);
}

BOOLEAN IsEncodedPassword(const ControlInfo* control) {
  if (!control) return FALSE;
  if (control->VariableIndex == kVarPasswords || control->VariableIndex == kVarHddSecurity) return TRUE;
  // The null test keeps a control without a handle and with question id 0 from matching before
  // anything is registered.
  return gEncodedHandle && control->HiiHandle == gEncodedHandle && control->QuestionId == gEncodedQuestion ? TRUE
                                                                                                           : FALSE;
}

// There is one slot: a later registration replaces the earlier one, and a null handle turns the
// match off.
void RegisterEncodedPasswordQuestion(EFI_HII_HANDLE handle, UINT16 questionId) {
  gEncodedHandle = handle;
  gEncodedQuestion = questionId;
}

EFI_STATUS FindControlByQuestionId(UINT16 pageIndex, UINT16 questionId, UINT32* controlIndex) {
  PageInfo* page = nullptr;
  if (!controlIndex || EFI_ERROR(GetPageInfo(pageIndex, &page))) return EFI_NOT_FOUND;
  const UINT32* offsets = PageControlOffsets(page);
  for (UINT32 k = 0; k < page->ControlCount; ++k) {
    const ControlInfo* c = ControlAt(offsets[k]);
    // The id is read from the opcode, where it follows the header, prompt and help ids at byte 6,
    // not from the control's QuestionId field. The result is the position within the page, not the
    // offset ControlAt takes.
    if (c && c->Question && IsQuestionOpcode(c->Question[0]) && IfrU16(c->Question, 6) == questionId) {
      *controlIndex = k;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

}  // namespace engine
