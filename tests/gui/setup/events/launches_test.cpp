// Launches from setup on the demo board with its security policy
// (--deny-image): every image goes through LoadImage with a device path,
// so the policy decides it; a refusal anywhere (and nothing started) is
// told apart from an image that is nowhere to be found, also when the
// last attempt only found nothing.
#include "gui/setup/events/launches.h"

#include <gtest/gtest.h>

#include "support/boot_board.h"

namespace {

using boottest::Board;
using boottest::BoardSettings;

TEST(SetupLaunches, TheSecurityPolicyDecidesAndRefusalsAreToldApartFromMissingFiles) {
  const std::vector<std::string> everyLoader = {"ubuntu", "windows-boot-manager", "usb-installer", "dvd-installer"};
  const struct {
    const char* what;
    std::vector<std::string> denied;
    const char16_t* paths;
    bool booted;  // an OS loader started (the boot left setup)
    gui::LaunchVerdict verdict;
    const char* logged;
  } rows[] = {
      {"an allowed loader starts",
       {},
       u"\\EFI\\ubuntu\\shimx64.efi",
       true,
       gui::LaunchVerdict::Started,
       "image-start \"ubuntu\""},
      {"every copy refused", everyLoader, u"\\EFI\\BOOT\\BOOTX64.EFI", false, gui::LaunchVerdict::Denied,
       "image-denied \"ubuntu\""},
      {"nowhere to be found", {}, u"\\EFI\\none\\missing.efi", false, gui::LaunchVerdict::NotFound, nullptr},
      {"a refusal, then nothing found",
       {"ubuntu"},
       u"\\EFI\\ubuntu\\shimx64.efi|\\EFI\\none\\missing.efi",
       false,
       gui::LaunchVerdict::Denied,
       "image-denied \"ubuntu\""},
      {"nothing found, then the next path starts",
       {},
       u"\\EFI\\none\\missing.efi|\\EFI\\ubuntu\\shimx64.efi",
       true,
       gui::LaunchVerdict::Started,
       "image-start \"ubuntu\""},
      {"no path at all", {}, u"", false, gui::LaunchVerdict::NotFound, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    BoardSettings s;
    s.bootUi = false;
    s.options.deniedImages = r.denied;
    Board board(std::move(s));
    board.SetUp();
    gui::LaunchVerdict verdict = gui::LaunchVerdict::Started;
    emu::EndReason end = board.test().Run([&] { verdict = gui::LaunchImageFromSetup(nullptr, r.paths); });
    EXPECT_EQ(end == emu::EndReason::OsBooted, r.booted);
    if (!r.booted) {
      EXPECT_EQ(verdict, r.verdict);
    }
    if (r.logged) {
      EXPECT_NE(board.Log().find(r.logged), std::string::npos) << board.Log();
    }
    board.ExpectNoFaults();
  }
}

}  // namespace
