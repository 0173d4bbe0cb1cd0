// fwsetup-emu's consoles as a user runs them: headless with a script and
// PNG frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/emu/console/display.h"
#include "support/test_machine.h"

namespace {

// FWSETUP_EMU names the binary to run; without it the path is relative to the test's working
// directory.
std::string Emu() {
  const char* p = std::getenv("FWSETUP_EMU");
  return p ? p : "./fwsetup-emu";
}

// The temporary stream closes at the end of the statement, so the text is on disk before the
// emulator is started.
void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEST(ConsoleRun, HelpDescribesScriptsAndFrames) {
  auto r = fwtest::RunProcess(Emu() + " --help");
  EXPECT_EQ(r.exitCode, 0);
  for (const char* text : {"--script FILE", "--frames DIR", "pointer X Y", "reset-N.png", "exit.png"})
    EXPECT_NE(r.output.find(text), std::string::npos) << text;
}

// The first script line is valid and the second is not, so the message has to carry ":2:" after
// the file's path. The second run names a file that was never written. Both end with exit code 2.
TEST(ConsoleRun, ABadScriptIsBadUsageWithTheLineAndTheProblem) {
  fwtest::TempDir dir;
  Write(dir.File("s.txt"), "at 10 key F2\nat 20 key F99\n");
  auto r = fwtest::RunProcess(Emu() + " --headless --script " + dir.File("s.txt") + " 2>&1");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.output.find(dir.File("s.txt") + ":2: unknown key name \"F99\""), std::string::npos) << r.output;
  r = fwtest::RunProcess(Emu() + " --headless --script " + dir.File("missing.txt") + " 2>&1");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.output.find("cannot read"), std::string::npos) << r.output;
}

TEST(ConsoleRun, HeadlessRunMirrorsTextAndWritesTheExitFrame) {
  fwtest::TempDir dir;
  Write(dir.File("s.txt"), "# nothing waits for these yet\nat 50 key F2\nat 60 frame late\n");
  // Standard error is dropped here, unlike in the bad-script test, so the driver's text must
  // arrive on standard output.
  auto r = fwtest::RunProcess(Emu() + " --headless --timeout 5 --nvram " + dir.File("nv") + " --events " +
                              dir.File("events") + " --script " + dir.File("s.txt") + " --frames " +
                              dir.File("frames") + " 2>/dev/null");
  EXPECT_NE(r.output.find("setup engine driver started"), std::string::npos) << r.output;
  std::vector<uint32_t> px;
  uint32_t w = 0, h = 0;
  std::string error;
  // Fatal, as the size checks below mean nothing without a decoded picture.
  ASSERT_TRUE(emu::ReadPng(dir.File("frames/exit.png"), &px, &w, &h, &error)) << error;
  ASSERT_EQ(w, 1024u);
  ASSERT_EQ(h, 768u);
  // The screen itself is the driver's POST screen by then (its text in the
  // console font: tests/e2e/post_screen_run_test.cpp).
  std::string events = fwtest::ReadFile(dir.File("events"));
  // The logged mode has to agree with the size of the PNG, 1024x768.
  EXPECT_NE(events.find("gop-mode 2 1024x768"), std::string::npos) << events;
  EXPECT_NE(events.find("frame exit.png\n"), std::string::npos) << events;
  // Positions in the log stand for order: the exit frame is logged before the run's end.
  EXPECT_LT(events.find("frame exit.png"), events.find("run-end"));
}

}  // namespace
