// The user profiles on the demo board, driven by keys as its user does:
// F2 saves the setup values into NAME.CMO on the USB stick through the
// board's profile handler, loading it gives the saved values back, a
// damaged profile is refused with a message and changes nothing, Ctrl+F2
// writes the settings list, and names that are no plain file name save
// nothing.
#include "gui/setup/profiles/user_profiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "base/guid.h"
#include "gui/setup/service/setup_service.h"
#include "platform/emu/board/profile_handler.h"
#include "support/dialog_session.h"
#include "support/test_machine.h"
#include "uefi/board/variables.h"

namespace {

constexpr size_t kTuningByte = 453;

UINT8* LiveSetup() {
  VOID* data = nullptr;
  UINTN size = 0;
  if (EFI_ERROR(gui::SetupService()->FindVariable(u"Setup", &kSetupVariableGuid, &data, &size)) || size <= kTuningByte)
    return nullptr;
  return static_cast<UINT8*>(data);
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(UserProfiles, ASavedProfileGivesItsValuesBackAndADamagedOneChangesNothing) {
  fwtest::TempDir usb;
  const std::string stick = usb.path();
  UINT8 afterLoad = 0, afterDamaged = 0;
  EFI_STATUS launches[4] = {};
  dialogtest::Options o;
  o.settings = [&](boottest::BoardSettings& s) { s.options.usb = stick; };
  o.script =
      // Save: F2, the name, Enter; the saved box; Escape and Yes leave.
      "at 1000 key F2\nat 1300 text abc\nat 1500 key ENTER\nat 1900 frame profile-saved\nat 2000 key ENTER\n"
      "at 2300 key ESC\nat 2600 key ENTER\n"
      // Load abc.CMO (the first row): Enter, Yes, the loaded box.
      "at 3000 frame profile-page\nat 3200 key ENTER\nat 3500 key ENTER\nat 3900 key ENTER\n"
      "at 4300 key ESC\nat 4600 key ENTER\n"
      // The damaged copy (the second row).
      "at 5000 key DOWN\nat 5200 key ENTER\nat 5500 key ENTER\nat 5900 frame profile-damaged\nat 6000 key ENTER\n"
      "at 6300 key ESC\nat 6600 key ENTER\n"
      // Ctrl+F2: the settings list.
      "at 7000 key CTRL+F2\nat 7300 text abc\nat 7500 key ENTER\nat 7900 key ENTER\n"
      "at 8300 key ESC\nat 8600 key ENTER\n";
  auto board = dialogtest::RunWithStep(o, [&] {
    UINT8* setup = LiveSetup();
    ASSERT_NE(setup, nullptr);
    setup[kTuningByte] = 2;
    launches[0] = gui::SetupService()->LaunchUserProfile(&emu::board::BoardProfileHandler);
    setup[kTuningByte] = 3;
    launches[1] = gui::SetupService()->LaunchUserProfile(&emu::board::BoardProfileHandler);
    afterLoad = setup[kTuningByte];
    // A copy with one byte changed, beside the profile.
    std::string saved = Read(stick + "/abc.CMO");
    if (saved.size() > 40) saved[40] ^= 0x01;
    std::ofstream(stick + "/abd.CMO", std::ios::binary) << saved;
    setup[kTuningByte] = 3;
    launches[2] = gui::SetupService()->LaunchUserProfile(&emu::board::BoardProfileHandler);
    afterDamaged = setup[kTuningByte];
    launches[3] = gui::SetupService()->LaunchUserProfile(&emu::board::BoardProfileHandler);
  });
  for (EFI_STATUS s : launches) EXPECT_EQ(s, EFI_SUCCESS);
  EXPECT_EQ(afterLoad, 2) << "the saved value is back";
  EXPECT_EQ(afterDamaged, 3) << "a damaged profile changes nothing";
  std::string log = board->Log();
  EXPECT_NE(log.find("profile-made"), std::string::npos) << log;
  EXPECT_NE(log.find("profile-applied"), std::string::npos);
  EXPECT_NE(log.find("profile-refused crc"), std::string::npos);
  // No temporary file is left; the settings list starts with the byte-order
  // mark and its time stamp, then a setting.
  EXPECT_FALSE(std::filesystem::exists(stick + "/abc.CMO.new"));
  std::string list = Read(stick + "/abc_setting.txt");
  ASSERT_GT(list.size(), 40u);
  EXPECT_EQ(uint8_t(list[0]), 0xFF);
  EXPECT_EQ(uint8_t(list[1]), 0xFE);
  // The stamp is the clock's "[YYYY/MM/DD hh:mm:ss]" (the full year).
  std::string stamp;
  for (size_t i = 2; i + 1 < list.size() && list[i] != '\r'; i += 2) stamp += list[i];
  EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\[20\d\d/\d\d/\d\d \d\d:\d\d:\d\d\])"))) << stamp;
  EXPECT_NE(list.find(std::string("[\0", 2)), std::string::npos);
  board->ExpectNoFaults();
}

// A handler that cannot make a profile: the old profile of that name stays
// as it was (the new one is made before any file changes).
INT64 EFIAPI FailingHandler(UINT64 mode, UINT64*, VOID**) { return mode == 1 ? -1 : 0; }

TEST(UserProfiles, AFailedSaveKeepsTheOldProfile) {
  fwtest::TempDir usb;
  const std::string stick = usb.path();
  std::ofstream(stick + "/abc.CMO", std::ios::binary) << "the old profile";
  dialogtest::Options o;
  o.settings = [&](boottest::BoardSettings& s) { s.options.usb = stick; };
  o.script =
      "at 1000 key F2\nat 1300 text abc\nat 1500 key ENTER\nat 1900 frame profile-save-failed\nat 2000 key ENTER\n"
      "at 2300 key ESC\nat 2600 key ENTER\n";
  EFI_STATUS launched = EFI_NOT_STARTED;
  auto board = dialogtest::RunWithStep(o, [&] { launched = gui::SetupService()->LaunchUserProfile(&FailingHandler); });
  EXPECT_EQ(launched, EFI_SUCCESS);
  EXPECT_EQ(Read(stick + "/abc.CMO"), "the old profile");
  EXPECT_FALSE(std::filesystem::exists(stick + "/abc.CMO.new"));
  board->ExpectNoFaults();
}

TEST(UserProfiles, NamesThatAreNoPlainFileNameAreRefused) {
  for (const CHAR16* good : {u"abc", u"My profile 2", u"oc-1.5_x"}) EXPECT_TRUE(gui::IsValidProfileName(good));
  for (const CHAR16* bad : {u"", u"..", u"..\\x", u"a\\b", u"a/b", u"fs0:x", u"a*b", u"a?b", u"a|b", u"x.", u" . ",
                            u"a\tb", u"123456789012345678901"})
    EXPECT_FALSE(gui::IsValidProfileName(bad));
}

}  // namespace
