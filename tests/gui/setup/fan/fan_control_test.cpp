// The fan control services on the demo board's setup data and its
// emulated fan controller: the fan arithmetic's edge cases (signed, clamped,
// no division by zero), the records built from the fan variables, the
// settings applied to "VFan" and the controller (the floor and cap that the
// stored values have; nothing without the controller), the records
// published once, the fans taken back to their stored curves when the
// values are reloaded, and a calibration request measured by the board.
#include "gui/setup/fan/fan_control.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "base/guid.h"
#include "base/pool.h"
#include "engine/core/hooks.h"
#include "engine/core/variable_cache.h"
#include "engine/setup/save.h"
#include "gui/setup/service/setup_service.h"
#include "platform/emu/board/board_hardware.h"
#include "platform/emu/board/board_services.h"
#include "platform/emu/board/boot_time_services.h"
#include "platform/emu/board/setup_board.h"
#include "support/setup_data_loader.h"
#include "uefi/board/variables.h"

namespace {

namespace board = emu::board;

constexpr UINTN kVFanIndex = 27;
constexpr UINTN kVFanConfigIndex = 34;
constexpr uint32_t kNvBs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

TEST(FanArithmetic, SlopesDutiesAndPercentsAtTheirEdges) {
  struct {
    const char* what;
    INT64 rise, run;
    UINT8 slope;
  } slopes[] = {
      {"127 steps over 10 degrees: 12 and five eighths", 127, 10, 0x65},
      {"12.5 per degree", 100, 8, 0x64},
      {"flat", 0, 10, 0},
      {"a falling curve has no rise", -20, 10, 0},
      {"zero run: the steepest, no division", 50, 0, 0x7F},
      {"reversed points (negative run)", 50, -5, 0x7F},
      {"steeper than the register holds is capped, not wrapped", 255, 10, 0x7F},
      {"unsigned underflow of 255 - D1 with D1 > 255 cannot happen: signed", -45, 10, 0},
  };
  for (auto& c : slopes) EXPECT_EQ(gui::FanSlope(c.rise, c.run), c.slope) << c.what;
  struct {
    INT64 in;
    UINT32 duty, percent;
  } conversions[] = {{0, 0, 0},      {100, 255, 39}, {50, 128, 20},   {20, 51, 8},
                     {101, 255, 40}, {-5, 0, 0},     {255, 255, 100}, {300, 255, 100}};
  for (auto& c : conversions) {
    EXPECT_EQ(gui::FanDutyOfPercent(c.in), c.duty) << c.in;
    EXPECT_EQ(gui::FanPercentOfDuty(c.in), c.percent) << c.in;
  }
  EXPECT_EQ(gui::FanPercentOfDuty(128), 50u);
  EXPECT_EQ(gui::FanPercentOfDuty(51), 20u);
}

TEST(FanArithmetic, TheManualCurveIsKeptOrderedBelowTheCap) {
  struct {
    const char* what;
    UINT32 in[5], base, out[5];
  } cases[] = {
      {"all zero", {0, 0, 0, 0, 75}, 0, {0, 0, 5, 10, 75}},
      {"an upper temperature of 90 is held at 75", {0, 40, 60, 90, 75}, 0, {0, 40, 60, 75, 75}},
      {"reversed points are put in order", {0, 60, 40, 20, 75}, 0, {0, 10, 15, 20, 75}},
      {"a high base leaves the cap at 75", {0, 0, 0, 0, 0}, 70, {70, 65, 70, 75, 75}},
      {"a cap below its floor is raised, the points follow it down", {0, 20, 30, 40, 10}, 0, {0, 5, 10, 15, 15}},
  };
  for (auto& c : cases) {
    FanControlRecord r{};
    for (UINTN i = 0; i < 5; ++i) r.Words[kFanRecordManual + i] = c.in[i];
    gui::NormalizeManualCurve(&r, gui::kFanTemperatureCap, c.base);
    for (UINTN i = 0; i < 5; ++i) EXPECT_EQ(r.Words[kFanRecordManual + i], c.out[i]) << c.what << " word " << i;
  }
}

class FanControlTest : public sdtest::SetupDataTest {
 protected:
  void SetUp() override {
    sdtest::SetupDataTest::SetUp();
    board::PutSetupVariables(m->nvram());
    // The stored fan settings: both fans automatic, Standard.
    std::vector<uint8_t> stored(36, 0);
    stored[0] = stored[18] = 1;
    m->nvram().Set(u"VFan", fw::GuidPtr(kSetupVariableGuid), kNvBs, stored.size(), stored.data());
    std::vector<uint8_t> types = board::setup::DetectedFanTypes();
    m->nvram().Set(u"SetupHWMFeatures", fw::GuidPtr(kSetupVariableGuid), kNvBs, types.size(), types.data());
    LoadSetupData(sdtest::BoardSetupData());
    ASSERT_EQ(engine::LoadVariableCache(&engine::gVariableCache, nullptr), EFI_SUCCESS);
    engine::VariableCacheEntry& vfan = engine::gVariableCache.entries[kVFanIndex];
    if (!vfan.Data) {
      vfan.Data = static_cast<UINT8*>(fw::PoolAllocZero(36));
      vfan.Size = 36;
    }
    ASSERT_NE(engine::gVariableCache.entries[kVFanConfigIndex].Data, nullptr);
    ASSERT_EQ(gui::AttachSetupServiceHookMembers(), EFI_SUCCESS);
    engine::RunHook(engine::HookId::SetupStartLateHook);
  }
  void TearDown() override {
    gui::UninstallSetupServiceProtocol();
    sdtest::SetupDataTest::TearDown();
  }
  UINT8* VFan() { return engine::gVariableCache.entries[kVFanIndex].Data; }
  UINT8* VFanConfig() { return engine::gVariableCache.entries[kVFanConfigIndex].Data; }
  void WithController() {
    board::InstallFanHeaderRegisters(*m, true);
    fans = board::InstallFanController(*m);
  }
  UINT8 Reg(int bank, int reg) const { return fans->registers[bank][reg]; }
  std::vector<UINT32> Block(UINT32 fan, UINT32 type, UINTN at, UINTN n = 10) {
    const FanControlRecord* r = gui::FanRecord(fan, type);
    return std::vector<UINT32>(r->Words + at, r->Words + at + n);
  }
  board::FanControllerService* fans = nullptr;
};

TEST_F(FanControlTest, TheRecordsComeFromTheFanVariablesAndTheBoardsCurves) {
  auto* regs = board::InstallBoardRegister(*m, board::kDemoBoardKind);
  regs->temperatureOffset = 3;
  const uint8_t calibration[2] = {20, 40}, flags[8] = {2, 0, 0, 0, 1, 0, 0, 0};
  m->nvram().Set(u"FanCalibrateData", fw::GuidPtr(kFanCalibrateDataGuid), kNvBs, 2, calibration);
  m->nvram().Set(u"FanCalibrateFlag", fw::GuidPtr(kSetupVariableGuid), kNvBs, 8, flags);
  VFan()[0] = 1, VFan()[1] = 2;    // CPU: auto, Turbo
  VFan()[18] = 1, VFan()[19] = 1;  // chassis: auto, Silent
  VFan()[33] = 1;                  // the chassis fan may stop
  VFanConfig()[0] = 2;             // a Silent offset larger than the temperature
  VFanConfig()[2] = 98;            // a Turbo temperature past 100
  ASSERT_EQ(gui::LoadFanControlRecords(), EFI_SUCCESS);

  using V = std::vector<UINT32>;
  // CPU PWM: 2, 55, 98, 85, 95 less g on the second and third; Silent
  // takes 5 off the first three (never below 0), Turbo adds 5 (at most 100).
  EXPECT_EQ(Block(gui::kFanCpu, 0, kFanRecordStandard), (V{2, 52, 95, 85, 95, 64, 150, 200, 255, 255}));
  EXPECT_EQ(Block(gui::kFanCpu, 0, kFanRecordSilent), (V{0, 47, 90, 85, 95, 64, 150, 200, 255, 255}));
  EXPECT_EQ(Block(gui::kFanCpu, 0, kFanRecordTurbo), (V{7, 57, 100, 85, 95, 64, 150, 200, 255, 255}));
  // CPU DC takes g off the second temperature only; chassis never.
  EXPECT_EQ(Block(gui::kFanCpu, 1, kFanRecordStandard, 3), (V{40, 57, 75}));
  EXPECT_EQ(Block(gui::kFanChassis, 1, kFanRecordStandard, 3), (V{35, 55, 70}));
  // Profiles in force, output types, the chassis DC fan's stop choice.
  EXPECT_EQ(gui::ActiveFanRecord(gui::kFanCpu)->Words[kFanRecordProfile], 2u);
  EXPECT_EQ(gui::ActiveFanRecord(gui::kFanCpu)->Words[kFanRecordOutputType], 2u);
  EXPECT_EQ(gui::ActiveFanRecord(gui::kFanChassis)->Words[kFanRecordOutputType], 1u);  // detected DC
  EXPECT_EQ(gui::ActiveFanRecord(gui::kFanChassis)->Words[kFanRecordProfile], 1u);
  EXPECT_EQ(gui::ActiveFanRecord(gui::kFanChassis)->Words[kFanRecordFlags], 0x101u);
  // Minimum duties: calibrated where the calibration type matches.
  EXPECT_EQ(gui::FanRecord(gui::kFanCpu, 0)->Words[kFanRecordMinimumDuty], 51u);
  EXPECT_EQ(gui::FanRecord(gui::kFanCpu, 1)->Words[kFanRecordMinimumDuty], 153u);
  EXPECT_EQ(gui::FanRecord(gui::kFanChassis, 1)->Words[kFanRecordMinimumDuty], 102u);
  EXPECT_EQ(gui::FanRecord(gui::kFanChassis, 0)->Words[kFanRecordMinimumDuty], 51u);
  // Zero Manual bytes: 0, 5, 10 under the cap 75.
  EXPECT_EQ(Block(gui::kFanCpu, 0, kFanRecordManual), (V{0, 0, 5, 10, 75, 51, 0, 0, 0, 255}));

  // Published once: a second load reinstalls on the same handle.
  FanControlRecord* published = nullptr;
  ASSERT_EQ(m.bs()->LocateProtocol(fw::GuidPtr(kFanControlRecordsProtocolGuid), nullptr,
                                   reinterpret_cast<VOID**>(&published)),
            EFI_SUCCESS);
  EXPECT_EQ(published, gui::ActiveFanRecord(gui::kFanCpu));
  EXPECT_EQ(published + 1, gui::ActiveFanRecord(gui::kFanChassis));
  ASSERT_EQ(gui::LoadFanControlRecords(), EFI_SUCCESS);
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  ASSERT_EQ(
      m.bs()->LocateHandleBuffer(ByProtocol, fw::GuidPtr(kFanControlRecordsProtocolGuid), nullptr, &count, &handles),
      EFI_SUCCESS);
  EXPECT_EQ(count, 1u);
  m.bs()->FreePool(handles);
}

TEST_F(FanControlTest, ShortOrMissingVariablesKeepBothFansAtFullSpeed) {
  VFan()[0] = 3, VFan()[18] = 3;
  engine::gVariableCache.entries[kVFanConfigIndex].Size = 55;  // one byte short
  ASSERT_EQ(gui::LoadFanControlRecords(), EFI_SUCCESS);
  EXPECT_EQ(gui::ActiveFanRecord(gui::kFanCpu)->Words[kFanRecordProfile], UINT32(gui::kFanFullSpeed));
  EXPECT_EQ(gui::ActiveFanRecord(gui::kFanChassis)->Words[kFanRecordProfile], UINT32(gui::kFanFullSpeed));
  gui::UninstallSetupServiceProtocol();
  EXPECT_EQ(gui::LoadFanControlRecords(), EFI_NOT_FOUND);
}

TEST_F(FanControlTest, NothingChangesWithoutTheFanController) {
  ASSERT_EQ(gui::LoadFanControlRecords(), EFI_SUCCESS);
  std::vector<UINT8> before(VFan(), VFan() + 36);
  const UINT32 points[10] = {0, 30, 50, 70, 75, 51, 100, 150, 200, 255};
  EXPECT_EQ(gui::ApplyFanSetting(gui::kFanCpu, gui::kFanManual, points, gui::kFanModePwm, 0), EFI_NOT_FOUND);
  EXPECT_EQ(gui::ApplyFanSetting(gui::kFanChassis, gui::kFanFullSpeed, nullptr, gui::kFanModeDc, 0), EFI_NOT_FOUND);
  EXPECT_EQ(std::vector<UINT8>(VFan(), VFan() + 36), before);
  EXPECT_EQ(gui::ActiveFanRecord(gui::kFanCpu)->Words[kFanRecordProfile], 0u);
}

TEST_F(FanControlTest, AManualCurveRunsAsItIsStored) {
  WithController();
  ASSERT_EQ(gui::LoadFanControlRecords(), EFI_SUCCESS);
  // An upper temperature of 90 and a lower duty below the PWM minimum
  // (51): the controller gets what "VFan" keeps, 75 and 51.
  const UINT32 points[10] = {0, 30, 50, 90, 75, 51, 20, 150, 200, 255};
  ASSERT_EQ(gui::ApplyFanSetting(gui::kFanCpu, gui::kFanManual, points, gui::kFanModePwm, 0), EFI_SUCCESS);
  EXPECT_EQ(VFan()[0], 3);
  EXPECT_EQ(VFan()[1], 3);
  EXPECT_EQ(VFan()[11], 30);
  EXPECT_EQ(VFan()[7], 50);
  EXPECT_EQ(VFan()[5], 75);
  EXPECT_EQ(VFan()[13], 20);  // percent of 51
  EXPECT_EQ(VFan()[9], 59);
  EXPECT_EQ(VFan()[6], 78);
  EXPECT_EQ(Reg(0, 0x61), 30);  // lower temperature
  EXPECT_EQ(Reg(0, 0x62), 75);  // upper, capped
  EXPECT_EQ(Reg(0, 0x63), 51);  // lower duty, floored
  EXPECT_EQ(Reg(2, 0x10), 50);  // middle temperature
  // The curve flattens above the middle point: one segment from the lower
  // point to the upper one, no second segment.
  EXPECT_EQ(Reg(0, 0x64), gui::FanSlope(200 - 51, 75 - 30));
  EXPECT_EQ(Reg(2, 0x11), 0x80);
  EXPECT_EQ(Reg(0, 0x60), 0x80);
  EXPECT_EQ(gui::ActiveFanRecord(gui::kFanCpu)->Words[kFanRecordManual + 6], 51u);

  // An upper duty below the minimum is stored as 100%.
  const UINT32 low[10] = {0, 30, 50, 70, 75, 51, 60, 60, 40, 255};
  ASSERT_EQ(gui::ApplyFanSetting(gui::kFanCpu, gui::kFanManual, low, gui::kFanModePwm, 0), EFI_SUCCESS);
  EXPECT_EQ(VFan()[6], 100);
}

TEST_F(FanControlTest, PresetsAndFullSpeedProgramTheChannels) {
  WithController();
  ASSERT_EQ(gui::LoadFanControlRecords(), EFI_SUCCESS);
  // Full speed stores control 0 and keeps the profile byte.
  VFan()[1] = 1;
  ASSERT_EQ(gui::ApplyFanSetting(gui::kFanCpu, gui::kFanFullSpeed, nullptr, gui::kFanModePwm, 0), EFI_SUCCESS);
  EXPECT_EQ(VFan()[0], 0);
  EXPECT_EQ(VFan()[1], 1);
  EXPECT_EQ(Reg(0, 0x60), 0x80);
  EXPECT_EQ(Reg(0, 0x63), 0xFF);
  // Standard on the chassis DC record: one segment on channel 2.
  ASSERT_EQ(gui::ApplyFanSetting(gui::kFanChassis, gui::kFanStandard, nullptr, gui::kFanModeDc, 0), EFI_SUCCESS);
  EXPECT_EQ(VFan()[18], 2);
  EXPECT_EQ(VFan()[19], 0);
  EXPECT_EQ(Reg(0, 0x69), 35);
  EXPECT_EQ(Reg(0, 0x6A), 55);
  EXPECT_EQ(Reg(0, 0x6B), 120);
  EXPECT_EQ(Reg(0, 0x6C), gui::FanSlope(255 - 120, 55 - 35));
  // A preset with equal temperatures (a board curve that does not keep its
  // points apart) programs the steepest slope rather than dividing by zero.
  VFanConfig()[1] = VFanConfig()[0];
  ASSERT_EQ(gui::LoadFanControlRecords(), EFI_SUCCESS);
  ASSERT_EQ(gui::ApplyFanSetting(gui::kFanCpu, gui::kFanStandard, nullptr, gui::kFanModePwmSwitchable, 0), EFI_SUCCESS);
  EXPECT_EQ(Reg(0, 0x64), 0x7F);
  EXPECT_EQ(Reg(2, 0x11) & 0x80, 0x80);
  // Unknown arguments change nothing.
  EXPECT_EQ(gui::ApplyFanSetting(16, gui::kFanStandard, nullptr, 0, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gui::ApplyFanSetting(gui::kFanCpu, 5, nullptr, 0, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gui::ApplyFanSetting(gui::kFanCpu, gui::kFanManual, nullptr, 0, 0), EFI_INVALID_PARAMETER);
}

TEST_F(FanControlTest, ReloadedValuesTakeTheFansBackToTheirStoredCurves) {
  WithController();
  ASSERT_EQ(engine::AttachHookFunction(engine::HookFunction::RestoreFanSettings, &gui::RestoreFanSettings),
            EFI_SUCCESS);
  ASSERT_EQ(gui::LoadFanControlRecords(), EFI_SUCCESS);
  // Stored: CPU auto, Standard. Applied but not saved: a low Manual curve.
  const UINT32 points[10] = {0, 60, 70, 75, 75, 51, 51, 60, 80, 255};
  ASSERT_EQ(gui::ApplyFanSetting(gui::kFanCpu, gui::kFanManual, points, gui::kFanModePwm, 0), EFI_SUCCESS);
  EXPECT_EQ(Reg(0, 0x61), 60);
  ASSERT_EQ(engine::LoadPreviousValues(FALSE), EFI_SUCCESS);
  EXPECT_EQ(VFan()[1], 0);
  // The CPU header is not switchable: Standard as one segment from 35.
  EXPECT_EQ(Reg(0, 0x61), 35);
  EXPECT_EQ(Reg(0, 0x62), 55);
  EXPECT_EQ(Reg(0, 0x63), 64);
  EXPECT_EQ(gui::ActiveFanRecord(gui::kFanCpu)->Words[kFanRecordProfile], 0u);
}

TEST_F(FanControlTest, ACalibrationRequestIsMeasuredOnTheVirtualClock) {
  WithController();
  board::InstallHardwareMonitor(*m);
  ASSERT_EQ(gui::RequestFanRecalibration(), EFI_SUCCESS);
  // The request is a signal: nothing stays installed.
  VOID* left = nullptr;
  EXPECT_EQ(m.bs()->LocateProtocol(fw::GuidPtr(kFanRecalibrationRequestGuid), nullptr, &left), EFI_NOT_FOUND);
  EXPECT_TRUE(fans->Calibrating());
  for (int i = 0; i < 400 && fans->Calibrating(); ++i) m.bs()->Stall(500'000);
  ASSERT_FALSE(fans->Calibrating());
  const auto* data = m->nvram().Find(u"FanCalibrateData", kFanCalibrateDataGuid);
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(data->data.size(), 2u);
  // The lowest duty that kept each fan turning: the CPU fan stalls below
  // 38 (15%), the chassis fan below 97 (38%).
  EXPECT_GE(data->data[0], 15);
  EXPECT_LE(data->data[0], 20);
  EXPECT_GE(data->data[1], 38);
  EXPECT_LE(data->data[1], 43);
  ASSERT_EQ(gui::LoadFanControlRecords(), EFI_SUCCESS);
  EXPECT_EQ(gui::FanRecord(gui::kFanCpu, 0)->Words[kFanRecordMinimumDuty], gui::FanDutyOfPercent(data->data[0]));
  EXPECT_EQ(gui::FanRecord(gui::kFanChassis, 1)->Words[kFanRecordMinimumDuty], gui::FanDutyOfPercent(data->data[1]));
}

}  // namespace
