// fwsetup-emu with a host folder as its USB stick, as a user captures the
// setup screen: DEL, then F12, Enter on the stick and Ok. The stick held a
// longer file of the very name the capture takes (an older capture of a
// larger screen, say): afterwards that file is the capture alone, the
// screen as it was at F12, and nothing of the old bytes after it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/capture_files.h"
#include "support/test_machine.h"

namespace {

std::string Emu() {
  const char* p = std::getenv("FWSETUP_EMU");
  return p ? p : "./fwsetup-emu";
}

TEST(ScreenCaptureRun, F12WritesTheScreenOverALongerFileOfThatName) {
  fwtest::TempDir dir;
  const std::string stick = dir.File("stick");
  capturetest::fs::create_directories(stick);
  // The board's clock starts at 14 November 2019 08:00:00; F12 comes three
  // seconds into the run.
  const std::string name = "191114080003.BMP";
  std::ofstream(stick + "/" + name, std::ios::binary) << std::string(4 * 1024 * 1024, '\x5A');
  std::ofstream(dir.File("script")) << "at 300 key DEL\n"
                                       "at 3100 frame before\nat 3100 key F12\nat 3500 key ENTER\n"
                                       "at 4000 frame saved\nat 4200 key ENTER\n";
  auto r = fwtest::RunProcess(Emu() + " --headless --nvram " + dir.File("nv") + " --usb " + stick + " --events " +
                              dir.File("events") + " --script " + dir.File("script") + " --frames " + dir.path() +
                              " --timeout 6 2>&1");
  EXPECT_EQ(r.exitCode, 3) << "the run's time ran out in setup\n" << r.output;
  const auto files = capturetest::Bmps(stick);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename().string(), name);
  const std::string bytes = fwtest::ReadFile(files[0].string());
  EXPECT_EQ(bytes.size(), 54u + 1024u * 768u * 4u);
  capturetest::Picture shot = capturetest::ReadBmp(bytes);
  ASSERT_EQ(shot.width, 1024u);
  ASSERT_EQ(shot.height, 768u);
  capturetest::Picture before = capturetest::ReadPng(dir.File("before.png"));
  EXPECT_EQ(capturetest::Differences(shot, before), 0u);
  EXPECT_GT(capturetest::Differences(capturetest::ReadPng(dir.File("saved.png")), before), 1024u * 100u)
      << "the box that names the file";
}

}  // namespace
