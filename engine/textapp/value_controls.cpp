// The typed value controls: numeric, date and time.
#include "base/memory.h"
#include "base/utility.h"
#include "engine/core/calendar.h"
#include "engine/core/text_screen.h"
#include "engine/core/util_format.h"
#include "engine/core/util_string.h"
#include "engine/core/variable_cache.h"
#include "engine/forms/callbacks.h"
#include "engine/forms/control_values.h"
#include "engine/forms/ifr_access.h"
#include "engine/forms/question_storage.h"
#include "engine/textapp/control_classes.h"
#include "resources/strings/string_ids.h"
#include "uefi/protocols/hii_ifr.h"

namespace engine {

namespace {

// Shows and edits numbers, dates and times that belong to form questions. Draw refreshes the value
// from storage unless an edit is under way, so the editing flag is what protects half-typed input.
// Keys change a text buffer first; Commit for numbers and CommitTyped for dates and times then
// check it and write the value. A refused entry brings the old value back. Keys that a control
// does not use return EFI_UNSUPPORTED, which lets the caller move the focus.
constexpr UINT8 kHex = 16, kUnsigned = 10, kSigned = 32;

BOOLEAN IsHexDigit(CHAR16 c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Unsigned decimal of all 64 bits.
void FormatUnsigned(UINT64 v, CHAR16* out, UINTN capacity) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits. The do loop runs at least once,
  // so zero gives "0".
  CHAR16 digits[21];
  UINTN n = 0;
  do {
    digits[n++] = static_cast<CHAR16>(u'0' + v % 10);
    v /= 10;
  } while (v && n < 20);
  // The digits were gathered from the lowest up, so they are copied out backwards. A short buffer
  // keeps the leading digits; capacity must be at least 1 for the terminator.
  UINTN k = 0;
  while (n && k + 1 < capacity) out[k++] = digits[--n];
  out[k] = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Numeric

INT64 UiNumericControl::Signed(UINT64 v) const {
  // Values travel as raw unsigned bits, and this reads the low storage_ bytes as signed: 0xFF is
  // -1 in one byte but 255 in two.
  switch (storage_) {
    case 1: return static_cast<INT8>(v);
    case 2: return static_cast<INT16>(v);
    case 4: return static_cast<INT32>(v);
    default: return static_cast<INT64>(v);
  }
}

// The limits pass through Signed as well, so a one-byte minimum held as 0xFB compares as -5.
BOOLEAN UiNumericControl::InRange(UINT64 v) const {
  if (base_ == kSigned) return Signed(v) >= Signed(min_) && Signed(v) <= Signed(max_);
  return v >= min_ && v <= max_;
}

UINT64 UiNumericControl::Clamp(UINT64 v) const {
  if (base_ == kSigned) {
    if (Signed(v) < Signed(min_)) return min_;
    if (Signed(v) > Signed(max_)) return max_;
    return v;
  }
  return v < min_ ? min_ : (v > max_ ? max_ : v);
}

// Moves by step_, or by less so as to land exactly on the limit: 250 with step 10 and maximum 255
// becomes 255. Returns FALSE, leaving the value alone, when the step is 0 or the limit has been
// reached or passed.
BOOLEAN UiNumericControl::Step(UINT64* v, BOOLEAN up) const {
  if (step_ == 0) return FALSE;
  if (base_ == kSigned) {
    INT64 s = Signed(*v), bound = Signed(up ? max_ : min_);
    if (up ? s >= bound : s <= bound) return FALSE;
    // The distance to the bound, without overflow.
    UINT64 room =
        up ? static_cast<UINT64>(bound) - static_cast<UINT64>(s) : static_cast<UINT64>(s) - static_cast<UINT64>(bound);
    UINT64 by = step_ < room ? step_ : room;
    *v = up ? static_cast<UINT64>(s) + by : static_cast<UINT64>(s) - by;
    // Cuts the result back to the stored width: one byte stepped down from 0 to -1 becomes 0xFF.
    // Eight bytes are excluded because a shift by 64 is undefined.
    if (storage_ < 8) *v &= (UINT64(1) << (8 * storage_)) - 1;
    return TRUE;
  }
  UINT64 bound = up ? max_ : min_;
  if (up ? *v >= bound : *v <= bound) return FALSE;
  UINT64 room = up ? bound - *v : *v - bound;
  *v = up ? *v + (step_ < room ? step_ : room) : *v - (step_ < room ? step_ : room);
  return TRUE;
}

void UiNumericControl::Format(UINT64 v, CHAR16* out, UINTN capacity) const {
  if (base_ == kHex)
    EngineSPrint(out, capacity, u"%lx", v);
  else if (base_ == kSigned)
    EngineSPrint(out, capacity, u"%ld", Signed(v));
  else
    FormatUnsigned(v, out, capacity);
}

// Turns typed text into raw bits of the stored width. An empty field or a lone minus means the
// minimum. FALSE means that the number does not fit the width; the question's own limits are left
// to InRange.
BOOLEAN UiNumericControl::Parse(const CHAR16* text, UINT64* v) const {
  if (!text[0] || (base_ == kSigned && text[0] == u'-' && !text[1])) {
    *v = min_;
    return TRUE;
  }
  UINT64 parsed = StrToNumber(text, base_);
  if (base_ == kSigned && storage_ < 8) {
    // Out of the width's signed range stays out of range.
    INT64 s = static_cast<INT64>(parsed);
    // For one byte the bounds are -128 and 127. Without this test 200 would be masked to 0xC8,
    // read as -56, and could pass InRange.
    INT64 lo = -(INT64(1) << (8 * storage_ - 1)), hi = (INT64(1) << (8 * storage_ - 1)) - 1;
    if (s < lo || s > hi) return FALSE;
    parsed &= (UINT64(1) << (8 * storage_)) - 1;
  } else if (base_ != kSigned && storage_ < 8 && parsed >> (8 * storage_)) {
    // Typing 300 for one byte is refused here; cutting it to 8 bits would store 44.
    return FALSE;
  }
  *v = parsed;
  return TRUE;
}

// If the stored value is outside the limits, a second read with the last argument TRUE may replace
// it, and Clamp holds the result to the range. This changes value_ in memory and writes nothing
// back.
void UiNumericControl::ReadValue() {
  UINT64 v = 0;
  ReadVariableValue(info.VariableIndex, GetQuestionVarOffset(&info), storage_, &v, FALSE);
  if (!InRange(v) && storage_) {
    UINT64 d = 0;
    if (!EFI_ERROR(ReadVariableValue(info.VariableIndex, GetQuestionVarOffset(&info), storage_, &d, TRUE))) v = d;
  }
  value_ = Clamp(v);
}

EFI_STATUS UiNumericControl::Initialize(const ControlInfo* source) {
  EFI_STATUS status = UiControl::Initialize(source);
  if (EFI_ERROR(status)) return status;
  storage_ = QuestionStorageWidth(&info);
  if (storage_ == 0 || storage_ > 8) storage_ = 8;
  // Room for sign and digits: one byte gets 4 characters ("-128"), two get 6 ("-32768"), four get
  // 12 and eight get 22.
  maxLength_ = storage_ < 2 ? 4 : fw::Min(3 * storage_, static_cast<UINTN>(22));
  min_ = GetQuestionMinimum(info.Question);
  max_ = GetQuestionMaximum(info.Question);
  step_ = GetQuestionStep(info.Question);
  base_ = kHex;
  if (info.Question[0] == EFI_IFR_NUMERIC_OP) {
    // Byte 13 of the numeric opcode holds its flags, and bits 0x30 select the display: 0x00 signed
    // decimal, 0x10 unsigned decimal, 0x20 hexadecimal. Opcodes other than numeric stay
    // hexadecimal.
    UINT8 display = info.Question[13] & 0x30;
    base_ = display == 0x20 ? kHex : (display == 0x00 ? kSigned : kUnsigned);
  }
  // Has to follow the width, limits and base, because InRange and Clamp use them.
  ReadValue();
  Format(value_, text_, maxLength_ + 1);
  return EFI_SUCCESS;
}

EFI_STATUS UiNumericControl::Draw() {
  if (!editing) {
    ReadValue();
    Format(value_, text_, maxLength_ + 1);
  }
  EFI_STATUS status = DrawPromptPart(FALSE);
  if (status == EFI_UNSUPPORTED) return status;
  UINTN field = fw::Min(maxLength_, ValueRoom() > 2 ? ValueRoom() - 2 : 1);
  UINT8 attribute = focused ? Attr(editing ? SchemeColor(13) : SchemeColor(6), SchemeColor(12))
                            : Attr(grey_ ? 0x08 : SchemeColor(8), background);
  // Blanks the field first, so that going from 1000 to 5 leaves no old digits behind.
  DrawBlanks(ValueColumn(), row, field, attribute);
  DrawCut(ValueColumn(), row, field, text_, attribute);
  return status;
}

// Ends an edit by storing text_ or by restoring backup_, so backup_ must have been filled before
// the edit began. It returns EFI_SUCCESS for a refused entry too, since the key has been dealt
// with.
EFI_STATUS UiNumericControl::Commit() {
  UINT64 v = 0;
  if (!Parse(text_, &v) || !InRange(v)) {
    ShowInvalidInputRange();
    fw::MemCopy(text_, backup_, sizeof text_);
    editing = FALSE;
    return EFI_SUCCESS;
  }
  editing = FALSE;
  value_ = v;
  // Comes before SendValue, while the question has not yet been given the new value.
  SaveControlValueForCallback(&info);
  SendValue(&v, storage_);
  if (Interactive()) {
    const ControlInfo copy = info;
    EFI_STATUS status = InvokeControlCallback(&copy, copy.QuestionId, kCallbackChanging);
    // When the callback fails, the value is read again, so the field shows what is stored and not
    // what was typed. EFI_UNSUPPORTED does not count as a failure.
    if (EFI_ERROR(status) && status != EFI_UNSUPPORTED) ReadValue();
  }
  // Rewrites the text in its normal form: "007" becomes "7", and an emptied field shows the
  // minimum.
  Format(value_, text_, maxLength_ + 1);
  return EFI_SUCCESS;
}

EFI_STATUS UiNumericControl::HandleAction(InputAction& action) {
  if (action.kind == InputKind::Tick) return Tick();
  if (action.kind != InputKind::Key && action.kind != InputKind::Pointer) return EFI_UNSUPPORTED;
  if (ReadOnly() || !focused) return EFI_UNSUPPORTED;
  KeyAction what = ActionOf(action);
  CHAR16 c = action.kind == InputKind::Key ? action.key.UnicodeChar : 0;
  // Saves the old text once, at the first change of an edit; later keys must not overwrite backup_
  // with half-typed text.
  auto startEdit = [&](BOOLEAN clear) {
    if (editing) return;
    fw::MemCopy(backup_, text_, sizeof text_);
    if (clear) text_[0] = 0;
    editing = TRUE;
  };
  switch (what) {
    case KeyAction::Left:
    case KeyAction::Right:
    case KeyAction::Up:
    case KeyAction::Down:
      // The edit is stored, yet the key is reported as unhandled, so that the frame can still use
      // it to move the focus.
      if (editing) Commit();
      return EFI_UNSUPPORTED;
    case KeyAction::Enter: return editing ? Commit() : EFI_SUCCESS;
    case KeyAction::Escape:
      if (!editing) return EFI_UNSUPPORTED;
      fw::MemCopy(text_, backup_, sizeof text_);
      editing = FALSE;
      return EFI_SUCCESS;
    // Starts an edit on the existing text without clearing it: "120" becomes "12".
    case KeyAction::Backspace: {
      UINTN n = EngineStrLen(text_);
      if (!n) return EFI_UNSUPPORTED;
      startEdit(FALSE);
      text_[n - 1] = 0;
      return EFI_SUCCESS;
    }
    case KeyAction::Plus:
    case KeyAction::Minus: {
      if (editing) {
        // During an edit these keys do not step. A minus is taken as the sign of a signed number,
        // and just while the field is empty.
        if (base_ != kSigned || what != KeyAction::Minus || text_[0]) return EFI_UNSUPPORTED;
        text_[0] = u'-';
        text_[1] = 0;
        return EFI_SUCCESS;
      }
      UINT64 v = value_;
      // At the limit the key is swallowed. With a step of 0 it is passed on as unhandled.
      if (!Step(&v, what == KeyAction::Plus)) return step_ ? EFI_SUCCESS : EFI_UNSUPPORTED;
      // A step takes the same path as typed input: the new value is formatted into text_ and
      // Commit parses, checks and stores it.
      fw::MemCopy(backup_, text_, sizeof text_);
      Format(v, text_, maxLength_ + 1);
      editing = TRUE;
      return Commit();
    }
    default: break;
  }
  if (action.kind != InputKind::Key || c == 0) return EFI_UNSUPPORTED;
  BOOLEAN accepted = base_ == kHex ? IsHexDigit(c) : (c >= u'0' && c <= u'9');
  if (base_ == kSigned && c == u'-' && (!editing || !text_[0])) accepted = TRUE;
  if (!accepted) return EFI_UNSUPPORTED;
  // The first typed character replaces the old value; later ones are appended because startEdit
  // does nothing during an edit.
  startEdit(TRUE);
  UINTN n = EngineStrLen(text_);
  if (n >= maxLength_) return EFI_SUCCESS;
  text_[n] = c;
  text_[n + 1] = 0;
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Date and time

BOOLEAN UiDateTimeControl::DateValid(const EFI_TIME& t) {
  return t.Year >= 1900 && t.Year <= 9999 && IsValidDate(t.Year, t.Month, t.Day);
}
BOOLEAN UiDateTimeControl::TimeValid(const EFI_TIME& t) { return t.Hour < 24 && t.Minute < 60 && t.Second < 60; }

EFI_STATUS UiDateTimeControl::Initialize(const ControlInfo* source) {
  EFI_STATUS status = UiControl::Initialize(source);
  if (EFI_ERROR(status)) return status;
  field_ = 0;
  focused = editing = FALSE;
  return EFI_SUCCESS;
}

// Setting the focus again keeps the current field, while gaining or losing it goes back to the
// first. Losing the focus drops uncommitted digits, so KeyAction_ commits them before it lets a
// key through to the frame.
EFI_STATUS UiDateTimeControl::SetFocus(BOOLEAN focus) {
  if (focus && Condition() != kConditionNone) return EFI_UNSUPPORTED;
  if (focus && focused) return EFI_SUCCESS;
  focused = focus;
  field_ = 0;
  editing = FALSE;
  return EFI_SUCCESS;
}

// Fields are numbered as they appear on screen: hour, minute, second, or month, day, year.
UINT16 UiDateTimeControl::FieldValue(const EFI_TIME& t) const {
  if (isTime_) return field_ == 0 ? t.Hour : (field_ == 1 ? t.Minute : t.Second);
  return field_ == 0 ? t.Month : (field_ == 1 ? t.Day : t.Year);
}

EFI_STATUS UiDateTimeControl::Draw() {
  if (!editing) ReadDateTimeValue(&info, &time_);
  EFI_STATUS status = DrawPromptPart(FALSE);
  if (status == EFI_UNSUPPORTED) return status;
  UINT8 value = Attr(grey_ ? 0x08 : SchemeColor(8), background);
  UINT8 selected = Attr(SchemeColor(6), SchemeColor(5));
  CHAR16 text[40];
  UINTN at = ValueColumn();
  UINTN offsets[3];
  if (isTime_) {
    EngineSPrint(text, 40, u"[%02d:%02d:%02d]", UINTN(time_.Hour), UINTN(time_.Minute), UINTN(time_.Second));
    // Columns of the fields in "[12:34:56]", counted from the bracket at 0.
    offsets[0] = 1, offsets[1] = 4, offsets[2] = 7;
  } else {
    CHAR16* day = ControlString(nullptr, static_cast<UINT16>(fw::str::kStrSunday + GetDayOfWeek(&time_) % 7));
    EngineSPrint(text, 40, u"[%s %02d/%02d/%04d]", day ? day : u" ", UINTN(time_.Month), UINTN(time_.Day),
                 UINTN(time_.Year));
    UINTN w = day ? EngineStrLen(day) : 1;
    fw::PoolFree(day);
    // The fields shift with the length of the day name. In "[Sun 01/02/2024]" w is 3, which puts
    // the month at 5, the day at 8 and the year at 11.
    offsets[0] = w + 2, offsets[1] = w + 5, offsets[2] = w + 8;
  }
  DrawCut(at, row, ValueRoom(), text, value);
  // The current field: typed digits while editing.
  if (focused) {
    CHAR16 f[6];
    if (editing)
      EngineStrCpyS(f, 6, typed_);
    else
      EngineSPrint(f, 6, !isTime_ && field_ == 2 ? u"%04d" : u"%02d", UINTN(FieldValue(time_)));
    DrawStringAt(at + offsets[field_], row, f, selected);
  }
  return status;
}

// Steps the current field with wrapping and no carry: minute 59 goes up to 0 and the hour stays.
// For dates the result is then made a real day of its month.
void UiDateTimeControl::FieldStep(EFI_TIME* t, BOOLEAN up) const {
  if (isTime_) {
    UINT8* f = field_ == 0 ? &t->Hour : (field_ == 1 ? &t->Minute : &t->Second);
    UINT8 top = field_ == 0 ? 23 : 59;
    *f = up ? (*f >= top ? 0 : *f + 1) : (*f == 0 || *f > top ? top : *f - 1);
    return;
  }
  if (field_ == 0) t->Month = up ? (t->Month >= 12 ? 1 : t->Month + 1) : (t->Month <= 1 ? 12 : t->Month - 1);
  if (field_ == 1) t->Day = up ? (t->Day >= 31 ? 1 : t->Day + 1) : (t->Day <= 1 ? 31 : t->Day - 1);
  // The year stays within 1900-9999 (it does not wrap to 0).
  if (field_ == 2) t->Year = up ? (t->Year >= 9999 ? 1900 : t->Year + 1) : (t->Year <= 1900 ? 9999 : t->Year - 1);
  if (t->Year < 1900 || t->Year > 9999) t->Year = 2000;
  // A day past the month's end: Up starts the month again, Down falls
  // back to its last day.
  UINT8 days = DaysInMonth(t->Year, t->Month ? t->Month : 1);
  // Month up from 31 January 2023 gives 28 February. Day up from 28 February 2023 gives 1, and day
  // down from 1 wraps to 31 and is cut to 28.
  if (t->Day > days) t->Day = (up && field_ == 1) ? 1 : days;
}

// Works on a copy, so time_ changes only after a successful write, or when a refused entry makes
// it read the stored value again. With no edit under way it does nothing.
EFI_STATUS UiDateTimeControl::CommitTyped() {
  if (!editing) return EFI_SUCCESS;
  editing = FALSE;
  if (!typed_[0]) return EFI_SUCCESS;
  EFI_TIME t = time_;
  UINT64 n = StrToNumber(typed_, 10);
  if (n > 9999) n = 0;
  if (isTime_)
    (field_ == 0 ? t.Hour : (field_ == 1 ? t.Minute : t.Second)) = static_cast<UINT8>(n);
  else if (field_ == 2)
    t.Year = static_cast<UINT16>(n);
  else
    (field_ == 0 ? t.Month : t.Day) = static_cast<UINT8>(n);
  // An entry outside its field's range ("51" for a month, day 31 of a
  // 30-day month) is not written: the old value comes back. The other
  // fields of a date that is not valid as a whole (a variable never
  // written) are held to their ranges.
  BOOLEAN fieldOk = TRUE;
  if (isTime_) {
    fieldOk = TimeValid(t);
  } else {
    if (field_ != 2 && (t.Year < 1900 || t.Year > 9999)) t.Year = t.Year < 1900 ? 1900 : 9999;
    if (field_ != 0 && (t.Month < 1 || t.Month > 12)) t.Month = 1;
    if (field_ == 0) fieldOk = t.Month >= 1 && t.Month <= 12;
    if (field_ == 2) fieldOk = t.Year >= 1900 && t.Year <= 9999;
    // A typed month or year pulls the day along: 31 January with month 4 typed becomes 30 April.
    // fieldOk is tested first because DaysInMonth needs a valid month.
    if (field_ != 1 && fieldOk) {
      UINT8 days = DaysInMonth(t.Year, t.Month);
      if (t.Day < 1) t.Day = 1;
      if (t.Day > days) t.Day = days;
    }
    if (field_ == 1) fieldOk = t.Month >= 1 && t.Month <= 12 && t.Day >= 1 && t.Day <= DaysInMonth(t.Year, t.Month);
    fieldOk = fieldOk && DateValid(t);
  }
  if (!fieldOk) {
    ReadDateTimeValue(&info, &time_);
    return EFI_SUCCESS;
  }
  SaveControlValueForCallback(&info);
  EFI_STATUS status = WriteDateTimeValue(&info, t);
  if (!EFI_ERROR(status)) time_ = t;
  // In date and time opcodes bits 0x30 of byte 13 select the storage; zero is the question's
  // normal storage rather than a system clock value. The callback is made for that case alone.
  if (Interactive() && info.Question && (info.Question[13] & 0x30) == 0)
    InvokeControlCallback(&info, info.QuestionId, kCallbackChanging);
  return status;
}

EFI_STATUS UiDateTimeControl::HandleAction(InputAction& action) {
  if (action.kind == InputKind::Tick) return Tick();
  if (!focused || (action.kind != InputKind::Key && action.kind != InputKind::Pointer)) return EFI_UNSUPPORTED;
  if (ReadOnly()) return EFI_UNSUPPORTED;
  // Outside an edit the stored value is read afresh, so a step starts from the present time and
  // not from the last one drawn.
  if (!editing) ReadDateTimeValue(&info, &time_);
  KeyAction what = ActionOf(action);
  // A pointer action can act as Enter; whatever else it maps to becomes None, which commits typed
  // digits.
  if (action.kind == InputKind::Pointer && what != KeyAction::Enter) what = KeyAction::None;
  return KeyAction_(what, action.kind == InputKind::Key ? action.key.UnicodeChar : 0);
}

EFI_STATUS UiDateTimeControl::KeyAction_(KeyAction what, CHAR16 c) {
  switch (what) {
    case KeyAction::ShiftTab:
      CommitTyped();
      field_ = field_ == 0 ? 2 : field_ - 1;
      return EFI_SUCCESS;
    case KeyAction::Enter:
    case KeyAction::Tab:
      CommitTyped();
      field_ = field_ == 2 ? 0 : field_ + 1;
      return EFI_SUCCESS;
    case KeyAction::Plus:
    case KeyAction::Minus: {
      // Typed digits are settled first, so the step starts from them: 7 typed as the month and
      // then Plus gives 8. If they are refused, it starts from the old value.
      CommitTyped();
      EFI_TIME t = time_;
      FieldStep(&t, what == KeyAction::Plus);
      SaveControlValueForCallback(&info);
      if (!EFI_ERROR(WriteDateTimeValue(&info, t))) time_ = t;
      if (Interactive() && info.Question && (info.Question[13] & 0x30) == 0)
        InvokeControlCallback(&info, info.QuestionId, kCallbackChanging);
      return EFI_SUCCESS;
    }
    case KeyAction::Escape:
      if (!editing) return EFI_UNSUPPORTED;
      // The digits left in typed_ do no harm, as the next edit clears them before use.
      editing = FALSE;
      return EFI_SUCCESS;
    case KeyAction::Digit: {
      UINTN keep = !isTime_ && field_ == 2 ? 4 : 2;
      if (!editing) {
        typed_[0] = 0;
        editing = TRUE;
      }
      // The last `keep` digits typed stay.
      UINTN n = EngineStrLen(typed_);
      if (n >= keep) {
        // Drops the oldest digit to make room: in a two-digit field "12" followed by 3 becomes
        // "23", and in the year "2024" followed by 5 becomes "0245".
        fw::MemMove(typed_, typed_ + 1, (keep - 1) * sizeof(CHAR16));
        n = keep - 1;
      }
      typed_[n] = c;
      typed_[n + 1] = 0;
      return EFI_SUCCESS;
    }
    // Other keys, such as the arrows, store the typed digits and are then left to the frame.
    default: CommitTyped(); return EFI_UNSUPPORTED;
  }
}

}  // namespace engine
