/*
 * Supplies the date rules for the generic picker: loading a record, stepping a field, formatting
 * it and storing it back. All of them work on the shared `working` values, which stay a valid date
 * because the day is limited again after each change of month or year.
 */
#include "gui/framework/containers/date_picker_control.h"

#include "engine/core/calendar.h"
#include "gui/framework/containers/picker_fields.h"

namespace gui {

CDatePickerControl::CDatePickerControl(CView* parent) : CPickerControl(parent, 0xFFFFFFFF) {}

// The year and month must already be in range, since they decide the last day.
void CDatePickerControl::ClampDay() {
  const int32_t last = engine::DaysInMonth(uint32_t(working[kYear]), uint32_t(working[kMonth]));
  working[kDay] = ClampTo(working[kDay], 1, last);
}

// The day is limited last, against the corrected month: 30 February 2023 loads as the 28th.
void CDatePickerControl::LoadFields(const TimeRecord* r) {
  working[kYear] = ClampTo(r->year, kPickerFirstYear, kPickerLastYear);
  working[kMonth] = ClampTo(r->month, 1, 12);
  working[kDay] = r->day;
  ClampDay();
}

void CDatePickerControl::StoreFields(TimeRecord* r) const {
  r->day = uint8_t(working[kDay]);
  r->month = uint8_t(working[kMonth]);
  r->year = uint16_t(working[kYear]);
}

// Each field wraps without carrying: December stepped up becomes January of the same year.
void CDatePickerControl::StepField(int field, bool up) {
  switch (field) {
    case kDay: {
      const int32_t last = engine::DaysInMonth(uint32_t(working[kYear]), uint32_t(working[kMonth]));
      working[kDay] = StepWrapped(working[kDay], 1, last, up);
      break;
    }
    case kMonth:
      working[kMonth] = StepWrapped(working[kMonth], 1, 12, up);
      ClampDay();
      break;
    case kYear:
      working[kYear] = StepWrapped(working[kYear], kPickerFirstYear, kPickerLastYear, up);
      ClampDay();  // 29 February of a leap year, a year on
      break;
    default: break;
  }
}

void CDatePickerControl::FormatField(int field, CHAR16 out[6]) const {
  if (field == kYear)
    FormatPickerField(working[kYear], 4, false, out);
  else
    FormatPickerField(working[field], 2, true, out);
}

}  // namespace gui
