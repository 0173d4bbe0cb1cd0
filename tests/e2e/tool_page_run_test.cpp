// fwsetup-emu with a script, as a user reaches the board's tools: the Tool
// tab shows its rows; a click on "Instant Flash" opens the flash utility
// over setup (exit command 0x27) and leaving it comes back to the Tool
// page; a click on "User Profile" opens the profile page through the
// board's driver, which hands the setup its profile handler, and F2 there
// saves a profile onto the USB stick.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/test_machine.h"

namespace {

std::string Emu() {
  const char* p = std::getenv("FWSETUP_EMU");
  return p ? p : "./fwsetup-emu";
}

// A pointer click at x, y at time t (ms): move, press, release.
std::string Click(int t, int x, int y) {
  std::string at = "at ", xy = " pointer " + std::to_string(x) + " " + std::to_string(y);
  return at + std::to_string(t) + xy + " none\n" + at + std::to_string(t + 50) + xy + " left\n" + at +
         std::to_string(t + 100) + xy + " none\n";
}

// The Tool tab in the tab bar, and the rows of its page (1024 x 768).
constexpr int kToolTabX = 271, kTabY = 93;
constexpr int kRowX = 124, kInstantFlashY = 168, kUserProfileY = 389;

TEST(ToolPageRun, InstantFlashOpensTheFlashUtilityAndUserProfileTheProfilePage) {
  fwtest::TempDir dir;
  std::string usb = dir.File("stick");
  std::filesystem::create_directories(usb);
  std::filesystem::copy_file(FWSETUP_DEMO_UPDATE, usb + "/K310P-2007.CAP");
  std::string script = "at 300 key DEL\n" + Click(2500, kToolTabX, kTabY) +
                       "at 3800 frame tool-page\n"
                       // Instant Flash: the utility lists the stick's file;
                       // Escape and Yes come back to the Tool page.
                       + Click(4000, kRowX, kInstantFlashY) +
                       "at 5500 frame flash-utility\nat 5700 key ESC\nat 6000 key ENTER\n"
                       "at 6600 frame tool-page-again\n"
                       // User Profile: F2 saves "abc"; the saved box; Escape
                       // and Yes leave the page.
                       + Click(7000, kRowX, kUserProfileY) +
                       "at 8500 frame profile-page\n"
                       "at 8700 key F2\nat 9000 text abc\nat 9200 key ENTER\nat 9700 frame profile-saved\n"
                       "at 9900 key ENTER\nat 10200 key ESC\nat 10500 key ENTER\nat 11000 frame tool-page-last\n";
  std::ofstream(dir.File("script")) << script;
  auto r = fwtest::RunProcess(Emu() + " --headless --nvram " + dir.File("nv") + " --usb " + usb + " --events " +
                              dir.File("events") + " --script " + dir.File("script") + " --frames " + dir.path() +
                              " --timeout 12 2>&1");
  EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 3) << r.output;
  std::string events = fwtest::ReadFile(dir.File("events"));
  // The utility opened (its opening clears "EnterKyUpdate") and flashed
  // nothing; no reset on leaving it from setup.
  EXPECT_NE(fwtest::ReadFile(dir.File("nv")).find("EnterKyUpdate 00"), std::string::npos)
      << fwtest::ReadFile(dir.File("nv"));
  EXPECT_EQ(events.find("flash-write"), std::string::npos);
  EXPECT_EQ(events.find("reset "), std::string::npos) << events;
  // The profile row reached the board's driver, whose handler made the
  // profile that F2 saved; the page returned when it was left.
  EXPECT_NE(events.find("hii-callback board CHANGING 0x1F00"), std::string::npos) << events;
  EXPECT_NE(events.find("profile-made"), std::string::npos) << events;
  EXPECT_NE(events.find("user-profile-page 0x0"), std::string::npos) << events;
  EXPECT_GT(fwtest::ReadFile(usb + "/abc.CMO").size(), 16u);
  // Each step shows a screen of its own; the Tool page comes back as it was.
  std::string tool = fwtest::ReadFile(dir.File("tool-page.png"));
  for (const char* frame : {"flash-utility", "profile-page", "profile-saved"}) {
    std::string shown = fwtest::ReadFile(dir.File(std::string(frame) + ".png"));
    EXPECT_GT(shown.size(), 1000u) << frame;
    EXPECT_NE(shown, tool) << frame;
  }
  EXPECT_GT(tool.size(), 1000u);
}

}  // namespace
