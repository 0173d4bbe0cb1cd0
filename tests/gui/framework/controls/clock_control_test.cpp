// The clock: the sample date until the first tick, then the runtime
// clock's date, time and weekday on the virtual clock (across midnight),
// a failed clock read keeping the last texts, the activate notification
// from a click, Enter and the button (not its hover), a hidden clock
// hiding its button, and the timer given back when the clock goes.
#include "gui/framework/controls/clock_control.h"

#include <gtest/gtest.h>

#include <string>

#include "gui/framework/runtime/timer_manager.h"
#include "gui/framework/text/text_measure.h"
#include "support/control_test.h"

namespace {

using guitest::Narrow;

EFI_STATUS EFIAPI FailingGetTime(EFI_TIME* time, EFI_TIME_CAPABILITIES*) {
  // What a broken clock leaves: a record that is no date.
  if (time) std::memset(time, 0xEE, sizeof *time);
  return EFI_DEVICE_ERROR;
}

class ClockTest : public guitest::ControlTest {
 protected:
  void Build() {
    m.Run([&] {
      clock = Place(new gui::CClockControl(Content()), 100, 100, 180, 60);
      gui::PropertyListEntry* props = nullptr;
      gui::PropertyListEntry** tail = &props;
      gui::AppendPropertyU32(&tail, 304, 60);
      gui::AppendPropertyU32(&tail, 305, 0xFFFFFFFF);
      clock->ApplyProperties(props);
      gui::FreePropertyList(&props);
    });
  }
  void SetClock(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second) {
    EFI_TIME t = {};
    t.Year = year, t.Month = month, t.Day = day, t.Hour = hour, t.Minute = minute, t.Second = second;
    ASSERT_EQ(m.Run([&] { EXPECT_EQ(m.st()->RuntimeServices->SetTime(&t), EFI_SUCCESS); }), emu::EndReason::None);
  }
  std::string Date() { return Narrow(clock->dateText->GetText()); }
  std::string Time() { return Narrow(clock->timeText->GetText()); }
  std::string Weekday() { return Narrow(clock->weekdayText->GetText()); }
  gui::CClockControl* clock = nullptr;
};

TEST_F(ClockTest, TicksOnTheVirtualClockAcrossMidnight) {
  SetClock(2000, 1, 1, 23, 59, 58);
  Build();
  EXPECT_EQ(Date(), "20130101");  // until the first tick
  EXPECT_EQ(Time(), "23:59");
  EXPECT_EQ(Weekday(), "Saturday");
  RunUntil(Now() + 150, 1000);
  EXPECT_EQ(Date(), "01/01/2000");
  RunUntil(Now() + 2500, 1000);
  EXPECT_EQ(Date(), "01/02/2000");
  EXPECT_EQ(Time(), "00:00");
  EXPECT_EQ(Weekday(), "Sunday");
  // A read that fails keeps what the last good one showed.
  auto saved = m.st()->RuntimeServices->GetTime;
  m.st()->RuntimeServices->GetTime = FailingGetTime;
  RunUntil(Now() + 300, 1000);
  m.st()->RuntimeServices->GetTime = saved;
  EXPECT_EQ(Date(), "01/02/2000");
  EXPECT_EQ(Weekday(), "Sunday");
  EXPECT_EQ(clock->weekday, 0u);
}

// The frame's clock (170 x 36 at 1024 x 768, the time in 32 pixels): the
// time is one line whose box holds its widest text, to the clock's edge.
TEST_F(ClockTest, TheTimeIsOneLineThatFitsItsBox) {
  SetClock(2026, 12, 28, 8, 8, 0);
  m.Run([&] {
    clock = Place(new gui::CClockControl(Content()), 100, 100, 170, 36);
    gui::PropertyListEntry* props = nullptr;
    gui::PropertyListEntry** tail = &props;
    gui::AppendPropertyU32(&tail, 304, 36);
    clock->ApplyProperties(props);
    gui::FreePropertyList(&props);
  });
  EXPECT_EQ(Time(), "08:08");
  gui::CView* box = clock->timeText->GetView();
  EXPECT_EQ(box->GetX() + box->GetWidth(), clock->GetView()->GetWidth()) << "to the clock's right edge";
  EXPECT_EQ(clock->timeText->WrapMode(), 2) << "never wrapped";
  m.Run([&] {
    gfx::Paint paint;
    clock->timeText->MakePaint(&paint);
    EXPECT_LE(gui::MeasureTextWidth(u"00:00", 5, paint), box->GetWidth());
  });
}

TEST_F(ClockTest, ClickEnterAndTheButtonActivateTheButtonsHoverDoesNot) {
  Build();
  m.Run([&] { Focus(clock); });
  Keys("\r");
  m.Run([&] { clock->OnClick(5, 5, 0, clock->GetView()); });
  EXPECT_EQ(guitest::gEvents, (std::vector<std::string>{"9", "9"}));
  guitest::gEvents.clear();
  gui::CButtonControl* b = clock->button;
  b->hoverReports = true;  // its own 28 and 29 go to the clock, which drops them
  m.Run([&] {
    b->OnPointerEnter(2, 2, 0, b->GetView());
    b->OnPointerLeave(30, 2, 0, nullptr);
  });
  EXPECT_TRUE(guitest::gEvents.empty());
  m.Run([&] { b->OnClick(2, 2, 0, b->GetView()); });
  EXPECT_EQ(guitest::gEvents, (std::vector<std::string>{"9"}));
  // Disabled: no click; hidden: the button goes with it.
  guitest::gEvents.clear();
  m.Run([&] {
    clock->SetState(gui::kControlDisabled);
    clock->OnClick(5, 5, 0, clock->GetView());
    clock->SetState(gui::kControlHidden);
  });
  EXPECT_TRUE(guitest::gEvents.empty());
  EXPECT_FALSE(clock->GetView()->IsVisible());
  EXPECT_EQ(b->GetState(), gui::kControlHidden);
  EXPECT_FALSE(b->GetView()->IsVisible());
}

TEST_F(ClockTest, TheTimerSlotIsGivenBack) {
  Build();
  const uint32_t id = clock->timerId;
  ASSERT_NE(id, gui::kNoTimer);
  EXPECT_TRUE(gui::GetTimerManager()->callbackTimer(id & 0x7FFFFFFF).active);
  m.Run([&] { Content()->RemoveChild(clock->GetView()); });
  EXPECT_FALSE(gui::GetTimerManager()->callbackTimer(id & 0x7FFFFFFF).active);
  RunUntil(Now() + 300, 1000);  // no tick reaches the clock that went
}

}  // namespace
