// CTimePickerControl (node type 1011): the picker (picker_control.h) of a
// time: hour, minute and second fields, left to right, in the date-time
// value record (only hour, minute and second are read and written; the
// date bytes stay as they are).
//
// Steps wrap: hours 23 to 0 and back, minutes and seconds 59 to 0 and
// back. Opening brings a field above its range (hour 24, minute 60) to
// its last value.
#pragma once

#include "gui/framework/containers/picker_control.h"

namespace gui {

inline constexpr uint32_t kNodeTypeTimePicker = 1011;

class CTimePickerControl : public CPickerControl {
 public:
  enum Field : int { kHour = 0, kMinute = 1, kSecond = 2 };
  explicit CTimePickerControl(CView* parent);

 protected:
  void LoadFields(const TimeRecord* record) override;
  void StoreFields(TimeRecord* record) const override;
  void StepField(int field, bool up) override;
  void FormatField(int field, CHAR16 out[6]) const override;
};

}  // namespace gui
