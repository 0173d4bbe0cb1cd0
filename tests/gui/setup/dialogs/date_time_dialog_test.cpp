// The date and time dialog on the demo board, opened by the frame's clock:
// its fields show the firmware clock and follow it each second until the
// user starts typing; a committed field is clamped into the record (the
// year to the clock's years); Save sets the emulated clock (kept in the
// NVRAM file the next boot reads) and returns to the frame; Cancel after
// an edit leaves the clock alone; a time that is no valid date is refused
// with a message and the dialog stays. Frame at 1024 x 768 and 1920 x 1080.
#include <gtest/gtest.h>

#include <string>

#include "base/memory.h"
#include "base/services.h"
#include "gui/setup/dialogs/date_time_dialog.h"
#include "gui/setup/frame/advanced_frame.h"
#include "gui/setup/panel/panel_session.h"
#include "gui/setup/rows/engine_rows.h"
#include "gui/setup/tree/page_state.h"

namespace {

using paneltest::RunSession;
using paneltest::Send;

constexpr UINT32 kClockNode = 28681;

gui::UiNode* Node(UINT32 id) { return gui::FindNodeById(gui::DateTimePage, id); }

// A field's shown number.
int Field(UINT32 id) {
  gui::UiNode* n = Node(id);
  if (!n || !n->Action || !n->Action->ValueText) return -1;
  return int(fw::LoadUnaligned<UINT64>(n->Action->ValueText));
}

EFI_TIME Clock() {
  EFI_TIME t = {};
  EXPECT_EQ(fw::gRuntimeServices->GetTime(&t, nullptr), EFI_SUCCESS);
  return t;
}

void OpenByTheClock() {
  Send(gui::FindNodeById(gui::AdvancedFrameRoot, kClockNode)->Action, gui::kEventActivate);
  ASSERT_TRUE(gui::DateTimePage);
  ASSERT_EQ(gui::CurrentPage, gui::DateTimePage);
}

void Commit(UINT32 field, UINT16 value) { Send(Node(field)->Action, gui::kEventActivate, &value); }

constexpr UINT32 kYear = 40967, kMonth = 40970, kDay = 40973, kHour = 40977, kMinute = 40980, kSecond = 40983;

TEST(DateTimeDialog, TheFieldsFollowTheClockUntilTheUserTypes) {
  struct Mode {
    uint32_t width, height;
  } modes[] = {{1024, 768}, {1920, 1080}};
  for (const Mode& m : modes) {
    SCOPED_TRACE(std::to_string(m.width));
    boottest::Board board(paneltest::Settings(m.width, m.height));
    board.SetUpWithDrivers();
    int secondAtOpen = -1;
    EXPECT_EQ(RunSession(board, {{2,
                                  [&] {
                                    OpenByTheClock();
                                    EFI_TIME now = Clock();
                                    EXPECT_EQ(Field(kYear), now.Year);
                                    EXPECT_EQ(Field(kMonth), now.Month);
                                    EXPECT_EQ(Field(kDay), now.Day);
                                    EXPECT_EQ(Field(kHour), now.Hour);
                                    EXPECT_EQ(Field(kMinute), now.Minute);
                                    secondAtOpen = Field(kSecond);
                                  }},
                                 {4, [&] { paneltest::WriteFrame(board, "date-time-" + std::to_string(m.width)); }},
                                 {6,
                                  [&] {
                                    // Seconds go by: a tick shows the clock again.
                                    fw::gBootServices->Stall(1'500'000);
                                    Send(gui::DateTimePage->Action, gui::kEventTimer);
                                    EXPECT_EQ(Field(kSecond), Clock().Second);
                                    EXPECT_NE(Field(kSecond), secondAtOpen) << "the clock moved on";
                                    // Typing in a field stops following it.
                                    EFI_TIME edited = gui::EditedDateTime;
                                    Send(Node(kMinute)->Action, gui::kEventEditing, &edited);
                                    EXPECT_EQ(gui::DateTimeLive, 0);
                                    gui::EditedDateTime.Second = 7;
                                    Send(gui::DateTimePage->Action, gui::kEventTimer);
                                    EXPECT_EQ(gui::EditedDateTime.Second, 7) << "the clock no longer followed";
                                    Send(Node(40986)->Action, gui::kEventActivate);  // Cancel
                                    EXPECT_EQ(gui::CurrentPage, gui::AdvancedFrameRoot);
                                  }}}),
              EFI_SUCCESS);
    EXPECT_EQ(board.Log().find("rtc-set"), std::string::npos) << "Cancel leaves the clock alone";
    board.ExpectNoFaults();
  }
}

TEST(DateTimeDialog, SaveSetsTheClockTheNextBootReads) {
  boottest::Board board(paneltest::Settings());
  board.SetUpWithDrivers();
  EXPECT_EQ(RunSession(board, {{2,
                                [&] {
                                  OpenByTheClock();
                                  EFI_TIME edited = gui::EditedDateTime;
                                  Send(Node(kYear)->Action, gui::kEventEditing, &edited);
                                  Commit(kYear, 2100);
                                  EXPECT_EQ(Field(kYear), 2097) << "the clock's last year";
                                  Commit(kMonth, 2);
                                  Commit(kDay, 29);
                                  Commit(kYear, 2023);
                                  EXPECT_EQ(Field(kDay), 28) << "no 29 February in 2023";
                                  Commit(kYear, 2024);
                                  Commit(kDay, 29);
                                  Commit(kHour, 24);
                                  EXPECT_EQ(Field(kHour), 0);
                                  Commit(kMinute, 30);
                                  Commit(kSecond, 15);
                                  Send(Node(40985)->Action, gui::kEventActivate);  // Save
                                  EXPECT_EQ(gui::CurrentPage, gui::AdvancedFrameRoot);
                                  EFI_TIME now = Clock();
                                  EXPECT_EQ(now.Year, 2024);
                                  EXPECT_EQ(now.Month, 2);
                                  EXPECT_EQ(now.Day, 29);
                                  EXPECT_EQ(now.Hour, 0);
                                  EXPECT_EQ(now.Minute, 30);
                                }}}),
            EFI_SUCCESS);
  EXPECT_NE(board.Log().find("rtc-set"), std::string::npos);
  // The next boot's clock: the NVRAM file keeps the offset from the board's time.
  EXPECT_NE(board->nvram().rtcOffsetSeconds, 0);
  board.ExpectNoFaults();
}

TEST(DateTimeDialog, ATimeThatIsNoDateIsRefusedAndTheDialogStays) {
  boottest::Board board(paneltest::Settings());
  board.SetUpWithDrivers();
  EXPECT_EQ(RunSession(board, {{2,
                                [&] {
                                  OpenByTheClock();
                                  // A clock that could not be read leaves a zeroed record.
                                  gui::EditedDateTime = {};
                                  EXPECT_EQ(gui::SaveEditedDateTime(), EFI_INVALID_PARAMETER);
                                  gui::GetApplication()->modalSinglePass = 1;  // the message box's one pass
                                  Send(Node(40985)->Action, gui::kEventActivate);
                                  gui::GetApplication()->modalSinglePass = 0;
                                  EXPECT_EQ(gui::CurrentPage, gui::DateTimePage) << "still in the dialog";
                                  // Opening again rebuilds the page and reads the clock.
                                  Send(Node(40986)->Action, gui::kEventActivate);
                                  OpenByTheClock();
                                  EXPECT_EQ(Field(kYear), Clock().Year);
                                }}}),
            EFI_SUCCESS);
  EXPECT_EQ(board.Log().find("rtc-set"), std::string::npos);
  board.ExpectNoFaults();
}

}  // namespace
