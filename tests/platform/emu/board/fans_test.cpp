// The demo board's fans: speeds that follow the duty their curve registers
// and the CPU temperature give, moving on the emulated clock; a 3-pin fan
// that only a DC header slows; a fan that stalls; and the reading the
// hardware monitor gives.
#include <gtest/gtest.h>

#include <memory>

#include "base/guid.h"
#include "platform/emu/board/board.h"
#include "platform/emu/board/board_hardware.h"
#include "platform/emu/board/board_services.h"
#include "support/test_machine.h"

namespace {

namespace board = emu::board;

class Fans : public ::testing::Test {
 protected:
  void SetUp() override {
    board::BoardOptions o;
    o.disks = disks.path();
    m = std::make_unique<fwtest::TestMachine>([&](emu::MachineConfig& c) { board::Configure(c, o); });
    for (auto& setup : (*m)->config().boardSetup) setup(**m);
    VOID* p = nullptr;
    ASSERT_EQ(m->bs()->LocateProtocol(fw::GuidPtr(kFanControllerIoProtocolGuid), nullptr, &p), EFI_SUCCESS);
    io = static_cast<FanControllerIoProtocol*>(p);
    ASSERT_EQ(m->bs()->LocateProtocol(fw::GuidPtr(kHardwareMonitorProtocolGuid), nullptr, &p), EFI_SUCCESS);
    hwm = static_cast<HardwareMonitorProtocol*>(p);
    sensors = (*m)->Get<board::HardwareMonitorService>();
    sensors->pinned[kHwmCpuTemperature] = 500;  // 50 degrees
  }
  void TearDown() override {
    for (auto& f : (*m)->Faults()) ADD_FAILURE() << "machine fault: " << f;
  }
  UINT32 Rpm(UINT32 fan) {
    UINT32 v = 0;
    EXPECT_EQ(hwm->GetFanSpeed(hwm, fan, &v), EFI_SUCCESS);
    return v;
  }
  void Wait(double seconds) {
    (*m)->clock().SetVirtual((*m)->clock().Now() + uint64_t(seconds * double(emu::kUnitsPerSecond)));
  }
  // One segment on a channel: start duty d from t1, the slope in eighths.
  void Curve(int channel, UINT8 mode, UINT8 t1, UINT8 tFull, UINT8 d, UINT8 slope) {
    const UINT8 a = UINT8(8 * (channel - 1));
    io->Write(0, 0x60 + a, mode);
    io->Write(0, 0x61 + a, t1);
    io->Write(0, 0x62 + a, tFull);
    io->Write(0, 0x63 + a, d);
    io->Write(0, 0x64 + a, slope);
  }
  fwtest::TempDir disks;
  std::unique_ptr<fwtest::TestMachine> m;
  FanControllerIoProtocol* io = nullptr;
  HardwareMonitorProtocol* hwm = nullptr;
  board::HardwareMonitorService* sensors = nullptr;
};

TEST_F(Fans, SpeedsFollowTheDutyOnTheEmulatedClock) {
  EXPECT_EQ(Rpm(kHwmCpuFan), 2200u) << "full speed at power-on";
  // 40-80 degrees from duty 64, 4.75 a degree: at 50 degrees duty 111.
  Curve(1, 0x80, 40, 80, 64, 38);
  auto* fans = (*m)->Get<board::FanControllerService>();
  EXPECT_EQ(fans->Duty(1), 111);
  const UINT32 settled = UINT32(2200 * (0.25 + 0.75 * 111 / 255.0) + 0.5);
  Wait(0.2);
  const UINT32 slowing = Rpm(kHwmCpuFan);
  EXPECT_LT(slowing, 2200u);
  EXPECT_GT(slowing, settled + 200) << "a fan takes its time";
  Wait(5);
  EXPECT_NEAR(Rpm(kHwmCpuFan), settled, 5);
  // Hotter: up the curve to its full-speed temperature.
  sensors->pinned[kHwmCpuTemperature] = 850;
  EXPECT_EQ(fans->Duty(1), 255);
  Wait(5);
  EXPECT_NEAR(Rpm(kHwmCpuFan), 2200, 5);
  // Below the start temperature with the stop bit: the fan stops.
  sensors->pinned[kHwmCpuTemperature] = 300;
  Curve(1, 0x00, 40, 80, 64, 38);
  Wait(5);
  EXPECT_EQ(Rpm(kHwmCpuFan), 0u);
  // A duty below the stall duty stops it too.
  Curve(1, 0x80, 40, 80, 30, 0);
  EXPECT_EQ(fans->Duty(1), 30);
  Wait(5);
  EXPECT_EQ(Rpm(kHwmCpuFan), 0u);
}

TEST_F(Fans, TheChassisFanSlowsOnlyOnADcHeader) {
  EXPECT_TRUE(board::ChassisFanHeaderIsDc(**m));
  Curve(2, 0x80, 40, 80, 128, 0);
  Wait(5);
  const UINT32 dc = Rpm(kHwmChassisFan1);
  EXPECT_NEAR(dc, 1500 * (0.25 + 0.75 * 128 / 255.0), 5);
  // On a PWM header the 3-pin fan gets the full voltage.
  (*m)->devices().MmioWrite(board::kFanHeaderRegisters, 4, 0);
  Wait(5);
  EXPECT_NEAR(Rpm(kHwmChassisFan1), 1500, 5);
  // A pinned reading still wins.
  sensors->pinned[kHwmChassisFan1] = 777;
  EXPECT_EQ(Rpm(kHwmChassisFan1), 777u);
}

TEST(BoardHardware, TheChipsetRegistersTheBoardPagesRead) {
  fwtest::TempDir disks;
  board::BoardOptions o;
  o.disks = disks.path();
  fwtest::TestMachine m([&](emu::MachineConfig& c) { board::Configure(c, o); });
  for (auto& setup : m->config().boardSetup) setup(*m);
  auto& d = m->devices();
  auto ecam = [](unsigned bus, unsigned dev, unsigned fn, unsigned reg) {
    return board::kPciExpressBase | uint64_t(bus) << 20 | uint64_t(dev) << 15 | uint64_t(fn) << 12 | reg;
  };
  EXPECT_EQ(d.MmioRead(ecam(3, 0, 1, 0), 4), 0x43C81022u) << "the chipset's AHCI controller";
  EXPECT_EQ(d.MmioRead(ecam(3, 0, 1, 0x0A), 2), 0x0106u);
  EXPECT_EQ(d.MmioRead(ecam(0, 1, 3, 0x19), 1), 3u) << "the chipset link's secondary bus";
  EXPECT_EQ(d.MmioRead(ecam(9, 9, 0, 0), 4), 0xFFFFFFFFu) << "no function";
  // The system management network: the UMC timings of channel B.
  d.MmioWrite(ecam(0, 0, 0, 0xB8), 4, 0x150204);
  EXPECT_EQ(d.MmioRead(ecam(0, 0, 0, 0xBC), 4) & 0x3F, 16u);
  // Extended registers hold what is written.
  d.MmioWrite(ecam(3, 0, 1, 0x300), 4, 0x12345678);
  EXPECT_EQ(d.MmioRead(ecam(3, 0, 1, 0x300), 4), 0x12345678u);
  EXPECT_EQ(d.MmioRead(ecam(3, 0, 1, 0x302), 2), 0x1234u);
}

}  // namespace
