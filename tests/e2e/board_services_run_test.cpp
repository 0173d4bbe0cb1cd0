// fwsetup-emu with the board's firmware services as a run sets them: an
// image the security policy refuses is not started and the boot goes on
// with the next boot option; services are left out by name, and a name
// that is no service is refused before the run starts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/test_machine.h"

namespace {

std::string Emu() {
  const char* p = std::getenv("FWSETUP_EMU");
  return p ? p : "./fwsetup-emu";
}

TEST(BoardServicesRun, ARefusedBootLoaderIsSkippedForTheNextOption) {
  fwtest::TempDir dir;
  auto r = fwtest::RunProcess(Emu() + " --headless --timeout 60 --deny-image windows-boot-manager --events " +
                              dir.File("events") + " 2>&1");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  const std::string events = fwtest::ReadFile(dir.File("events"));
  const size_t denied = events.find("image-denied \"windows-boot-manager\"");
  ASSERT_NE(denied, std::string::npos) << events;
  EXPECT_EQ(events.find("os-loader \"Windows Boot Manager\""), std::string::npos) << events;
  EXPECT_NE(events.find("os-loader \"", denied), std::string::npos) << events;
}

TEST(BoardServicesRun, ServicesAreLeftOutByName) {
  fwtest::TempDir dir;
  auto r = fwtest::RunProcess(Emu() + " --headless --timeout 30 --without hardware-monitor --without security-policy" +
                              " --events " + dir.File("events") + " 2>&1");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  auto bad = fwtest::RunProcess(Emu() + " --headless --without fan-control 2>&1");
  EXPECT_EQ(bad.exitCode, 2) << bad.output;
  EXPECT_NE(bad.output.find("names no board service"), std::string::npos) << bad.output;
}

}  // namespace
