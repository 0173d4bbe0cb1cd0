// fwsetup-emu with a script, as a user drives the front page: DEL opens
// the advanced frame, Escape and Enter (discard) lead to the front page.
// There the buttons are rearranged by dragging and the order is kept
// across a reset after F10 saves; the boot priority page's dragged order
// is stored in BootOrder and boots first; the boot override page boots
// the device clicked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/test_machine.h"

namespace {

std::string Emu() {
  const char* p = std::getenv("FWSETUP_EMU");
  return p ? p : "./fwsetup-emu";
}

// The bytes of an NVRAM file's variable line ("var GUID ATTR NAME HEX").
std::string StoredHex(const std::string& nvram, const std::string& guidAndAttributes, const std::string& name) {
  std::istringstream in(nvram);
  std::string line, prefix = "var " + guidAndAttributes + " " + name + " ";
  while (std::getline(in, line))
    if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
  return {};
}

// A press at (x, y), a move in steps to (toX, toY) and the release, from
// `at` on (ms).
std::string Drag(int at, int x, int y, int toX, int toY) {
  std::ostringstream s;
  s << "at " << at << " pointer " << x << " " << y << " none\n";
  s << "at " << at + 50 << " pointer " << x << " " << y << " left\n";
  for (int i = 1; i <= 10; ++i)
    s << "at " << at + 50 + i * 30 << " pointer " << x + (toX - x) * i / 10 << " " << y + (toY - y) * i / 10
      << " left\n";
  s << "at " << at + 400 << " pointer " << toX << " " << toY << " none\n";
  return s.str();
}

std::string Click(int at, int x, int y) {
  std::ostringstream s;
  s << "at " << at << " pointer " << x << " " << y << " none\n"
    << "at " << at + 50 << " pointer " << x << " " << y << " left\n"
    << "at " << at + 100 << " pointer " << x << " " << y << " none\n";
  return s.str();
}

// From POST to the front page: the advanced frame, Escape, Enter on the
// discard question.
constexpr char kToFrontPage[] = "at 300 key DEL\nat 2500 key ESC\nat 2800 key ENTER\n";
// The front page's buttons (centres, 1024 x 768): their places from the
// left, and the boot lists' lines.
constexpr int kButtonY = 616;
int ButtonX(int place) { return 170 + 171 * place; }
int LineY(int line) { return 165 + 60 * line; }

struct RunResult {
  int exitCode;
  std::string output, events, nvram;
};

RunResult RunScript(const fwtest::TempDir& dir, const std::string& script, int timeout) {
  std::ofstream(dir.File("script")) << script;
  auto r = fwtest::RunProcess(Emu() + " --headless --nvram " + dir.File("nv") + " --events " + dir.File("events") +
                              " --script " + dir.File("script") + " --frames " + dir.path() + " --timeout " +
                              std::to_string(timeout) + " 2>&1");
  return {r.exitCode, r.output, fwtest::ReadFile(dir.File("events")), fwtest::ReadFile(dir.File("nv"))};
}

// "Exit" dragged before "Setup", Setup clicked (now second), F10 and Ok
// save and reset; in the next boot the front page has Exit first: Enter
// on its first (focused) button leaves setup and the OS boots.
TEST(FrontPageRun, TheDraggedButtonOrderIsSavedAndSurvivesAReset) {
  fwtest::TempDir dir;
  std::string script = std::string(kToFrontPage) + "at 3200 frame front-before\n" +
                       Drag(3300, ButtonX(1), kButtonY, ButtonX(0) - 22, kButtonY) + "at 4000 frame front-dragged\n" +
                       Click(4300, ButtonX(1), kButtonY) + "at 5500 key F10\nat 6000 key ENTER\n" +
                       // the next boot
                       "at 7500 key DEL\nat 9700 key ESC\nat 10000 key ENTER\nat 10500 frame front-after-reset\n"
                       "at 10700 key ENTER\n";
  RunResult r = RunScript(dir, script, 25);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(StoredHex(r.nvram, "4DB88A62-6721-47A0-9082-280B00323594 7", "FPLayoutOrder"), "06000500070008000900")
      << "Exit (position 6) before Setup (5)";
  size_t reset = r.events.find("reset cold");
  ASSERT_NE(reset, std::string::npos) << r.events;
  EXPECT_NE(r.events.find("os-loader \"Windows Boot Manager\"", reset), std::string::npos)
      << "the first button of the next boot left setup";
  for (const char* frame : {"front-before", "front-dragged", "front-after-reset"})
    EXPECT_GT(fwtest::ReadFile(dir.File(std::string(frame) + ".png")).size(), 1000u) << frame;
}

// The boot priority page: "ubuntu" dragged above "Windows Boot Manager",
// Escape asks to store the order, Ok stores it and shows the front page;
// leaving boots ubuntu first.
TEST(FrontPageRun, TheBootPriorityPageStoresTheDraggedOrder) {
  fwtest::TempDir dir;
  std::string script = std::string(kToFrontPage) + Click(3300, ButtonX(3), kButtonY) +
                       Drag(4300, 600, LineY(1), 600, LineY(0) - 15) + "at 5000 frame boot-priority-dragged\n" +
                       "at 5300 key ESC\nat 5700 frame boot-priority-store\nat 5900 key ENTER\n"
                       "at 6700 key RIGHT\nat 6900 key ENTER\n";
  RunResult r = RunScript(dir, script, 12);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(StoredHex(r.nvram, "8BE4DF61-93CA-11D2-AA0D-00E098032B8C 7", "BootOrder"), "0100000002000300");
  EXPECT_NE(r.events.find("os-loader \"ubuntu\" boot-current 0001"), std::string::npos) << r.events;
}

// The boot override page: a click on the USB stick's line boots it at
// once; BootOrder stays as it was.
TEST(FrontPageRun, TheBootOverridePageBootsTheDeviceClicked) {
  fwtest::TempDir dir;
  std::string script = std::string(kToFrontPage) + Click(3300, ButtonX(4), kButtonY) + "at 4200 frame boot-override\n" +
                       Click(4400, 600, LineY(2));
  RunResult r = RunScript(dir, script, 12);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.events.find("boot-current 0002"), std::string::npos) << r.events;
  EXPECT_EQ(StoredHex(r.nvram, "8BE4DF61-93CA-11D2-AA0D-00E098032B8C 7", "BootOrder"), "0000010002000300");
}

}  // namespace
