// CDatePickerControl (node type 1010): the picker (picker_control.h) of a
// date: day, month and year fields, left to right, in the date-time value
// record (only year, month and day are read and written).
//
// Steps: the day wraps from the month's last day to 1 and back; the month
// from 12 to 1 and back; the year from 2100 to 1990 and back. Leap years
// are the Gregorian calendar's (1900 and 2100 are not, 2000 is). A month
// or year step that leaves the day past the new month's end brings it to
// that month's last day (31 March, month up: 30 April). Opening brings a
// value outside 1990-2100, 1-12 or the month's days to the nearest bound.
#pragma once

#include "gui/framework/containers/picker_control.h"

namespace gui {

inline constexpr uint32_t kNodeTypeDatePicker = 1010;
inline constexpr int32_t kPickerFirstYear = 1990;
inline constexpr int32_t kPickerLastYear = 2100;

class CDatePickerControl : public CPickerControl {
 public:
  enum Field : int { kDay = 0, kMonth = 1, kYear = 2 };
  explicit CDatePickerControl(CView* parent);

 protected:
  void LoadFields(const TimeRecord* record) override;
  void StoreFields(TimeRecord* record) const override;
  void StepField(int field, bool up) override;
  void FormatField(int field, CHAR16 out[6]) const override;

 private:
  void ClampDay();
};

}  // namespace gui
