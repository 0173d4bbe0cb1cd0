// The board's hook members: the large-screen setup prompt picture, drawn
// on large screens and blanked again when the board disables the prompt,
// a reset another module asked for, carried out right after the logo, and
// the CMOS flag cleared before setup resets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/guid.h"
#include "engine/board/board_hooks.h"
#include "platform/hw.h"
#include "support/engine_support.h"
#include "support/post_engine.h"
#include "support/test_machine.h"
#include "uefi/board/post_services.h"
#include "uefi/fwsetup/firmware_files.h"

namespace {

using posttest::Bytes;
using posttest::EngineTest;
using posttest::SolidBmp;

constexpr uint32_t kWhite = 0xFFFFFF, kBlue = 0x2050C0;

// The screen modes of a test: the current one first.
emu::ConsoleOptions Screen(uint32_t width, uint32_t height) {
  emu::ConsoleOptions o;
  o.modes = {{width, height}, {1024, 768}};
  o.initialMode = 0;
  return o;
}

class LargeScreen : public EngineTest {
 protected:
  // The POST screen with the quiet-boot logo and the prompt picture (400 x
  // 60, white) on a screen of the given size.
  void Boot(uint32_t width, uint32_t height, uint8_t promptSetting, Bytes prompt = SolidBmp(400, 60, kWhite)) {
    InstallConsoles(Screen(width, height));
    SetQuietBoot(1);
    SetSetupPrompt(promptSetting);
    Volume().Put(kPostLogoFile, SolidBmp(200, 100, kBlue));
    Volume().Put(kLargeScreenPromptFile, prompt);
    ASSERT_EQ(StartEngine(), EFI_SUCCESS);
  }
  // The prompt picture's place: centred, at the bottom.
  uint32_t PromptPixel(uint32_t width, uint32_t height) { return PixelAt(int(width / 2), int(height - 30)); }
};

TEST_F(LargeScreen, ThePromptPictureStaysWhenTheBoardShowsThePrompt) {
  Boot(3840, 2160, 1);
  EXPECT_EQ(PromptPixel(3840, 2160), kWhite);
}

TEST_F(LargeScreen, ThePromptPictureIsBlankedWhenTheBoardHidesThePrompt) {
  Boot(3840, 2160, 0);
  EXPECT_EQ(PromptPixel(3840, 2160), 0u);
  EXPECT_EQ(engine::gScaledLogoMode, 0) << "the prompt's settings";
}

TEST_F(LargeScreen, EitherDimensionMakesALargeScreen) {
  Boot(3840, 1080, 0);
  EXPECT_EQ(PromptPixel(3840, 1080), 0u) << "drawn, then blanked";
  EXPECT_GE(volume->reads, 3);
}

TEST_F(LargeScreen, OnASmallScreenNoPictureIsRead) {
  InstallConsoles(Screen(1920, 1080));
  SetQuietBoot(1);
  SetSetupPrompt(0);
  Volume().Put(kPostLogoFile, SolidBmp(200, 100, kBlue));
  ASSERT_EQ(StartEngine(), EFI_SUCCESS);
  int reads = volume->reads;
  engine::DrawLargeScreenPrompt();
  engine::BlankLargeScreenPrompt();
  EXPECT_EQ(volume->reads, reads);
}

TEST_F(LargeScreen, APalettePictureIsBlankedToBlackToo) {
  fwtest::pictures::BmpSpec s;
  s.width = 400;
  s.height = 60;
  s.bitsPerPixel = 8;
  s.palette = {0xFFFFFF, 0x00FF00};
  s.pixels.assign(400 * 60, 0);  // palette entry 0: white
  Boot(3840, 2160, 0, fwtest::pictures::WriteBmp(s));
  EXPECT_EQ(PromptPixel(3840, 2160), 0u);
}

TEST_F(LargeScreen, DamagedPromptPicturesAreLeftAlone) {
  Bytes valid = SolidBmp(400, 60, kWhite);
  Bytes shortFile(valid.begin(), valid.begin() + 10);
  Bytes pastTheEnd = valid;
  uint32_t offset = 0x7FFFFFF0;
  std::memcpy(&pastTheEnd[10], &offset, 4);
  Bytes headerPastPixels = valid;
  uint32_t info = 0x1000;
  std::memcpy(&headerPastPixels[14], &info, 4);
  for (const Bytes& picture : {shortFile, pastTheEnd, headerPastPixels}) {
    NewMachine();
    Boot(3840, 2160, 0, picture);
    EXPECT_TRUE(m->Faults().empty());
  }
}

// A reset another module asked for.
class PendingReset : public EngineTest {
 protected:
  void Request(uint8_t request, uint8_t type) {
    record = {request, type};
    EFI_HANDLE h = nullptr;
    ASSERT_EQ(
        m.bs()->InstallProtocolInterface(&h, fw::GuidPtr(kPendingResetProtocolGuid), EFI_NATIVE_INTERFACE, &record),
        EFI_SUCCESS);
  }
  PendingResetRequest record{};
};

TEST_F(PendingReset, ARequestIsCarriedOutOnceWithItsType) {
  struct Case {
    uint8_t type;
    emu::EndReason reason;
    EFI_RESET_TYPE reset;
  } cases[] = {
      {0, emu::EndReason::Reset, EfiResetCold},
      {1, emu::EndReason::Reset, EfiResetWarm},
      {2, emu::EndReason::Shutdown, EfiResetShutdown},
      {9, emu::EndReason::Reset, EfiResetCold},  // no reset type: cold
  };
  for (const Case& c : cases) {
    NewMachine();
    Request(1, c.type);
    EXPECT_EQ(m.Run([] { engine::RunPendingResetRequest(); }), c.reason) << int(c.type);
    if (c.reason == emu::EndReason::Reset) {
      EXPECT_EQ(m->lastResetType, c.reset) << int(c.type);
    }
    EXPECT_EQ(record.Request, 0) << "taken once";
  }
}

TEST_F(PendingReset, NoRequestChangesNothing) {
  Request(0, 1);
  EXPECT_EQ(m.Run([] { engine::RunPendingResetRequest(); }), emu::EndReason::None);
  engine::RunPendingResetRequest();  // and without the protocol at all
}

}  // namespace

namespace {

TEST(BoardHooks, TheCmosFlagIsClearedBeforeSetupResetsAndNothingElseChanges) {
  fwtest::TestMachine m;
  for (uint8_t reg : {0x83, 0x84, 0x85}) hw::CmosWrite(reg, 0xFF);
  engine::ClearCmosFlagBeforeReset();
  EXPECT_EQ(hw::CmosRead(0x84), 0xFD);
  EXPECT_EQ(hw::CmosRead(0x83), 0xFF);
  EXPECT_EQ(hw::CmosRead(0x85), 0xFF);
  engine::ClearCmosFlagBeforeReset();
  EXPECT_EQ(hw::CmosRead(0x84), 0xFD);
}

TEST(BoardHooks, RetryingALegacyGroupNeedsTheLegacyBiosAndALegacyBootCurrent) {
  // No legacy BIOS, no BootCurrent: nothing happens and nothing faults.
  fwtest::TestMachine m;
  engine::RetryLegacyBootGroup();
  EXPECT_TRUE(m->Faults().empty());
}

}  // namespace
