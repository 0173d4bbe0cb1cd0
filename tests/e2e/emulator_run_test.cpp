// The emulator program as a user runs it: options, exit codes, the event
// log and the driver's sign of life.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/test_machine.h"

namespace {

std::string Emu() {
  const char* p = std::getenv("FWSETUP_EMU");
  return p ? p : "./fwsetup-emu";
}

TEST(EmulatorRun, HelpDescribesOptionsAndExitsZero) {
  auto r = fwtest::RunProcess(Emu() + " --help");
  EXPECT_EQ(r.exitCode, 0);
  for (const char* option : {"--nvram", "--headless", "--clock", "--timeout", "--max-boots", "--events"})
    EXPECT_NE(r.output.find(option), std::string::npos) << option;
}

TEST(EmulatorRun, BadUsageExitsTwo) {
  EXPECT_EQ(fwtest::RunProcess(Emu() + " --no-such-option 2>/dev/null").exitCode, 2);
  EXPECT_EQ(fwtest::RunProcess(Emu() + " --clock sideways 2>/dev/null").exitCode, 2);
  EXPECT_EQ(fwtest::RunProcess(Emu() + " --timeout 2>/dev/null").exitCode, 2);
}

TEST(EmulatorRun, DriverEntryRunsAndTheEventLogRecordsTheBoot) {
  fwtest::TempDir dir;
  auto r = fwtest::RunProcess(Emu() + " --headless --nvram " + dir.File("nv") + " --events " + dir.File("events") +
                              " --timeout 30 2>/dev/null");
  EXPECT_NE(r.output.find("setup engine driver started"), std::string::npos) << r.output;
  std::string events = fwtest::ReadFile(dir.File("events"));
  // The driver found its setup data in its firmware file and built the
  // working variable cache from it, and drew the POST screen.
  EXPECT_NE(events.find("debug \"fwsetup: setup data: 34 variables\""), std::string::npos) << events;
  EXPECT_NE(events.find("debug \"POST screen: "), std::string::npos) << events;
  EXPECT_NE(events.find("0ms boot 1\n"), std::string::npos) << events;
  EXPECT_NE(events.find("image-start \"fwsetup setup engine\""), std::string::npos) << events;
  EXPECT_NE(events.find(" run-end "), std::string::npos) << events;
  // The store was created from the board's defaults.
  EXPECT_NE(fwtest::ReadFile(dir.File("nv")).find("# fwsetup-emu non-volatile store"), std::string::npos);
}

}  // namespace
