// The date picker driven as a user would: keys through the application
// and the key router, presses through the pointer router; the fields'
// texts, the record written and the events sent, across month ends, leap
// years and the year range.
#include "gui/framework/containers/date_picker_control.h"

#include <gtest/gtest.h>

#include "engine/core/calendar.h"
#include "gui/framework/containers/row_layout.h"
#include "gui/framework/input/key_router.h"
#include "gui/framework/input/pointer_router.h"
#include "gui/framework/views/view.h"
#include "support/control_test.h"

namespace {

using gui::CDatePickerControl;
using gui::TimeRecord;
using guitest::gEvents;

// The texts on show in the panel, joined as day, month, year. They can differ from the stored
// record until the choice is committed.
std::string Fields(const gui::CPickerControl* p) {
  return guitest::Narrow(p->FieldText(0)) + "|" + guitest::Narrow(p->FieldText(1)) + "|" +
         guitest::Narrow(p->FieldText(2));
}

struct Date {
  uint16_t year;
  uint8_t month, day;
};

class DatePickerTest : public guitest::ControlTest {
 protected:
  // A new picker with the given date, focused so that keys reach it. The time 7:08:09 is there to
  // be found unchanged after a commit.
  CDatePickerControl* Picker(Date d, uint32_t state = gui::kControlNormal) {
    auto* p = Place(new CDatePickerControl(Content()), 100, 100, 300, 40);
    p->SetValueKind(gui::kValueDate);
    TimeRecord r = {d.year, d.month, d.day, 7, 8, 9};
    p->SetValue(guitest::Block(&r, sizeof r));
    p->SetState(state);
    Focus(p);
    guitest::gEventValue = 'i';
    return p;
  }
  // Reads the picker's stored record, not its fields, and so tells a committed date from one
  // merely shown.
  TimeRecord Value(const gui::CPickerControl* p) { return *static_cast<const TimeRecord*>(p->value); }
};

// One run of the picker: the date stored, the keys pressed while the panel is open, the texts they
// lead to and the date then committed. In the keys U and D step the highlighted field, and L and R
// move the highlight, starting from the day.
struct StepCase {
  const char* what;
  Date start;
  const char* keys;  // after Enter opened the panel
  const char* fields;
  uint16_t year;  // committed by Enter
  uint8_t month, day;
};

// Each field wraps within its own range and carries nothing into the others: 31 December with the
// month up is 31 January of the same year. A day too large for the new month or year drops to its
// last day, so 29 February 2096 moved on to 2100 becomes the 28th.
TEST_F(DatePickerTest, StepsAcrossMonthEndsLeapYearsAndTheYearRange) {
  const StepCase cases[] = {
      {"2000 is a leap year: 28 up", {2000, 2, 28}, "U", " 29 | 02 |2000", 2000, 2, 29},
      {"29 Feb 2000 up wraps", {2000, 2, 29}, "U", " 01 | 02 |2000", 2000, 2, 1},
      {"1 Feb 2000 down", {2000, 2, 1}, "D", " 29 | 02 |2000", 2000, 2, 29},
      {"2024: 28 up", {2024, 2, 28}, "U", " 29 | 02 |2024", 2024, 2, 29},
      {"2024: 1 down", {2024, 2, 1}, "D", " 29 | 02 |2024", 2024, 2, 29},
      {"2023: 28 up wraps", {2023, 2, 28}, "U", " 01 | 02 |2023", 2023, 2, 1},
      {"2023: 1 down", {2023, 2, 1}, "D", " 28 | 02 |2023", 2023, 2, 28},
      {"2100 is no leap year", {2100, 2, 28}, "U", " 01 | 02 |2100", 2100, 2, 1},
      {"29 Feb 2096, four years on", {2096, 2, 29}, "LUUUU", " 28 | 02 |2100", 2100, 2, 28},
      {"31 March, month up: 30 April", {2000, 3, 31}, "RU", " 30 | 04 |2000", 2000, 4, 30},
      {"31 March, month down: 29 Feb 2000", {2000, 3, 31}, "RD", " 29 | 02 |2000", 2000, 2, 29},
      {"31 December, month up: January", {2023, 12, 31}, "RU", " 31 | 01 |2023", 2023, 1, 31},
      {"30 days: 30 April up", {2023, 4, 30}, "U", " 01 | 04 |2023", 2023, 4, 1},
      {"31 days: 1 July down", {2023, 7, 1}, "D", " 31 | 07 |2023", 2023, 7, 31},
      {"year down from 1990", {1990, 6, 15}, "LD", " 15 | 06 |2100", 2100, 6, 15},
      {"year up from 2100", {2100, 6, 15}, "LU", " 15 | 06 |1990", 1990, 6, 15},
      {"1985 opens as 1990", {1985, 6, 15}, "", " 15 | 06 |1990", 1990, 6, 15},
      {"1900 opens as 1990 (28 Feb)", {1900, 2, 29}, "", " 28 | 02 |1990", 1990, 2, 28},
      {"day 0 and month 0 open as 1/1", {2000, 0, 0}, "", " 01 | 01 |2000", 2000, 1, 1},
      {"day 255 opens as the last", {2000, 13, 255}, "", " 31 | 12 |2000", 2000, 12, 31},
      {"31 April stored opens as 30", {2000, 4, 31}, "D", " 29 | 04 |2000", 2000, 4, 29},
      {"Left cycles day, year, month", {2000, 5, 5}, "LLU", " 05 | 06 |2000", 2000, 6, 5},
      {"Right cycles back to the day", {2000, 5, 5}, "RRRU", " 06 | 05 |2000", 2000, 5, 6},
  };
  for (const StepCase& k : cases) {
    SCOPED_TRACE(k.what);
    CDatePickerControl* p = Picker(k.start);
    Keys("\r");
    ASSERT_TRUE(p->IsOpen());
    // With no keys the row shows what opening alone does to a stored date that is out of range,
    // such as 1985 becoming 1990.
    Keys(k.keys);
    EXPECT_EQ(Fields(p), k.fields);
    // Drops the event sent on opening, so that the two counted below belong to the commit.
    gEvents.clear();
    Keys("\r");
    EXPECT_FALSE(p->IsOpen());
    const TimeRecord v = Value(p);
    EXPECT_EQ(v.year, k.year);
    EXPECT_EQ(v.month, k.month);
    EXPECT_EQ(v.day, k.day);
    EXPECT_EQ(v.hour, 7);  // the time bytes are not the date picker's
    EXPECT_EQ(v.second, 9);
    EXPECT_TRUE(engine::IsValidDate(v.year, v.month, v.day));
    ASSERT_EQ(gEvents.size(), 2u);
    // The date travels as one number: year in the low 16 bits, month from bit 16, day from bit 24.
    // 29 February 2000 is 2000 + 131072 + 486539264 = 486672336.
    EXPECT_EQ(gEvents[0], "9 " + std::to_string(k.year | k.month << 16 | k.day << 24));
    EXPECT_EQ(gEvents[1], "23 3002");
    // Every case puts its picker in the same place, so the old one has to go before the next is
    // made.
    p->GetView()->GetParent()->RemoveChild(p->GetView());
  }
}

// Follows one picker through opening, Escape, opening again and Cancel. Each change sends a single
// 23, with 3001 for open and 3002 for closed.
TEST_F(DatePickerTest, OpensClosesAndReportsOncePerClose) {
  CDatePickerControl* p = Picker({2024, 5, 17});
  EXPECT_EQ(guitest::Narrow(p->valueText->GetText()), "05/17/2024");
  Keys("\r");
  EXPECT_EQ(gEvents, (std::vector<std::string>{"23 3001"}));
  EXPECT_FALSE(p->valueText->GetView()->IsVisible());
  EXPECT_TRUE(p->panel->IsVisible());
  EXPECT_EQ(gui::GetKeyRouter()->FocusedView(), p->FieldView(0));
  // Escape: closed, nothing written, focus back on the picker.
  gEvents.clear();
  // L goes from the day round to the year and U makes it 2025; X is Escape, after which the record
  // must still say 2024.
  Keys("LUX");
  EXPECT_EQ(gEvents, (std::vector<std::string>{"23 3002"}));
  EXPECT_EQ(Value(p).year, 2024);
  EXPECT_FALSE(p->IsOpen());
  EXPECT_FALSE(p->panel->IsVisible());
  EXPECT_TRUE(p->valueText->GetView()->IsVisible());
  EXPECT_EQ(gui::GetKeyRouter()->FocusedView(), p->GetView());
  EXPECT_EQ(p->GetView()->GetHeight(), 40);  // back to its closed height
  // Reopened after closing with the year highlighted: only the day is.
  Keys("\r");
  EXPECT_EQ(p->HighlightedField(), 0);
  // The shadow marks the highlighted field, so it must have left the year along with the index.
  EXPECT_TRUE(p->FieldView(0)->GetShadow());
  EXPECT_FALSE(p->FieldView(1)->GetShadow());
  EXPECT_FALSE(p->FieldView(2)->GetShadow());
  // Cancel: 9 with no value, then the one close.
  gEvents.clear();
  p->OnCancel(gui::kEventActivate);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"9", "23 3002"}));
  p->OnCancel(gui::kEventActivate);  // closed already: nothing more
  EXPECT_EQ(gEvents.size(), 2u);
}

