// The time picker through the key router: wrap-around of each field, the
// record written (time bytes only), one close per close.
#include "gui/framework/containers/time_picker_control.h"

#include <gtest/gtest.h>

#include "gui/framework/input/pointer_router.h"
#include "gui/framework/views/view.h"
#include "support/control_test.h"

namespace {

using gui::CTimePickerControl;
using gui::TimeRecord;
using guitest::gEvents;

// The tests drive an opened picker by keys alone: the first Enter opens it on the hour, L and R
// choose a field, U and D change it, and the second Enter writes the record.
class TimePickerTest : public guitest::ControlTest {
 protected:
  // The kind is set before the value, so the record's bytes are taken as a time. Focus is needed
  // because the keys go to the focused control.
  CTimePickerControl* Picker(TimeRecord r) {
    auto* p = Place(new CTimePickerControl(Content()), 100, 100, 300, 40);
    p->SetValueKind(gui::kValueTime);
    p->SetValue(guitest::Block(&r, sizeof r));
    Focus(p);
    return p;
  }
};

TEST_F(TimePickerTest, FieldsWrapAtTheirBounds) {
  struct Case {
    const char* what;
    TimeRecord start;
    const char* keys;
    // Read while the picker is open: hour and minute carry a space on both sides, the second none.
    const char* fields;
    uint8_t hour, minute, second;
  } cases[] = {
      {"hour up from 23", {2024, 5, 17, 23, 30, 30}, "U", " 00 | 30 |30", 0, 30, 30},
      {"hour down from 0", {2024, 5, 17, 0, 30, 30}, "D", " 23 | 30 |30", 23, 30, 30},
      {"second up from 59", {2024, 5, 17, 1, 2, 59}, "LU", " 01 | 02 |00", 1, 2, 0},
      {"minute down from 0", {2024, 5, 17, 1, 0, 3}, "RD", " 01 | 59 |03", 1, 59, 3},
      {"minute up from 59", {2024, 5, 17, 1, 59, 3}, "RU", " 01 | 00 |03", 1, 0, 3},
      {"hour 24 opens as 23", {2024, 5, 17, 24, 60, 255}, "", " 23 | 59 |59", 23, 59, 59},
  };
  // In "LU", L from the hour wraps round to the second, and U then takes 59 to 00.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    CTimePickerControl* p = Picker(k.start);
    Keys("\r");
    Keys(k.keys);
    EXPECT_EQ(guitest::Narrow(p->FieldText(0)) + "|" + guitest::Narrow(p->FieldText(1)) + "|" +
                  guitest::Narrow(p->FieldText(2)),
              k.fields);
    // Drops whatever opening and editing recorded, so the list compared below holds the closing
    // Enter's events only.
    gEvents.clear();
    Keys("\r");
    // Read after the close: the last case presses no field key, yet 24:60:255 is stored as
    // 23:59:59.
    const auto* v = static_cast<const TimeRecord*>(p->value);
    EXPECT_EQ(v->hour, k.hour);
    EXPECT_EQ(v->minute, k.minute);
    EXPECT_EQ(v->second, k.second);
    // The date bytes stay.
    EXPECT_EQ(v->year, 2024);
    EXPECT_EQ(v->month, 5);
    EXPECT_EQ(v->day, 17);
    EXPECT_EQ(gEvents, (std::vector<std::string>{"9", "23 3002"}));
    p->GetView()->GetParent()->RemoveChild(p->GetView());
  }
}

TEST_F(TimePickerTest, TextHighlightAndColours) {
  CTimePickerControl* p = Picker({2024, 5, 17, 9, 5, 7});
  EXPECT_EQ(guitest::Narrow(p->valueText->GetText()), "09:05:07");
  EXPECT_EQ(p->valueText->GetView()->GetForegroundColor(), 0xFF404040u);
  // From the hour, two steps left pass the second and stop at the minute, field 1.
  Keys("\rLL");
  EXPECT_EQ(p->HighlightedField(), 1);
  // X leaves the picker, and the Enter after it opens it afresh, with the highlight back on the
  // hour.
  Keys("X\r");
  EXPECT_EQ(p->HighlightedField(), 0);
  EXPECT_TRUE(p->FieldView(0)->GetShadow());
  EXPECT_FALSE(p->FieldView(1)->GetShadow());
  // Set writes the three bytes after a change of the minute only.
  Keys("RU\r");
  EXPECT_EQ(guitest::Narrow(p->valueText->GetText()), "09:06:07");
  // A short-time value kind shows hours and minutes.
  p->SetValueKind(gui::kValueShortTime);
  // The same record again under the new kind, so just the format differs: 09:06:07 becomes 09:06.
  p->SetValue(guitest::Block(p->value, sizeof(TimeRecord)));
  EXPECT_EQ(guitest::Narrow(p->valueText->GetText()), "09:06");
}

}  // namespace
