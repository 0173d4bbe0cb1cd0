// fwsetup-emu's POST screen as a user sees it: the board's quiet-boot logo
// with the setup prompt, a scripted F2 seen as a setup request, TAB
// leaving the logo for the text POST screen, and the text POST screen of a
// board whose quiet boot is off (checked in a frame taken during the boot
// flow's wait and in the event log).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/emu/console/console_font.h"
#include "platform/emu/console/display.h"
#include "support/frame_text.h"
#include "support/test_machine.h"

namespace {

std::string Emu() {
  const char* p = std::getenv("FWSETUP_EMU");
  return p ? p : "./fwsetup-emu";
}

struct EmuRun {
  int exitCode = -1;
  std::string events;
  std::vector<uint32_t> frame;
  uint32_t width = 0, height = 0;
};

// One headless run with a script, an NVRAM file and a frame taken during
// the boot flow's wait (the POST screen stays up through it).
EmuRun RunEmu(const fwtest::TempDir& dir, const std::string& script, bool frame = true) {
  std::ofstream(dir.File("script")) << script << "at 1000 frame post\n";
  EmuRun r;
  r.exitCode = fwtest::RunProcess(Emu() + " --headless --timeout 10 --nvram " + dir.File("nv") + " --events " +
                                  dir.File("events") + " --script " + dir.File("script") + " --frames " +
                                  dir.File("frames") + " >/dev/null 2>&1")
                   .exitCode;
  r.events = fwtest::ReadFile(dir.File("events"));
  std::string error;
  if (frame) {
    EXPECT_TRUE(emu::ReadPng(dir.File("frames/post.png"), &r.frame, &r.width, &r.height, &error)) << error;
  }
  std::remove(dir.File("events").c_str());
  return r;
}

int TextRow(const EmuRun& r, const std::u16string& text) { return fwtest::FrameTextRow(r.frame, r.width, text); }

int CountPixels(const EmuRun& r, int x0, int y0, int x1, int y1, bool (*match)(uint32_t)) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += match(r.frame[size_t(y) * r.width + size_t(x)]);
  return n;
}
bool IsBlue(uint32_t p) { return (p & 0xFF) > 0x80 && (p & 0xFF) > ((p >> 16) & 0xFF) + 0x40; }
bool IsPromptGrey(uint32_t p) { return p == 0x989898; }

size_t Find(const std::string& events, const std::string& what) { return events.find(what); }

TEST(PostScreenRun, TheBoardsQuietBootShowsTheLogoAndThePrompt) {
  fwtest::TempDir dir;
  EmuRun r = RunEmu(dir, "");
  EXPECT_EQ(r.exitCode, 0);
  ASSERT_EQ(r.width, 1024u);
  EXPECT_NE(Find(r.events, "console-mode graphics"), std::string::npos) << r.events;
  EXPECT_NE(Find(r.events, "debug \"POST screen: quiet-boot logo\""), std::string::npos) << r.events;
  // The logo, scaled into the middle of the screen, and the prompt line
  // 60 pixels above the bottom.
  EXPECT_GT(CountPixels(r, 300, 150, 724, 450, IsBlue), 2000);
  EXPECT_EQ(CountPixels(r, 0, 0, 1024, 140, IsBlue), 0);
  EXPECT_GT(CountPixels(r, 0, 768 - 79, 1024, 768 - 60, IsPromptGrey), 200);
  EXPECT_EQ(TextRow(r, u"fwsetup"), -1) << "the logo comes on a black screen";
}

// The time of the first event line that holds a fragment, -1 without one.
long long TimeOf(const std::string& events, const std::string& fragment) {
  size_t at = events.find(fragment);
  if (at == std::string::npos) return -1;
  size_t line = events.rfind('\n', at);
  return std::atoll(events.c_str() + (line == std::string::npos ? 0 : line + 1));
}

TEST(PostScreenRun, F2DuringPostIsASetupRequest) {
  fwtest::TempDir dir;
  EmuRun r = RunEmu(dir, "at 0 key F2\n", false);
  size_t post = Find(r.events, "debug \"POST screen: ");
  size_t setup = Find(r.events, "debug \"POST: setup requested\"");
  EXPECT_NE(setup, std::string::npos) << r.events;
  EXPECT_LT(post, setup);
  EXPECT_LT(setup, Find(r.events, "boot-ui-run"));
  // The boot flow took the request: no waiting out the 5 s timeout (setup
  // itself is not part of this build, so the boot follows at once).
  EXPECT_LT(TimeOf(r.events, "image-start \"Windows Boot Manager\""), 5000) << r.events;
  // CTRL+F2 is no request: the timeout runs out first.
  EmuRun other = RunEmu(dir, "at 0 key CTRL+F2\n", false);
  EXPECT_EQ(Find(other.events, "POST: setup requested"), std::string::npos) << other.events;
  EXPECT_GE(TimeOf(other.events, "image-start \"Windows Boot Manager\""), 5000) << other.events;
}

TEST(PostScreenRun, TabLeavesTheLogoForTheTextPostScreen) {
  fwtest::TempDir dir;
  EmuRun r = RunEmu(dir, "at 0 key TAB\n");
  size_t logo = Find(r.events, "debug \"POST screen: quiet-boot logo\"");
  size_t tab = Find(r.events, "debug \"POST: TAB left the quiet-boot logo\"");
  ASSERT_NE(tab, std::string::npos) << r.events;
  EXPECT_LT(logo, tab);
  EXPECT_LT(Find(r.events, "console-mode graphics"), Find(r.events, "console-mode text"));
  int version = TextRow(r, u"Version 1.05.0300. Copyright (C) 2019");
  ASSERT_GE(version, 1) << "below the small logo";
  EXPECT_EQ(TextRow(r, u"Please press DEL or F2 to enter UEFI BIOS setting"), version + 1);
  EXPECT_GT(CountPixels(r, 192, 146, 192 + 240, 146 + version * 19, IsBlue), 200) << "the small logo";
  EXPECT_EQ(CountPixels(r, 300, 300, 724, 500, IsBlue), 0) << "the big logo is gone";
}

TEST(PostScreenRun, WithQuietBootOffTheTextPostScreenShowsTheSignOn) {
  fwtest::TempDir dir;
  RunEmu(dir, "");  // makes the NVRAM file from the board's defaults
  // The board's engine settings with the quiet-boot byte (the last of 81) 0.
  std::string nv = fwtest::ReadFile(dir.File("nv"));
  std::regex setting("(ORLQVSSetup [0-9A-F]{160})01");
  ASSERT_TRUE(std::regex_search(nv, setting)) << nv;
  // ("$01" is the group: "$10" would be a tenth group, which is none.)
  std::ofstream(dir.File("nv")) << std::regex_replace(nv, setting, "$0100");
  EmuRun r = RunEmu(dir, "");
  EXPECT_NE(Find(r.events, "debug \"POST screen: text\""), std::string::npos) << r.events;
  EXPECT_EQ(Find(r.events, "console-mode graphics"), std::string::npos) << r.events;
  int version = TextRow(r, u"Version 1.05.0300. Copyright (C) 2019");
  ASSERT_GE(version, 1);
  EXPECT_EQ(TextRow(r, u"Please press DEL or F2 to enter UEFI BIOS setting"), version + 1);
}

}  // namespace
