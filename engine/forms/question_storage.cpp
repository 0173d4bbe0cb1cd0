/*
 * Turns a control of the setup tables into a byte range of its variable and moves the value
 * between that range and a caller's buffer. Reads and writes take the same path: width and offset
 * are worked out from the control, checked against the variable's recorded size, and only then
 * handed to the variable layer. The lookups at the end go the other way, from a question id or a
 * check to a control, by walking pages in their control order.
 */
#include "engine/forms/question_storage.h"

#include "base/memory.h"
#include "base/pool.h"
#include "base/utility.h"
#include "engine/core/util_format.h"
#include "engine/core/util_services.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/ifr_access.h"
#include "uefi/protocols/hii_ifr.h"

namespace engine {

namespace {

// Nothing here resets this count, so after kMaxStorageReports records a bad range is still
// refused, but silently.
UINTN gStorageReports;

bool IsCheck(const ControlInfo& c) {
  UINT16 kind = KindOf(c);
  return kind == kControlInconsistentIf || kind == kControlNoSubmitIf;
}

bool IsRule(const ControlInfo& c) { return KindOf(c) == kControlRule; }

// Without `check`, a check that carries the same question id is passed over; with it, only the
// control holding that very condition pointer matches.
bool Matches(const ControlInfo& c, UINT16 questionId, const UINT8* check) {
  if (c.QuestionId != questionId || IsRule(c)) return false;
  return check ? c.Condition == check : !IsCheck(c);
}

// Runs on every question reference of every condition drawn: the control
// block is looked up once, not once a control.
const ControlInfo* FindOnPage(const PageInfo* page, UINT16 questionId, const UINT8* check, bool any) {
  const GrowBuffer& block = TableState().controlData;
  if (!block.data) return nullptr;
  const UINT32* offsets = PageControlOffsets(page);
  for (UINT32 k = 0; k < page->ControlCount; ++k) {
    // Added in 64 bits so that an offset near 0xFFFFFFFF cannot wrap round and pass.
    if (UINT64(offsets[k]) + sizeof(ControlInfo) > block.used) continue;
    const auto* c = reinterpret_cast<const ControlInfo*>(block.data + offsets[k]);
    if (any ? (c->QuestionId == questionId && !IsRule(*c)) : Matches(*c, questionId, check)) return c;
  }
  return nullptr;
}

// Where a control's value lies, when its range fits its variable.
bool Locate(const ControlInfo* control, UINTN* offset, UINTN* width) {
  if (!control || !control->Question) return false;
  *width = QuestionStorageWidth(control);
  *offset = GetQuestionVarOffset(control);
  // A zero width stops here, before the range test could use up a debug record.
  return *width && RangeInsideVariable(control->VariableIndex, *offset, *width);
}

EFI_STATUS WriteBytes(const ControlInfo* control, const VOID* data, UINTN size, bool userChange) {
  if (!data || !size) return EFI_INVALID_PARAMETER;
  UINTN offset = 0, width = 0;
  // Locate returns false for both failures, so the missing width is tested first to keep its own
  // status.
  if (!control || !control->Question || !QuestionStorageWidth(control)) return EFI_UNSUPPORTED;
  if (!Locate(control, &offset, &width)) return EFI_COMPROMISED_DATA;
  // A shorter `size` changes only the leading bytes: 1 byte given for a 2-byte question leaves the
  // second as it was.
  UINTN n = fw::Min(width, size);
  return userChange ? WriteVariableValue(control->VariableIndex, offset, n, data)
                    : StoreVariableValue(control->VariableIndex, offset, n, data);
}

}  // namespace

UINTN QuestionStorageWidth(const ControlInfo* control) {
  if (!control || !control->Question) return 0;
  if (control->Question[0] == EFI_IFR_ORDERED_LIST_OP) return GetOrderedListStorageWidth(control);
  return GetQuestionStorageWidth(control->Question);
}

bool RangeInsideVariable(UINT32 variableIndex, UINTN offset, UINTN width) {
  const VariableInfo* v = FormsVariableAt(variableIndex);
  UINTN end = 0;
  // The end may equal the size: in a 6-byte variable, offset 4 with width 2 passes and offset 5
  // does not.
  if (v && fw::CheckedAdd(offset, width, &end) && end <= v->Size) return true;
  if (gStorageReports < kMaxStorageReports) {
    ++gStorageReports;
    CHAR8 line[128];
    EngineAsciiSPrint(line, sizeof line, "fwsetup: forms: bytes %lu-%lu of variable %u lie outside it (%u bytes)",
                      UINT64(offset), UINT64(offset) + width, variableIndex, v ? UINT32(v->Size) : 0u);
    EngineReportDebugText(line);
  }
  return false;
}

EFI_STATUS ReadQuestionBytes(const ControlInfo* control, VOID* buffer, UINTN size) {
  if (!buffer || !size) return EFI_INVALID_PARAMETER;
  // Cleared before the checks, so a refused read leaves zeros, as do bytes beyond the question's
  // width.
  fw::MemZero(buffer, size);
  UINTN offset = 0, width = 0;
  if (!control || !control->Question || !QuestionStorageWidth(control)) return EFI_UNSUPPORTED;
  if (!Locate(control, &offset, &width)) return EFI_COMPROMISED_DATA;
  return ReadVariableValue(control->VariableIndex, offset, fw::Min(width, size), buffer, FALSE);
}

EFI_STATUS WriteQuestionBytes(const ControlInfo* control, const VOID* data, UINTN size) {
  return WriteBytes(control, data, size, true);
}

EFI_STATUS StoreQuestionBytes(const ControlInfo* control, const VOID* data, UINTN size) {
  return WriteBytes(control, data, size, false);
}

EFI_STATUS ReadQuestionText(const ControlInfo* control, CHAR16** text) {
  if (!text) return EFI_INVALID_PARAMETER;
  *text = nullptr;
  UINTN width = QuestionStorageWidth(control);
  if (!width) return EFI_UNSUPPORTED;
  // The extra zeroed character ends a string that fills its storage: width 10 allocates 12 bytes
  // and reads at most 10. On success the caller owns the buffer.
  auto* out = static_cast<CHAR16*>(fw::PoolAllocZero(width + sizeof(CHAR16)));
  if (!out) return EFI_OUT_OF_RESOURCES;
  EFI_STATUS status = ReadQuestionBytes(control, out, width);
  if (EFI_ERROR(status)) {
    fw::PoolFree(out);
    return status;
  }
  *text = out;
  return EFI_SUCCESS;
}

const ControlInfo* FindQuestionControl(UINT16 questionId, UINT16 pageIndex, const UINT8* check) {
  PageInfo* page = nullptr;
  if (EFI_ERROR(GetPageInfo(pageIndex, &page)) || !page->HiiHandle) return nullptr;
  if (const ControlInfo* c = FindOnPage(page, questionId, check, false)) return c;
  EFI_HII_HANDLE handle = page->HiiHandle;
  UINT32 pages = fw::LoadUnaligned<UINT32>(EngineTables().pageList);
  for (UINT32 i = 0; i < pages; ++i) {
    PageInfo* other = nullptr;
    if (EFI_ERROR(GetPageInfo(i, &other)) || other->HiiHandle != handle) continue;
    // The fallback ignores `check` and accepts checks too; the first control with the id wins, and
    // the starting page is searched again.
    if (const ControlInfo* c = FindOnPage(other, questionId, nullptr, true)) return c;
  }
  return nullptr;
}

// Returns the nearest preceding control that is not itself a check, so several checks in a row
// share one owner; null when none precedes. The match is by address, so `check` must point into
// the control table, not at a copy.
const ControlInfo* CheckOwner(const ControlInfo* check) {
  PageInfo* page = nullptr;
  if (!check || EFI_ERROR(GetPageInfo(check->PageIndex, &page))) return nullptr;
  const UINT32* offsets = PageControlOffsets(page);
  const ControlInfo* owner = nullptr;
  for (UINT32 k = 0; k < page->ControlCount; ++k) {
    const ControlInfo* c = ControlAt(offsets[k]);
    if (c == check) return owner;
    if (c && !IsCheck(*c)) owner = c;
  }
  return nullptr;
}

}  // namespace engine
