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
#include "support/boot_board.h"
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

// The picture follows the prompt text's rule: a missing or short board
// setting shows no prompt, so the picture is blanked as well.
TEST_F(LargeScreen, WithoutTheBoardsSettingThePictureIsBlankedAsTheTextIsLeftOut) {
  struct Case {
    const char* what;
    Bytes setting;  // empty: no variable
  } cases[] = {{"no setting", {}}, {"a setting too short for byte 7", Bytes(5, 1)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewMachine();
    InstallConsoles(Screen(3840, 2160));
    SetQuietBoot(1);
    if (!c.setting.empty()) SetVariable(u"SIBoardItemControl", kBoardItemControlGuid, kNvBs, c.setting);
    Volume().Put(kPostLogoFile, SolidBmp(200, 100, kBlue));
    Volume().Put(kLargeScreenPromptFile, SolidBmp(400, 60, kWhite));
    ASSERT_EQ(StartEngine(), EFI_SUCCESS);
    EXPECT_EQ(PromptPixel(3840, 2160), 0u);
  }
}

TEST_F(LargeScreen, OnASmallScreenNoPictureIsRead) {
  InstallConsoles(Screen(1920, 1080));
  SetQuietBoot(1);
  SetSetupPrompt(0);
  Volume().Put(kPostLogoFile, SolidBmp(200, 100, kBlue));
  ASSERT_EQ(StartEngine(), EFI_SUCCESS);
  int reads = volume->reads;
  engine::DrawLargeScreenPrompt();
  engine::DrawLargeScreenLogo();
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

// Blanking draws the prompt picture's own size in black: what was drawn is
// blanked, a damaged picture that could not be drawn is left alone (and
// what the screen shows there stays).
TEST_F(LargeScreen, DamagedPromptPicturesAreLeftAlone) {
  constexpr uint32_t kGreen = 0x20C040;
  Bytes valid = SolidBmp(400, 60, kWhite);
  Bytes shortFile(valid.begin(), valid.begin() + 10);
  Bytes pastTheEnd = valid;
  uint32_t offset = 0x7FFFFFF0;
  std::memcpy(&pastTheEnd[10], &offset, 4);
  Bytes headerPastPixels = valid;
  uint32_t info = 0x1000;
  std::memcpy(&headerPastPixels[14], &info, 4);
  struct Case {
    const char* what;
    Bytes picture;
    bool drawn;
  } cases[] = {
      {"a sound picture", valid, true},
      {"a file cut after its header's start", shortFile, false},
      {"the headers alone", Bytes(valid.begin(), valid.begin() + 54), false},
      {"pixels past the file's end", pastTheEnd, false},
      {"an info header past the pixels, drawn all the same", headerPastPixels, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewMachine();
    Boot(3840, 2160, 1, c.picture);
    EXPECT_EQ(PromptPixel(3840, 2160), c.drawn ? kWhite : 0u);
    // Something else on screen where the prompt goes.
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL green{0x40, 0xC0, 0x20, 0};
    consoles->Gop()->Blt(consoles->Gop(), &green, EfiBltVideoFill, 0, 0, 1900, 2120, 40, 20, 0);
    SetSetupPrompt(0);
    engine::DrawLargeScreenLogo();
    EXPECT_EQ(PromptPixel(3840, 2160), c.drawn ? 0u : kGreen);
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

// A legacy boot that returned is tried again on each other device of the
// group of the legacy option BootCurrent names, while the legacy BIOS is
// there; anything else retries nothing.
TEST(BoardHooks, ALegacyBootIsRetriedOnTheOtherDevicesOfItsGroup) {
  boottest::BoardSettings s;
  s.bootUi = false;
  s.nvram = [](emu::Nvram& n) { emu::board::PutLegacyBootOptions(n); };
  s.atBoot = [](emu::Machine& m) {
    auto devices = emu::board::DefaultBbsDevices();
    for (auto& d : devices) d.bootable = false;
    emu::board::InstallLegacyBios(m, devices);
  };
  boottest::Board board(s);
  board.SetUp();
  ASSERT_EQ(engine::EnumerateBootOptions(), EFI_SUCCESS);
  auto* bios = board->Get<emu::board::LegacyBiosStandIn>();
  ASSERT_NE(bios, nullptr);
  // The board's first legacy option is the hard disks' group.
  const engine::BootOptionInfo* legacy = nullptr;
  for (UINTN i = 0; i < engine::gBootOptionCount && !legacy; ++i)
    if (engine::IsLegacyOption(engine::gBootOptions[i])) legacy = &engine::gBootOptions[i];
  ASSERT_NE(legacy, nullptr);
  ASSERT_GE(legacy->LegacyDeviceCount, 2u);
  struct Case {
    const char* what;
    posttest::Bytes bootCurrent;  // empty: none
    int retries;
  } cases[] = {
      {"a legacy option: each other device of its group", boottest::Order({legacy->OptionNumber}),
       legacy->LegacyDeviceCount - 1},
      {"a UEFI option", boottest::Order({0}), 0},
      {"no BootCurrent", {}, 0},
      {"a BootCurrent of four bytes", {uint8_t(legacy->OptionNumber), 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    board->nvram().Set(u"BootCurrent", fw::GuidPtr(kEfiGlobalVariableGuid), 0, 0, nullptr);
    if (!c.bootCurrent.empty())
      board->nvram().Put(u"BootCurrent", kEfiGlobalVariableGuid,
                         EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, c.bootCurrent);
    const int before = bios->bootCalls;
    EXPECT_EQ(board.test().Run([] { engine::RetryLegacyBootGroup(); }), emu::EndReason::None);
    EXPECT_EQ(bios->bootCalls - before, c.retries);
  }
  board.ExpectNoFaults();
}

}  // namespace
