// fwsetup-emu with a script, as a user drives the graphical setup: DEL
// opens the advanced frame on its start page (the focus on the date); Down
// five times reaches "System Tuning Mode", Enter opens its list, Down and Enter choose "TARN
// Optimal" (the board driver's callback runs: CHANGING and CHANGED in the
// events log); F10 and Enter save and reset, and the NVRAM file holds the
// choice (Setup byte 453 = 2); the next boot goes on to the OS. A click on
// the Advanced tab shows its page (frames written for both).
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

TEST(SetupPagesRun, AOneOfChangedByKeysRunsTheCallbackAndIsSavedByF10) {
  fwtest::TempDir dir;
  std::string script = dir.File("script");
  std::ofstream(script) << "at 300 key DEL\n"
                           "at 2300 key DOWN\nat 2400 key DOWN\nat 2500 key DOWN\nat 2700 key DOWN\n"
                           "at 2900 key DOWN\nat 3100 frame tuning-focused\n"
                           "at 3200 key ENTER\nat 3600 key DOWN\nat 3800 key ENTER\n"
                           "at 4100 frame tuning-chosen\n"
                           "at 4300 key F10\nat 4700 frame save-box\nat 4900 key ENTER\n";
  auto r = fwtest::RunProcess(Emu() + " --headless --nvram " + dir.File("nv") + " --events " + dir.File("events") +
                              " --script " + script + " --frames " + dir.path() + " --timeout 30 2>&1");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::string events = fwtest::ReadFile(dir.File("events"));
  EXPECT_NE(events.find("hii-callback board CHANGING 0x1005"), std::string::npos) << events;
  EXPECT_NE(events.find("hii-callback board CHANGED 0x1005"), std::string::npos);
  EXPECT_NE(events.find("reset cold"), std::string::npos) << "the save resets";
  EXPECT_NE(events.find("os-loader \"Windows Boot Manager\""), std::string::npos) << "the next boot goes on";
  std::string hex = StoredHex(fwtest::ReadFile(dir.File("nv")), "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 7", "Setup");
  ASSERT_EQ(hex.size(), 456u * 2);
  EXPECT_EQ(hex.substr(453 * 2, 2), "02") << "TARN Optimal stored";
  for (const char* frame : {"tuning-focused", "tuning-chosen", "save-box"})
    EXPECT_GT(fwtest::ReadFile(dir.File(std::string(frame) + ".png")).size(), 1000u) << frame;
}

TEST(SetupPagesRun, AClickOnATabShowsItsPage) {
  fwtest::TempDir dir;
  std::string script = dir.File("script");
  std::ofstream(script) << "at 300 key DEL\n"
                           "at 2500 pointer 505 93 none\nat 2550 pointer 505 93 left\nat 2600 pointer 505 93 none\n"
                           "at 3500 frame advanced-tab\n"
                           "at 3700 key ESC\nat 4000 key ENTER\n"
                           // the front page: its second button leaves
                           "at 4500 key RIGHT\nat 4700 key ENTER\n";
  auto r = fwtest::RunProcess(Emu() + " --headless --nvram " + dir.File("nv") + " --events " + dir.File("events") +
                              " --script " + script + " --frames " + dir.path() + " --timeout 30 2>&1");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::string events = fwtest::ReadFile(dir.File("events"));
  EXPECT_NE(events.find("pointer 505 93 left"), std::string::npos) << events;
  EXPECT_EQ(events.find("reset "), std::string::npos) << "nothing changed";
  EXPECT_NE(events.find("os-loader"), std::string::npos);
  EXPECT_GT(fwtest::ReadFile(dir.File("advanced-tab.png")).size(), 1000u);
}

}  // namespace
