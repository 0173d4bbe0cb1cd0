// The POST message window: printing by line and by text, wrapping,
// scrolling inside the buffer at 80 x 24 and 100 x 31, placement below
// the small logo, re-layout for a narrower screen, the redraw of the text
// POST screen, and the POST key timer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/guid.h"
#include "engine/core/engine_state.h"
#include "engine/core/hooks.h"
#include "engine/core/text_screen.h"
#include "engine/core/util_services.h"
#include "engine/post/post_window.h"
#include "platform/emu/console/consoles.h"
#include "support/engine_support.h"
#include "support/fake_text_output.h"
#include "uefi/board/console_control.h"

namespace {

using engine::PostPrint;
using enginetest::FakeTextOutput;

// Screen rows are padded with blanks to their full width. Only the trailing ones go, so an empty
// row compares equal to u"" while a wrong indent still shows.
std::u16string Trimmed(std::u16string s) {
  while (!s.empty() && s.back() == u' ') s.pop_back();
  return s;
}

std::u16string Numbered(const char16_t* prefix, int n) {
  std::u16string s = prefix;
  for (char c : std::to_string(n)) s += static_cast<char16_t>(c);
  return s;
}

// The engine keeps this state in globals that outlive a test, so each field the tests change is
// put back here. It allocates no buffers: AllocateTextScreens comes after it, once the new size is
// set.
void ResetEngine(UINTN columns, UINTN rows) {
  engine::gScreenColumns = columns;
  engine::gScreenRows = rows;
  engine::gDirtyFirstRow = engine::gDirtyLastRow = engine::kNoDirtyRow;
  engine::ResetPostWindow(columns, rows);
  // PlacePostWindow takes a new top row only while this is FALSE.
  engine::gPostWindowPlaced = FALSE;
  engine::gPostAttribute = EFI_LIGHTGRAY;
  engine::gEngineState = engine::kEngineLoaded;
  // Without a drawer the redraw reserves no rows, and the window starts at row 0.
  engine::SetPostLogoDrawer(nullptr);
}

// Runs the window against a fake console, so a test can compare the engine's cell buffer (Row)
// with what was flushed to the screen (console.Row).
class PostWindow : public fwtest::MachineTest {
 protected:
  void SetUp() override {
    console.Install(m.st());
    ResetEngine(80, 24);
    ASSERT_EQ(engine::AllocateTextScreens(), EFI_SUCCESS);
  }
  void TearDown() override {
    engine::FreeTextScreens();
    engine::SetPostLogoDrawer(nullptr);
    MachineTest::TearDown();
  }
  // Reads the engine's buffer, not the console. Rows lie end to end, gScreenColumns cells apart:
  // at 80 columns row 4 starts at cell 320. That global must therefore match the layout the cells
  // were written with.
  static std::u16string Row(UINTN row) {
    UINTN columns = engine::gScreenColumns;
    const CHAR16* cells = engine::TextScreen()->Cells + row * columns;
    return Trimmed(std::u16string(cells, cells + columns));
  }
  // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
  void Print(const char16_t* text, PostPrint mode) { ASSERT_EQ(engine::PrintPostWindowText(text, mode), EFI_SUCCESS); }
  void PrintLines(const char16_t* prefix, int count) {
    for (int i = 0; i < count; ++i) Print(Numbered(prefix, i).c_str(), PostPrint::Line);
  }
  // The modes are numbered in this order; mode 1 is 100 x 31.
  FakeTextOutput console{{{80, 24}, {100, 31}, {80, 25}}};
};

TEST_F(PostWindow, TextStaysOnItsLineAndLinesMoveOn) {
  Print(u"abc", PostPrint::Text);
  Print(u"def", PostPrint::Text);
  EXPECT_EQ(Row(0), u"abcdef");
  EXPECT_EQ(engine::gPostCursorColumn, 6u);
  EXPECT_EQ(engine::gPostCursorRow, 0u);

  // A lone CR returns to the row's start: the next text overwrites it.
  Print(u"\rXY", PostPrint::Text);
  // Only the two cells under the new text change; the rest of the row is not cleared.
  EXPECT_EQ(Row(0), u"XYcdef");
  EXPECT_EQ(engine::gPostCursorColumn, 2u);

  // A text ending with a line break leaves the cursor at column 0.
  Print(u"!\r\n", PostPrint::Text);
  EXPECT_EQ(engine::gPostCursorColumn, 0u);
  EXPECT_EQ(engine::gPostCursorRow, 1u);

  // Line mode: from the cursor's line; then the start of the next line.
  Print(u"hello", PostPrint::Line);
  EXPECT_EQ(Row(1), u"hello");
  EXPECT_EQ(engine::gPostCursorRow, 2u);
  EXPECT_EQ(engine::gPostCursorColumn, 0u);
  Print(u"ends in a break\r\n", PostPrint::Line);
  // The text was on row 2. Its own break moves to row 3 and the end of a Line print moves to row
  // 4, leaving row 3 empty.
  EXPECT_EQ(engine::gPostCursorRow, 4u) << "the line after the next";

  // Wrapping: at the window's right edge in line mode, the screen's in
  // text mode.
  engine::gPostWindowRight = 60;
  std::u16string longText(100, u'w');
  // 100 characters in a window 60 wide fill row 4 and put 40 on row 5.
  Print(longText.c_str(), PostPrint::Line);
  EXPECT_EQ(Row(4), std::u16string(60, u'w'));
  EXPECT_EQ(Row(5), std::u16string(40, u'w'));
  EXPECT_EQ(engine::gPostCursorRow, 6u);
  // Text mode ignores the right edge of 60: 85 characters make a full row of 80 and 5 more on the
  // next.
  Print(std::u16string(85, u't').c_str(), PostPrint::Text);
  EXPECT_EQ(Row(6), std::u16string(80, u't'));
  EXPECT_EQ(Row(7), u"ttttt");
  EXPECT_EQ(engine::gPostCursorColumn, 5u);
  EXPECT_EQ(engine::gPostCursorRow, 7u);

  EXPECT_EQ(engine::PrintPostWindowText(nullptr, PostPrint::Line), EFI_INVALID_PARAMETER);
  EXPECT_EQ(console.outputCalls, 0) << "nothing is flushed before the window is placed";
}

TEST_F(PostWindow, ScrollingAt80x24) {
  engine::PlacePostWindow(0);
  PrintLines(u"line ", 30);
  EXPECT_EQ(Row(0), u"line 6");
  EXPECT_EQ(Row(23), u"line 29");
  // The cursor rests one row below the window. The scroll waits for the next print, so no blank
  // row is left at the bottom.
  EXPECT_EQ(engine::gPostCursorRow, 24u);
  EXPECT_EQ(console.Row(0), u"line 6");
  EXPECT_EQ(console.Row(23), u"line 29");
  EXPECT_FALSE(console.scrolled) << "the console itself never scrolls";

  // With the cursor just below a smaller window, a line scrolls first.
  ResetEngine(80, 24);
  engine::AllocateTextScreens();
  engine::ResetPostWindow(80, 10);
  // Row 10 still belongs to this window, so 11 lines fill rows 0 to 10 without scrolling. Only the
  // next print drops "r0".
  PrintLines(u"r", 11);
  EXPECT_EQ(engine::gPostCursorRow, 11u);
  Print(u"new", PostPrint::Line);
  EXPECT_EQ(Row(0), u"r1");
  EXPECT_EQ(Row(9), u"r10");
  EXPECT_EQ(Row(10), u"new");
}

TEST_F(PostWindow, ScrollingAt100x31StaysInsideTheBuffer) {
  ResetEngine(100, 31);
  engine::AllocateTextScreens();
  engine::gPostWindowBottom = 40;  // beyond the buffer: held to its last row
  engine::PlacePostWindow(0);
  // The bottom row is inclusive, hence the + 1. A bottom left at 40 would need 41 rows of 100,
  // 4100 cells.
  EXPECT_LE((engine::gPostWindowBottom + 1) * engine::gScreenColumns, engine::kTextScreenBufferCells);
  PrintLines(u"message ", 45);
  // 45 lines less 31 rows: the first 14 are gone.
  EXPECT_EQ(Row(0), u"message 14");
  EXPECT_EQ(Row(30), u"message 44");
  // The spare row below the screen only ever holds blanks.
  const engine::TextScreenBuffer* s = engine::TextScreen();
  // ASSERT stops at the first bad cell instead of reporting each one.
  for (UINTN i = engine::kTextScreenCells; i < engine::kTextScreenBufferCells; ++i) ASSERT_EQ(s->Cells[i], u' ') << i;

  std::u16string wide(150, u'q');
  // One print that needs two rows: 100 characters, then 50, so the window scrolls twice.
  Print(wide.c_str(), PostPrint::Line);
  EXPECT_EQ(Row(29), std::u16string(100, u'q'));
  EXPECT_EQ(Row(30), std::u16string(50, u'q'));
}

TEST_F(PostWindow, PlacingTheWindowBelowTheLogoDropsWhatDoesNotFit) {
  PrintLines(u"m", 22);
  // From row 5 there is room for 24 - 5 = 19 rows. Of the 22 printed, m0 to m2 are dropped and m3
  // lands on row 5.
  engine::PlacePostWindow(5);
  EXPECT_TRUE(engine::gPostWindowPlaced);
  EXPECT_EQ(engine::gPostWindowTop, 5u);
  EXPECT_EQ(engine::gPostCursorRow, 24u);
  for (UINTN r = 0; r < 5; ++r) EXPECT_EQ(Row(r), u"") << "row " << r;
  EXPECT_EQ(Row(5), u"m3") << "the 3 oldest rows are dropped";
  EXPECT_EQ(Row(23), u"m21");
  EXPECT_EQ(console.Row(5), u"m3");
  EXPECT_EQ(console.Row(23), u"m21");
  EXPECT_EQ(console.Row(0), u"");

  // Placed once: a later call only shows the rows again.
  console.ResetCounters();
  engine::PlacePostWindow(1);
  EXPECT_EQ(engine::gPostWindowTop, 5u);

  // Fewer rows than room: moved down, nothing dropped.
  ResetEngine(80, 24);
  engine::AllocateTextScreens();
  PrintLines(u"n", 4);
  engine::PlacePostWindow(3);
  EXPECT_EQ(Row(0), u"");
  EXPECT_EQ(Row(3), u"n0");
  EXPECT_EQ(Row(6), u"n3");
  // The cursor moves down with the text: 4 + 3.
  EXPECT_EQ(engine::gPostCursorRow, 7u);
  Print(u"after", PostPrint::Line);
  EXPECT_EQ(Row(7), u"after");
  EXPECT_EQ(console.Row(7), u"after") << "once placed, every print is flushed";
}

TEST_F(PostWindow, ReflowForANarrowerScreen) {
  ResetEngine(100, 31);
  engine::AllocateTextScreens();
  for (char16_t c : {u'a', u'b', u'c'}) Print(std::u16string(100, c).c_str(), PostPrint::Line);
  // Each row is cut to its first 80 cells, not wrapped. Wrapping would have put the last 20 "a"
  // cells at the start of row 1.
  engine::ReflowTextScreen(80);
  // Row needs the new width before it can read the packed cells: at 100 columns, row 1 would start
  // at cell 100, in the middle of the "b" row.
  engine::gScreenColumns = 80;
  EXPECT_EQ(Row(0), std::u16string(80, u'a'));
  EXPECT_EQ(Row(1), std::u16string(80, u'b'));
  EXPECT_EQ(Row(2), std::u16string(80, u'c'));
  EXPECT_EQ(Row(3), u"") << "the cells after the re-laid rows are blank";
  EXPECT_EQ(Row(4), u"");
  engine::ReflowTextScreen(120);  // not narrower: nothing
  EXPECT_EQ(Row(0), std::u16string(80, u'a'));
}

// The engine takes plain function pointers, which cannot capture a fixture, so the counts live at
// file scope and each test zeroes its own.
int gRedrawHookRuns = 0;
void CountRedraw() { ++gRedrawHookRuns; }
int gLogoDraws = 0;
// Draws nothing; it only reports a height, from which the redraw works out the window's top row.
EFI_STATUS FortyPixelLogo(UINTN* height) {
  ++gLogoDraws;
  *height = 40;
  return EFI_SUCCESS;
}

TEST_F(PostWindow, RedrawingTheTextPostScreen) {
  gRedrawHookRuns = 0;
  ASSERT_EQ(engine::AttachHookFunction(engine::HookFunction::SignalConsoleReadyGroup, &CountRedraw), EFI_SUCCESS);
  PrintLines(u"early ", 3);
  engine::RedrawPostScreen();
  EXPECT_EQ(engine::gEngineState, engine::kEngineTextPost);
  EXPECT_EQ(console.Row(0), u"early 0");
  EXPECT_EQ(console.Row(2), u"early 2");
  EXPECT_EQ(gRedrawHookRuns, 1) << "PostScreenRedrawHook ran";
  EXPECT_FALSE(console.cursorVisible);

  // A second redraw shows the messages again on the cleared console.
  engine::RedrawPostScreen();
  EXPECT_EQ(console.Row(1), u"early 1");
  EXPECT_EQ(gRedrawHookRuns, 2);

  // While booting only the cleared console.
  engine::gEngineState = engine::kEngineBooting;
  console.ResetCounters();
  engine::RedrawPostScreen();
  EXPECT_EQ(console.clearCalls, 1);
  EXPECT_EQ(console.outputCalls, 0);
  EXPECT_EQ(console.Row(0), u"");
  EXPECT_EQ(engine::gEngineState, engine::kEngineBooting);
  EXPECT_EQ(gRedrawHookRuns, 2);

  // No console: nothing.
  m.st()->ConOut = nullptr;
  // Back to the loaded state, so that a redraw which went ahead without a console would show as a
  // change to kEngineTextPost.
  engine::gEngineState = engine::kEngineLoaded;
  engine::RedrawPostScreen();
  EXPECT_EQ(engine::gEngineState, engine::kEngineLoaded);
  console.Install(m.st());
}

TEST_F(PostWindow, TheWindowStartsBelowTheSmallLogo) {
  gLogoDraws = 0;
  engine::SetPostLogoDrawer(&FortyPixelLogo);
  PrintLines(u"msg ", 2);
  engine::RedrawPostScreen();
  EXPECT_EQ(gLogoDraws, 1);
  // Rounded up: two rows cover only 38 pixels, and text on row 2 would overlap the logo's last 2.
  EXPECT_EQ(engine::gPostWindowTop, 3u) << "40 pixels are three 19-pixel rows";
  EXPECT_EQ(console.Row(3), u"msg 0");
  EXPECT_EQ(console.Row(0), u"");
  EXPECT_EQ(console.clearCalls, 1) << "the console is not cleared over the logo just drawn";
}

TEST_F(PostWindow, RedrawChoosesAConsoleModeThatFits) {
  // The console shows 100 x 31, larger than the 80 x 24 buffer: its mode
  // is set to the buffer's size.
  ASSERT_EQ(console.protocol()->SetMode(console.protocol(), 1), EFI_SUCCESS);
  engine::RedrawPostScreen();
  EXPECT_EQ(console.columns(), 80u);
  EXPECT_EQ(console.rows(), 24u);

  // QueryMode of the current mode fails: 80 x 24.
  ResetEngine(100, 31);
  // The fake has modes 0 to 2, so 7 cannot be queried.
  console.protocol()->Mode->Mode = 7;
  engine::RedrawPostScreen();
  EXPECT_EQ(engine::gScreenColumns, 80u);
  EXPECT_EQ(engine::gScreenRows, 24u);
}

// Only SetMode is filled in; the redraw must not call the two null members.
struct ConsoleControlFake {
  EFI_CONSOLE_CONTROL_PROTOCOL protocol{nullptr, &SetMode, nullptr};
  static inline EFI_CONSOLE_CONTROL_SCREEN_MODE last = EfiConsoleControlScreenGraphics;
  static EFI_STATUS EFIAPI SetMode(EFI_CONSOLE_CONTROL_PROTOCOL*, EFI_CONSOLE_CONTROL_SCREEN_MODE mode) {
    last = mode;
    return EFI_SUCCESS;
  }
};

TEST_F(PostWindow, RedrawSwitchesTheConsoleToText) {
  ConsoleControlFake control;
  EFI_HANDLE h = nullptr;
  ASSERT_EQ(m.bs()->InstallProtocolInterface(&h, fw::GuidPtr(kEfiConsoleControlProtocolGuid), EFI_NATIVE_INTERFACE,
                                             &control.protocol),
            EFI_SUCCESS);
  // Starts from graphics, so the text mode found afterwards can only come from the redraw.
  ConsoleControlFake::last = EfiConsoleControlScreenGraphics;
  engine::RedrawPostScreen();
  EXPECT_EQ(ConsoleControlFake::last, EfiConsoleControlScreenText);
}

std::vector<std::pair<VOID*, UINT64>> gPolls;
void RecordPoll(VOID* data, UINT64 value) { gPolls.emplace_back(data, value); }

TEST_F(PostWindow, ThePostKeyTimerPollsAtOnceAndEveryHalfSecond) {
  gPolls.clear();
  ASSERT_EQ(engine::AttachHookFunction(engine::HookFunction::PollPostKeys, &RecordPoll), EFI_SUCCESS);
  ASSERT_EQ(engine::StartPostKeyTimer(), EFI_SUCCESS);
  EFI_EVENT timer = engine::gPostKeyTimer;
  ASSERT_NE(timer, nullptr);
  ASSERT_EQ(engine::StartPostKeyTimer(), EFI_SUCCESS);
  EXPECT_EQ(engine::gPostKeyTimer, timer) << "created once";

  // Lowering the TPL again dispatches the notifications that are pending.
  m.bs()->RestoreTPL(m.bs()->RaiseTPL(TPL_NOTIFY));  // notifications are delivered
  ASSERT_EQ(gPolls.size(), 1u) << "the first poll runs at once";
  EXPECT_EQ(gPolls[0].first, timer);
  EXPECT_EQ(gPolls[0].second, 0u);
  // 1.1 seconds in microseconds: polls at 0.5 s and 1.0 s join the first one, with 0.1 s to spare
  // before the next is due.
  m.bs()->Stall(1100000);
  EXPECT_EQ(gPolls.size(), 3u) << "then every 0.5 s";
  // The event belongs to this test's machine; left in the global, it would keep a later
  // StartPostKeyTimer from creating its own.
  engine::CloseEventAndNull(&engine::gPostKeyTimer);
}

// The same window on the board's own text console.
TEST(PostWindowOnTheBoardConsole, ScrollsWithoutScrollingTheConsole) {
  fwtest::TestMachine m;
  emu::ConsoleSystem* c = emu::InstallConsoles(*m, emu::ConsoleOptions{});
  ASSERT_NE(c, nullptr);
  for (auto size : {std::pair<UINTN, UINTN>{100, 31}, {80, 25}}) {
    ResetEngine(size.first, size.second);
    ASSERT_EQ(engine::AllocateTextScreens(), EFI_SUCCESS);
    // Takes the size from the globals ResetEngine has just set, so it has to follow that call.
    ASSERT_EQ(engine::SetConsoleModeToScreen(), EFI_SUCCESS);
    ASSERT_EQ(c->TextColumns(), static_cast<int>(size.first));
    engine::RedrawPostScreen();
    // Read after the redraw, so only the 50 prints below are measured.
    uint64_t scrolls = c->stats().scrolls;
    for (int i = 0; i < 50; ++i) engine::PrintPostWindowText(Numbered(u"boot message ", i).c_str(), PostPrint::Line);
    EXPECT_EQ(c->stats().scrolls, scrolls) << size.first;
    EXPECT_EQ(Trimmed(c->RowText(static_cast<int>(size.second) - 1)), u"boot message 49") << size.first;
    EXPECT_EQ(Trimmed(c->RowText(0)), Numbered(u"boot message ", 50 - static_cast<int>(size.second))) << size.first;
    engine::FreeTextScreens();
  }
  // Faults the machine recorded would otherwise pass unnoticed; each becomes a test failure.
  for (auto& f : m->Faults()) ADD_FAILURE() << "machine fault: " << f;
}

}  // namespace