TEST_F(DatePickerTest, DisabledAndHiddenPickersDoNotOpen) {
  for (uint32_t state : {gui::kControlDisabled, gui::kControlHidden}) {
    CDatePickerControl* p = Picker({2024, 5, 17}, state);
    // The key is handed straight to the picker, and false means it was not used.
    EXPECT_FALSE(p->OnKey(engine::KeyAction::Enter));
    EXPECT_FALSE(p->IsOpen());
    EXPECT_TRUE(gEvents.empty());
  }
}

TEST_F(DatePickerTest, PanelLayoutAndThePointer) {
  CDatePickerControl* p = Picker({2024, 1, 31});
  // A second picker well below the first one's open panel, to be clicked later. It has to be
  // placed before the local struct Place is declared, which from there on hides the fixture's
  // function of that name.
  auto* other = Place(new gui::CDatePickerControl(Content()), 100, 400, 300, 40, 0x2000);
  other->SetValueKind(gui::kValueDate);
  Keys("\r");
  // The row layout: three arrow buttons, three fields, three arrows, Set
  // and Cancel, each row filling the 300-pixel panel.
  struct Place {
    gui::CView* v;
    int x, y, w, h;
  } places[] = {
      {p->upButtons[0]->GetView(), 0, 0, 100, 24},
      {p->upButtons[2]->GetView(), 200, 0, 100, 24},
      {p->FieldView(0), 0, 24, 100, 30},
      {p->FieldView(2), 200, 24, 100, 30},
      {p->downButtons[1]->GetView(), 100, 54, 100, 24},
      {p->setButton->GetView(), 0, 78, 150, 30},
      {p->cancelButton->GetView(), 150, 78, 150, 30},
  };
  for (const Place& e : places) {
    // Names the failing view by its position: 200024 is the one at x 200, y 24.
    SCOPED_TRACE(e.x * 1000 + e.y);
    EXPECT_EQ(e.v->GetX(), e.x);
    EXPECT_EQ(e.v->GetY(), e.y);
    EXPECT_EQ(e.v->GetWidth(), e.w);
    EXPECT_EQ(e.v->GetHeight(), e.h);
  }
  // The picker grows to hold its rows: 24 + 30 + 24 + 30 = 108.
  EXPECT_EQ(p->GetView()->GetHeight(), 108);
  EXPECT_EQ(guitest::Narrow(p->setButton->TextObject()->GetText()), "Set");
  EXPECT_EQ(guitest::Narrow(p->cancelButton->TextObject()->GetText()), "Cancel");
  gui::CPointerRouter* router = gui::GetPointerRouter();
  // Press and release at one point, in screen coordinates. The panel's corner is at (100, 100), so
  // the clicks below add that to a place inside it.
  auto click = [&](int x, int y) {
    m.Run([&] {
      router->LeftDown(x, y, 0);
      router->LeftUp(x, y, 0);
    });
  };
  // The month's up arrow (an own button): stepped, still open; 31 Jan
  // becomes 29 Feb 2024.
  gEvents.clear();
  // x 150 is the middle column and y 12 the top row of arrows.
  click(100 + 150, 100 + 12);
  EXPECT_TRUE(p->IsOpen());
  EXPECT_EQ(Fields(p), " 29 | 02 |2024");
  EXPECT_TRUE(gEvents.empty());
  // A click on another control closes without writing.
  App()->SetFocus(p->FieldView(0));
  // Lands inside the second picker, which covers x 100 to 400 and y 400 to 440.
  click(150, 420);
  EXPECT_FALSE(p->IsOpen());
  EXPECT_EQ(gEvents, (std::vector<std::string>{"23 3002"}));
  // The fields had reached 29 February, but the record keeps January because that step was never
  // committed.
  EXPECT_EQ(Value(p).month, 1);
  // Set by the pointer commits.
  App()->SetFocus(p->GetView());
  // Opening starts from the record again, 31 January, and not from the February date left behind.
  // One step up wraps the day to 1.
  Keys("\rU");
  gEvents.clear();
  // (75, 90) in the panel is the middle of the Set button's width, within its row from y 78 to
  // 108.
  click(100 + 75, 100 + 90);
  EXPECT_FALSE(p->IsOpen());
  EXPECT_EQ(Value(p).day, 1);
  EXPECT_EQ(Value(p).month, 1);
  ASSERT_EQ(gEvents.size(), 2u);
  EXPECT_EQ(gEvents[1], "23 3002");
}

}  // namespace
