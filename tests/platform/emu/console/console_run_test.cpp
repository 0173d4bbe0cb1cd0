// The consoles across a run of boots: the script goes on after a reset,
// the display is shared with the run's parent, which writes the reset and
// exit frames; frames decode to what the console drew.
#include "console_fixture.h"
#include "platform/emu/console/console_font.h"
#include "platform/emu/console/host.h"
#include "platform/emu/runner.h"

namespace {

// A boot manager that echoes keys: 'r' resets, Esc shuts down.
void EchoKeys(emu::Machine& m) {
  // The loop has no exit of its own: a boot ends only through ResetSystem, or when the emulator
  // ends it while WaitForEvent is waiting.
  EFI_SYSTEM_TABLE* st = m.SystemTable();
  for (;;) {
    UINTN index;
    st->BootServices->WaitForEvent(1, &st->ConIn->WaitForKey, &index);
    EFI_INPUT_KEY k;
    // A wake-up without a key to read goes back to waiting, so k is used only after a successful
    // read.
    if (st->ConIn->ReadKeyStroke(st->ConIn, &k) != EFI_SUCCESS) continue;
    // Esc is tested before the echo, so it shuts down without drawing anything.
    if (k.ScanCode == SCAN_ESC) st->RuntimeServices->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
    CHAR16 text[2] = {k.UnicodeChar, 0};
    st->ConOut->OutputString(st->ConOut, text);
    // The reset comes after OutputString, so the 'r' is already on the screen when the reset frame
    // is taken.
    if (k.UnicodeChar == u'r') st->RuntimeServices->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  }
}

// Whether the text cell (column, row) of an 80 x 25 console on 1024 x 768
// shows `c` in light grey on black, pixel for pixel.
::testing::AssertionResult CellShows(const std::vector<uint32_t>& px, int column, int row, char16_t c) {
  const emu::ConsoleGlyph* g = emu::FindConsoleGlyph(c);
  if (!g) return ::testing::AssertionFailure() << "no glyph";
  // The text area is centred: 80 columns of 8 pixels make 640, leaving (1024 - 640) / 2 = 192 on
  // the left; 25 rows of 19 make 475, leaving 146 above after rounding down. Cell (2, 0) thus
  // starts at pixel (208, 146).
  const uint32_t left = 192 + uint32_t(column) * 8, top = 146 + uint32_t(row) * 19;
  for (int r = 0; r < emu::kCellHeight - 3; ++r)  // the cursor may underline the cell
    for (int x = 0; x < 8; ++x) {
      // Bit 7 of a glyph row is its leftmost pixel, so x = 0 tests 0x80 and x = 7 tests 0x01.
      uint32_t want = (g->rows[r] & (0x80 >> x)) ? 0x989898u : 0u;
      uint32_t got = px[size_t(top + uint32_t(r)) * 1024 + left + uint32_t(x)];
      if (got != want) return ::testing::AssertionFailure() << "pixel " << x << "," << r << " is " << std::hex << got;
    }
  return ::testing::AssertionSuccess();
}

std::vector<uint32_t> Frame(const std::string& path) {
  std::vector<uint32_t> px;
  uint32_t w = 0, h = 0;
  std::string error;
  EXPECT_TRUE(emu::ReadPng(path, &px, &w, &h, &error)) << error;
  EXPECT_EQ(w, 1024u);
  EXPECT_EQ(h, 768u);
  // A failed or wrongly sized read still yields a full-size picture, so CellShows cannot index
  // past its end. 0xDEAD is neither the text colour nor black, so every cell comparison on it
  // fails.
  if (px.size() != 1024u * 768) px.assign(1024u * 768, 0xDEAD);
  return px;
}

TEST(ConsoleRun, AScriptDrivesBootsAcrossAResetAndTheFramesShowTheScreen) {
  fwtest::TempDir dir;
  emu::ConsoleHost host;
  std::string error;
  ASSERT_TRUE(host.Open(&error)) << error;
  auto consoles = std::make_shared<emu::ConsoleOptions>();
  ASSERT_TRUE(
      emu::ParseScript("at 100 text ab\n"
                       "at 200 frame typed\n"
                       "at 300 key r\n"   // boot 1 resets here
                       "at 400 text c\n"  // boot 2 gets the rest
                       "at 450 frame second\n"
                       "at 500 key ESC\n",
                       "s", &consoles->script, &error))
      << error;
  consoles->framesDir = dir.path();
  host.SetFramesDir(dir.path());
  host.SetEventsPath(dir.File("events"));
  // The options are shared by pointer with the run below, so the script and frame folder set above
  // serve both boots.
  host.Attach(*consoles);
  emu::RunOptions o;
  o.machine.echoConsole = false;
  o.machine.eventsPath = dir.File("events");
  o.machine.consoles = consoles;
  o.machine.boardSetup.push_back(emu::InstallBoardConsoles);
  o.machine.bootManager = EchoKeys;
  o.host = &host;
  emu::RunResult r = emu::RunBoots(o);
  EXPECT_EQ(r.reason, emu::EndReason::Shutdown);
  // The 'r' ends boot 1 and the Esc ends boot 2.
  EXPECT_EQ(r.boots, 2);
  EXPECT_EQ(r.faults, 0);
  EXPECT_GE(r.endTime, 500 * emu::kUnitsPerMs);  // and the few polls after the key
  EXPECT_LT(r.endTime, 501 * emu::kUnitsPerMs);

  std::vector<uint32_t> typed = Frame(dir.File("typed.png"));
  EXPECT_TRUE(CellShows(typed, 0, 0, u'a'));
  EXPECT_TRUE(CellShows(typed, 1, 0, u'b'));
  std::vector<uint32_t> reset = Frame(dir.File("reset-1.png"));  // the screen as boot 1 reset
  // Boot 1 echoed a, b and r in columns 0 to 2.
  EXPECT_TRUE(CellShows(reset, 2, 0, u'r'));
  std::vector<uint32_t> second = Frame(dir.File("second.png"));  // a fresh screen in boot 2
  EXPECT_TRUE(CellShows(second, 0, 0, u'c'));
  std::vector<uint32_t> exit = Frame(dir.File("exit.png"));
  EXPECT_TRUE(CellShows(exit, 0, 0, u'c'));

  std::string events = fwtest::ReadFile(dir.File("events"));
  // Script times count from the start of the run, not of each boot: boot 2 starts at 300 ms and
  // its first key still comes at 400 ms. The last string spans two lines, so it also proves that
  // the exit frame comes directly before the end of the run.
  for (const char* line :
       {"100ms key a\n", "200ms frame typed.png\n", "300ms key r\n", "300ms reset cold ResetSystem\n",
        "300ms frame reset-1.png\n", "300ms boot 2\n", "400ms key c\n", "450ms frame second.png\n", "500ms key ESC\n",
        "500ms frame exit.png\n500ms run-end shutdown\n"})
    EXPECT_NE(events.find(line), std::string::npos) << line << "\n" << events;
}

TEST(ConsoleRun, WaitingForAKeyNoScriptBringsIsAHang) {
  emu::ConsoleHost host;  // no window: nothing else can type
  std::string error;
  ASSERT_TRUE(host.Open(&error)) << error;
  auto consoles = std::make_shared<emu::ConsoleOptions>();
  ASSERT_TRUE(emu::ParseScript("at 10 key x\n", "s", &consoles->script, &error));
  host.Attach(*consoles);
  emu::RunOptions o;
  o.machine.echoConsole = false;
  o.machine.consoles = consoles;
  o.machine.boardSetup.push_back(emu::InstallBoardConsoles);
  o.machine.bootManager = EchoKeys;
  o.host = &host;
  // The x at 10 ms is echoed and the loop waits again, with no script step left to wake it.
  emu::RunResult r = emu::RunBoots(o);
  EXPECT_EQ(r.reason, emu::EndReason::Hang);
  EXPECT_EQ(emu::ExitCodeFor(r), 6);
  // The hang is reported within a millisecond of emulated time after the last key, not after a
  // long timeout.
  EXPECT_LT(r.endTime, 11 * emu::kUnitsPerMs);
}

TEST(ConsoleRun, FramesAreWrittenOnRequestAndDecode) {
  fwtest::TempDir dir;
  fwtest::TestMachine m;
  emu::ConsoleOptions options;
  options.initialMode = 0;  // 640 x 480
  std::string error;
  ASSERT_TRUE(emu::ParseScript("at 5 frame now\n", "s", &options.script, &error));
  options.framesDir = dir.path();
  emu::ConsoleSystem* c = emu::InstallConsoles(*m, options);
  EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = c->Gop();
  // The fields run blue, green, red, reserved, so this pixel reads back as 0xFF8000.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL orange = {0x00, 0x80, 0xFF, 0};
  // 600 + 40 = 640 and 400 + 80 = 480, so the fill ends exactly in the bottom right corner of the
  // screen.
  ASSERT_EQ(gop->Blt(gop, &orange, EfiBltVideoFill, 0, 0, 600, 400, 40, 80, 0), EFI_SUCCESS);
  // Stall takes microseconds: these 10 ms carry the clock past the script's 5 ms step, and the
  // frame is written during the call. The fill must come first to be in the picture.
  m.bs()->Stall(10'000);
  EXPECT_TRUE(m->log().Contains("frame now.png"));
  std::vector<uint32_t> px;
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(emu::ReadPng(dir.File("now.png"), &px, &w, &h, &error)) << error;
  ASSERT_EQ(w, 640u);
  ASSERT_EQ(h, 480u);
  EXPECT_EQ(px[size_t(400) * 640 + 600], 0xFF8000u);
  EXPECT_EQ(px[size_t(479) * 640 + 639], 0xFF8000u);
  // Row 399 is just above the fill, so an offset of one row would show here.
  EXPECT_EQ(px[size_t(399) * 640 + 600], 0u);
  // The test API writes the same picture.
  ASSERT_TRUE(c->WriteFrame(dir.File("api.png"), &error)) << error;
  EXPECT_EQ(fwtest::ReadFile(dir.File("api.png")), fwtest::ReadFile(dir.File("now.png")));
  EXPECT_FALSE(c->WriteFrame(dir.File("no/such/dir.png"), &error));
  EXPECT_FALSE(emu::ReadPng(dir.File("missing.png"), &px, &w, &h, &error));
}

}  // namespace
