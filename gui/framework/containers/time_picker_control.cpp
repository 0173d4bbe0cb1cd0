/*
 * Supplies the time-specific steps the picker base calls: values are loaded from the record into
 * working, stepped and formatted there, and written back on store.
 */
#include "gui/framework/containers/time_picker_control.h"

#include "gui/framework/containers/picker_fields.h"

namespace gui {

namespace {
constexpr int32_t kLast[3] = {23, 59, 59};
}

CTimePickerControl::CTimePickerControl(CView* parent) : CPickerControl(parent, 0xFF404040) {}

void CTimePickerControl::LoadFields(const TimeRecord* r) {
  working[kHour] = ClampTo(r->hour, 0, kLast[kHour]);
  working[kMinute] = ClampTo(r->minute, 0, kLast[kMinute]);
  working[kSecond] = ClampTo(r->second, 0, kLast[kSecond]);
}

void CTimePickerControl::StoreFields(TimeRecord* r) const {
  // Loading and stepping keep each field between 0 and its kLast entry, at most 59, so the
  // narrowing loses nothing.
  r->hour = uint8_t(working[kHour]);
  r->minute = uint8_t(working[kMinute]);
  r->second = uint8_t(working[kSecond]);
}

void CTimePickerControl::StepField(int field, bool up) {
  if (field < 0 || field >= kFields) return;
  working[field] = StepWrapped(working[field], 0, kLast[field], up);
}

void CTimePickerControl::FormatField(int field, CHAR16 out[6]) const {
  FormatPickerField(working[field], 2, field != kSecond, out);
}

}  // namespace gui
