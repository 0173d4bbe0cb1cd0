/*
 * Compares the settings on the board's setup pages with their values in the entry snapshot and
 * turns each difference into one line of text. CollectChangedSettings drives the walk: the page
 * and control filters pick what takes part, ChangedTexts reads both values and renders them, and
 * FormatChangeLine fits prompt and values into one line. Whether a setting changed is decided on
 * the rendered texts, not on the raw bytes. The snapshot has to be taken before the walk, because
 * a control without an old value is passed over. Finished lines belong to the ChangeLines record
 * until FreeChangeLines.
 */
#include "gui/setup/dialogs/change_review.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/utility.h"
#include "engine/core/strings.h"
#include "engine/core/util_format.h"
#include "engine/core/util_string.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/conditions.h"
#include "engine/forms/control_values.h"
#include "engine/forms/ifr_access.h"
#include "engine/forms/ifr_cursor.h"
#include "engine/forms/question_storage.h"
#include "engine/security/hdd_security.h"
#include "gui/setup/tree/page_state.h"
#include "uefi/fwsetup/forms.h"

namespace gui {

namespace {

using engine::ControlInfo;
using engine::PageInfo;

// Forms whose settings are no settings of the review (boot and tool pages,
// secure-boot keys and the like).
constexpr UINT16 kSkippedForms[] = {10082, 10005, 10081, 10038, 10025, 10022, 10023, 10024, 10258, 10274};
// A dynamic page that is still the board's own.
constexpr UINT16 kReviewedDynamicForm = 0x7000;

bool SameGuid(const EFI_GUID& a, const EFI_GUID& b) { return fw::MemCompare(&a, &b, sizeof a) == 0; }

// Takes ownership of `line` only on success; on failure the caller still has to free it. The array
// grows 16, 32, 64 and so on, and the record changes only once the larger array exists, so a
// failed growth keeps the lines collected so far.
EFI_STATUS AddLine(ChangeLines* lines, CHAR16* line) {
  if (lines->Count == lines->Capacity) {
    UINT32 capacity = lines->Capacity ? lines->Capacity * 2 : 16;
    auto* grown = static_cast<CHAR16**>(
        fw::PoolRealloc(lines->Lines, lines->Capacity * sizeof(CHAR16*), capacity * sizeof(CHAR16*)));
    if (!grown) return EFI_OUT_OF_RESOURCES;
    lines->Lines = grown;
    lines->Capacity = capacity;
  }
  lines->Lines[lines->Count++] = line;
  return EFI_SUCCESS;
}

// The old bytes of a control from the entry snapshot, zero-extended where
// the entry is shorter. False when the variable has no old value.
bool ReadSnapshotBytes(UINTN index, UINTN offset, UINTN width, UINT8* out) {
  fw::MemZero(out, width);
  if (!EntryValueSnapshot || index >= EntryValueSnapshotCount) return false;
  const VariableSnapshotEntry& e = EntryValueSnapshot[index];
  if (!e.Data) return false;
  // Copies only what the entry holds: with Size 6, offset 4 and width 4, two bytes are copied and
  // the upper two stay zero. The offset test also keeps the subtraction from wrapping below zero.
  if (offset < e.Size) fw::MemCopy(out, static_cast<const UINT8*>(e.Data) + offset, fw::Min(width, e.Size - offset));
  return true;
}

// Assembles the bytes lowest first, so {0x34, 0x12} with width 2 gives 0x1234. Bytes past the
// eighth are ignored.
UINT64 Widened(const UINT8* bytes, UINTN width) {
  UINT64 v = 0;
  for (UINTN i = 0; i < width && i < 8; ++i) v |= UINT64(bytes[i]) << (8 * i);
  return v;
}

// Consumes its argument: the input is freed even when no plain copy could be made, so callers must
// go on with the returned pointer alone.
CHAR16* Stripped(CHAR16* text) {
  if (!text) return nullptr;
  CHAR16* plain = engine::StripColorSequences(text);
  fw::PoolFree(text);
  return plain;
}

// Gives an empty text for a missing string or an index out of range, which leaves null to mean
// that memory ran out. The result is a new text the caller frees.
CHAR16* OptionText(EFI_HII_HANDLE handle, const UINT16* strings, UINTN count, UINT32 index) {
  if (!strings || index >= count) return engine::EngineStrDup(u"");
  CHAR16* text = engine::GetEngineHiiString(handle, strings[index]);
  return text ? text : engine::EngineStrDup(u"");
}

// The old and new texts of a control, or false when it did not change (or
// cannot be compared).
bool ChangedTexts(const ControlInfo* c, CHAR16** oldText, CHAR16** newText) {
  *oldText = *newText = nullptr;
  UINTN width = engine::QuestionStorageWidth(c);
  // No storage width means there are no bytes to compare.
  if (!width) return false;
  UINTN offset = engine::GetQuestionVarOffset(c);
  UINT16 kind = engine::KindOf(*c);
  // Strings get room for their NUL; numbers read at least 8 bytes.
  UINTN room = kind == engine::kControlString ? width / 2 * 2 + 2 : fw::Max<UINTN>(width, 8);
  fw::PoolPtr<UINT8> now(static_cast<UINT8*>(fw::PoolAllocZero(room)));
  fw::PoolPtr<UINT8> before(static_cast<UINT8*>(fw::PoolAllocZero(room)));
  if (!now || !before) return false;
  if (!ReadSnapshotBytes(c->VariableIndex, offset, width, before.Get())) return false;
  bool readOk = !EFI_ERROR(engine::ReadVariableValue(c->VariableIndex, offset, width, now.Get(), FALSE));
  if (kind == engine::kControlOneOf || kind == engine::kControlCheckbox) {
    EFI_HII_HANDLE handle = nullptr;
    UINT16* strings = nullptr;
    UINT64* values = nullptr;
    UINTN count = 0;
    // The arrays are freed on failure too, since both pointers start out null and may have been
    // filled before the error.
    if (EFI_ERROR(engine::GetControlOptions(c, &handle, &strings, &values, &count, nullptr, nullptr))) {
      fw::PoolFree(strings);
      fw::PoolFree(values);
      return false;
    }
    UINT32 current = readOk ? FindOptionIndex(now.Get(), width, values, count) : 0;
    UINT32 old = FindOptionIndex(before.Get(), width, values, count);
    *newText = OptionText(handle, strings, count, current);
    *oldText = OptionText(handle, strings, count, old);
    fw::PoolFree(strings);
    fw::PoolFree(values);
  } else if (kind == engine::kControlNumeric) {
    // Display flags: 0x20 in the mask 0x30 shows hexadecimal.
    UINT32 base = (engine::IfrU8(c->Question, 13) & 0x30) == 0x20 ? 16 : 10;
    *newText = FormatNumberText(base, Widened(now.Get(), width));
    *oldText = FormatNumberText(base, Widened(before.Get(), width));
  } else if (kind == engine::kControlString) {
    *newText = engine::EngineStrDup(reinterpret_cast<const CHAR16*>(now.Get()));
    *oldText = engine::EngineStrDup(reinterpret_cast<const CHAR16*>(before.Get()));
  }
  // Two values that render to the same text count as unchanged. Both pointers are nulled here, so
  // the caller has nothing to free after this return.
  if (!*oldText || !*newText || engine::EngineStrCmp(*oldText, *newText) == 0) {
    fw::PoolFreeAndNull(*oldText);
    fw::PoolFreeAndNull(*newText);
    return false;
  }
  *oldText = Stripped(*oldText);
  *newText = Stripped(*newText);
  return *oldText && *newText;
}

}  // namespace

// Leaves the record empty, so it can be filled again or freed a second time.
void FreeChangeLines(ChangeLines* lines) {
  if (!lines) return;
  for (UINT32 i = 0; lines->Lines && i < lines->Count; ++i) fw::PoolFree(lines->Lines[i]);
  fw::PoolFree(lines->Lines);
  *lines = {};
}

BOOLEAN IsLineListed(const ChangeLines& lines, const CHAR16* text) {
  for (UINT32 i = 0; text && i < lines.Count; ++i)
    if (engine::EngineStrCmp(lines.Lines[i], text) == 0) return TRUE;
  return FALSE;
}

BOOLEAN IsReviewedPage(const PageInfo* page) {
  if (!page) return FALSE;
  // A removed page (0) or one being removed (all ones).
  if (!page->HiiHandle || reinterpret_cast<UINTN>(page->HiiHandle) == 0xFFFF) return FALSE;
  if (!page->FormId) return FALSE;
  if ((page->Flags & engine::kPageDynamicTop) && page->FormId != kReviewedDynamicForm) return FALSE;
  const engine::FormSetInfo* set = engine::FormSetAt(page->FormSetIndex);
  // Form ids are unique only within a form set, so the skip list below has a meaning only once the
  // set is known to be one of these two.
  if (!set || !(SameGuid(set->Guid, kSetupFormSetGuid) || SameGuid(set->Guid, kBoardExtraFormSetGuid))) return FALSE;
  for (UINT16 id : kSkippedForms)
    if (page->FormId == id) return FALSE;
  return TRUE;
}

BOOLEAN IsReviewedControl(const ControlInfo* c) {
  if (!c || !c->Question || !c->HiiHandle) return FALSE;
  UINT16 kind = engine::KindOf(*c);
  if (kind != engine::kControlOneOf && kind != engine::kControlCheckbox && kind != engine::kControlNumeric &&
      kind != engine::kControlString)
    return FALSE;
  // Never a password's record or a drive's security view, whatever control
  // shows a part of them.
  if (c->VariableIndex == engine::kVarPasswords || c->VariableIndex == engine::kHddViewIndex) return FALSE;
  if (engine::GetSpecialControlValue(c, nullptr) != engine::kNotSpecial) return FALSE;
  // The condition is evaluated during the walk, and a result other than none or grey-out drops the
  // control even if its value changed.
  engine::ControlCondition condition = engine::CheckControlCondition(c);
  return condition == engine::kConditionNone || condition == engine::kConditionGrayOut;
}

EFI_STATUS CollectChangedSettings(ChangeLines* lines) {
  if (!lines) return EFI_INVALID_PARAMETER;
  engine::SetupTables& t = engine::EngineTables();
  if (!t.pageList) return EFI_SUCCESS;
  // The page list starts with its 32-bit page count, read without assuming alignment.
  UINT32 pages = fw::LoadUnaligned<UINT32>(t.pageList);
  for (UINT32 p = 0; p < pages; ++p) {
    PageInfo* page = nullptr;
    if (EFI_ERROR(engine::GetPageInfo(p, &page)) || !IsReviewedPage(page)) continue;
    const UINT32* offsets = engine::PageControlOffsets(page);
    for (UINT32 k = 0; k < page->ControlCount; ++k) {
      const ControlInfo* c = engine::ControlAt(offsets[k]);
      if (!IsReviewedControl(c)) continue;
      CHAR16 *oldText = nullptr, *newText = nullptr;
      if (!ChangedTexts(c, &oldText, &newText)) continue;
      CHAR16* prompt = engine::GetEngineHiiString(c->HiiHandle, engine::GetQuestionPromptId(c->Question));
      if (prompt) StripLeadingSpaces(prompt, engine::EngineStrLen(prompt));
      // Stripped frees `prompt`, leaving only the plain copy to release. A control without a
      // prompt is still listed, with an empty one.
      CHAR16* plainPrompt = prompt ? Stripped(prompt) : nullptr;
      CHAR16* line = FormatChangeLine(plainPrompt ? plainPrompt : u"", oldText, newText);
      // The line is a copy of its parts, so they are freed before the null test and both outcomes
      // are covered.
      fw::PoolFree(plainPrompt);
      fw::PoolFree(oldText);
      fw::PoolFree(newText);
      if (!line) return EFI_OUT_OF_RESOURCES;
      // The whole line is compared, so a setting shown on two pages appears once, and so do
      // different settings whose prompt and values read the same.
      if (IsLineListed(*lines, line)) {
        fw::PoolFree(line);
        continue;
      }
      if (EFI_ERROR(AddLine(lines, line))) {
        fw::PoolFree(line);
        return EFI_OUT_OF_RESOURCES;
      }
    }
  }
  return EFI_SUCCESS;
}

// The value is widened to 64 bits and the option's bits above the storage width must be zero: with
// width 1 and byte 0x05, option 0x105 matches in the low byte but is rejected. Width 8 gets its
// mask directly, because shifting a 64-bit value by 64 is undefined.
UINT32 FindOptionIndex(const UINT8* value, UINTN width, const UINT64* values, UINTN count) {
  if (!value || !values) return 0;
  UINT64 v = Widened(value, width);
  // An option value wider than the storage can never be stored: compare
  // the storage's bytes only.
  UINT64 mask = width >= 8 ? ~0ull : (1ull << (8 * width)) - 1;
  for (UINTN i = 0; i < count; ++i)
    if ((values[i] & mask) == v && (values[i] & ~mask) == 0) return UINT32(i);
  return 0;
}

CHAR16* FormatNumberText(UINT32 base, UINT64 value) {
  // Room for 20 characters and the NUL, enough for the longest 64-bit decimal, signed or unsigned.
  auto* text = static_cast<CHAR16*>(fw::PoolAllocZero(21 * sizeof(CHAR16)));
  if (!text) return nullptr;
  engine::EngineSPrint(text, 21, base == 16 ? u"%lx" : u"%ld", value);
  return text;
}

// Finds the end, backs over trailing spaces, then moves the rest to the front: "  Fan  " with
// length 7 gives end 5 and start 2, leaving "Fan". A text of spaces becomes empty. The buffer
// needs length + 1 characters, as the NUL may land at text[length].
void StripLeadingSpaces(CHAR16* text, UINTN length) {
  if (!text) return;
  UINTN n = 0;
  while (n < length && text[n]) ++n;
  while (n && text[n - 1] == u' ') --n;
  UINTN start = 0;
  while (start < n && text[start] == u' ') ++start;
  for (UINTN i = start; i < n; ++i) text[i - start] = text[i];
  text[n - start] = 0;
}

CHAR16* FormatChangeLine(const CHAR16* prompt, const CHAR16* oldText, const CHAR16* newText) {
  constexpr UINTN kMax = kChangeLineChars - 1;
  constexpr CHAR16 kEllipsis = 0x2026;
  if (!prompt) prompt = u"";
  if (!oldText) oldText = u"";
  if (!newText) newText = u"";
  auto* line = static_cast<CHAR16*>(fw::PoolAllocZero(kChangeLineChars * sizeof(CHAR16)));
  if (!line) return nullptr;
  // " [old]->[new]": 7 characters beside the two values.
  UINTN tail = engine::EngineStrLen(oldText) + engine::EngineStrLen(newText) + 7;
  UINTN promptLength = engine::EngineStrLen(prompt);
  if (promptLength + tail <= kMax) {
    engine::EngineSPrint(line, kChangeLineChars, u"%s [%s]->[%s]", prompt, oldText, newText);
    return line;
  }
  // The 2 stands for at least one prompt character and the ellipsis. With "Auto" and "Disabled"
  // the tail is 4 + 8 + 7 = 19, so 79 prompt characters, the ellipsis and the tail make exactly
  // 99.
  if (tail + 2 <= kMax) {
    // The values whole, the prompt shortened.
    UINTN keep = kMax - tail - 1;
    UINTN n = 0;
    // This cannot run past the prompt's end: the whole line did not fit, so the prompt is at least
    // two characters longer than `keep`.
    for (; n < keep; ++n) line[n] = prompt[n];
    line[n++] = kEllipsis;
    engine::EngineSPrint(line + n, kChangeLineChars - n, u" [%s]->[%s]", oldText, newText);
    return line;
  }
  // Values too long for any prompt: the line cut, an ellipsis last.
  engine::EngineSPrint(line, kChangeLineChars, u"%s [%s]->[%s]", prompt, oldText, newText);
  // The full text is longer than kMax here, so the ellipsis replaces the last character that fits,
  // at index 98, and the NUL follows at 99.
  line[kMax - 1] = kEllipsis;
  line[kMax] = 0;
  return line;
}

}  // namespace gui
