// fwsetup-emu --hii FILE, as an integrator runs it with a driver's package
// list: the example add-in card's forms (resources/forms/samples/nic.forms,
// compiled next to fwsetup-emu) are published by a driver of their own,
// whose varstores start from the forms' defaults; a damaged file is
// refused with its reason and counts as a fault of the run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/test_machine.h"

namespace {

std::string Emu() {
  const char* p = std::getenv("FWSETUP_EMU");
  return p ? p : "./fwsetup-emu";
}
std::string NicHii() { return Emu().substr(0, Emu().find_last_of('/') + 1) + "generated/nic.hii"; }

TEST(HiiFileRun, TheCardsFormsArePublishedWithTheirDefaults) {
  fwtest::TempDir dir;
  auto r = fwtest::RunProcess(Emu() + " --headless --nvram " + dir.File("nv") + " --events " + dir.File("events") +
                              " --timeout 30 --hii " + NicHii() + " 2>&1");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::string events = fwtest::ReadFile(dir.File("events"));
  EXPECT_NE(events.find("hii-file \"" + NicHii() + "\" VenHw(4E7C9D21-0B6A-4F3E-9A58-2D71C40E0000)"), std::string::npos)
      << events;
  std::string nv = fwtest::ReadFile(dir.File("nv"));
  // NicConfig: speed Auto, wake on LAN on, PXE IPv4, VLAN off, VLAN id 1,
  // iSCSI off, target port 3260; the name/value entries by their names.
  EXPECT_NE(nv.find("var 3F8C5A12-7B4E-4D21-9E06-5AC1D2B7E940 3 NicConfig 0001010001000000BC0C000000000000"),
            std::string::npos)
      << nv;
  EXPECT_NE(nv.find("var 5E2D7A40-1C93-4B6F-8D25-90A7E3C14B68 3 LinkWait 05"), std::string::npos) << nv;
  EXPECT_NE(nv.find("var 5E2D7A40-1C93-4B6F-8D25-90A7E3C14B68 3 Initiator "), std::string::npos) << nv;
}

TEST(HiiFileRun, ADamagedFileIsRefusedWithItsReason) {
  fwtest::TempDir dir;
  std::string whole = fwtest::ReadFile(NicHii());
  ASSERT_GT(whole.size(), 1000u);
  std::string cut = dir.File("cut.hii");
  {
    FILE* f = std::fopen(cut.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(whole.data(), 1, 1000, f);
    std::fclose(f);
  }
  auto r = fwtest::RunProcess(Emu() + " --headless --nvram " + dir.File("nv") + " --events " + dir.File("events") +
                              " --timeout 30 --hii " + cut + " 2>&1");
  EXPECT_NE(r.exitCode, 0) << r.output;
  std::string events = fwtest::ReadFile(dir.File("events"));
  EXPECT_NE(events.find("hii-file-refused \"" + cut + "\" \"bad package list length\""), std::string::npos) << events;
  EXPECT_EQ(fwtest::ReadFile(dir.File("nv")).find("NicConfig"), std::string::npos);
  // A file that is not there is a usage error.
  EXPECT_EQ(fwtest::RunProcess(Emu() + " --headless --hii " + dir.File("none.hii") + " 2>/dev/null").exitCode, 2);
}

}  // namespace
