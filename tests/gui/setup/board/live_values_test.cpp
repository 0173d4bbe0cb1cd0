// Live memory timings and rail voltages on the emulated chipset: which
// prompts have a live value on each memory controller kind, the family
// 17h UMC timings through the system management network (both channel
// orders, a channel without DIMMs), the family 15h DCT timings and
// terminations (the per-channel fields, the +1 field, a termination
// register that never gets ready: a bounded wait and an empty text), and
// the rail voltage texts.
#include "gui/setup/board/live_values.h"

#include <gtest/gtest.h>

#include <string>

#include "base/pool.h"
#include "gui/setup/board/board_info.h"
#include "platform/emu/board/board_hardware.h"
#include "platform/emu/board/board_services.h"
#include "platform/emu/board/boot_time_services.h"
#include "support/engine_support.h"
#include "support/test_machine.h"

namespace {

namespace board = emu::board;

std::string Live(UINT16 key, UINT8 type) {
  CHAR16* t = nullptr;
  gui::GetLiveValueText(key, type, &t);
  std::string s = t ? enginetest::U8(reinterpret_cast<const char16_t*>(t)) : "(null)";
  fw::PoolFree(t);
  return s;
}

int Kind(UINT16 key) {
  UINT8 kind = 0;
  return gui::GetLiveValueKind(key, &kind) ? kind : -1;
}

class LiveValues : public fwtest::MachineTest {
 protected:
  void SetUp() override {
    space = board::InstallPciExpressSpace(*m);
    rails = board::InstallRailVoltages(*m);
  }
  board::PciExpressSpace* space = nullptr;
  board::RailVoltageService* rails = nullptr;
};

TEST_F(LiveValues, TheBoardsUmcTimingsPerChannel) {
  board::InstallBoardRegister(*m, board::kDemoBoardKind);
  EXPECT_EQ(Kind(2048), gui::kLiveValueTiming);
  EXPECT_EQ(Kind(1979), gui::kLiveValueVoltage);
  EXPECT_EQ(Kind(2118), -1) << "a DCT termination: no UMC register";
  EXPECT_EQ(Kind(1234), -1);
  EXPECT_EQ(Live(2048, 0), "   16");  // tCL
  EXPECT_EQ(Live(2054, 1), "   36");  // tRAS
  EXPECT_EQ(Live(2266, 0), "  560");  // tRFC
  EXPECT_EQ(Live(2268, 0), "  416");
  EXPECT_EQ(Live(2270, 1), "  256");
  EXPECT_EQ(Live(2118, 0), "") << "no UMC register";
  EXPECT_EQ(Live(2048, 4), "  0");
  EXPECT_EQ(Live(2048, 2), "");
  EXPECT_EQ(Live(2048, 3), "");
  EXPECT_EQ(Live(2048, 9), "");
  // A channel without DIMMs shows nothing (the kind is asked first, as the
  // rows do when they are built).
  space->smn[0x150200] = 0;
  EXPECT_EQ(Kind(2048), gui::kLiveValueTiming);
  EXPECT_EQ(Live(2048, 0), "   16");
  EXPECT_EQ(Live(2048, 1), "");
  // Through the board's hooks.
  UINT8 kind = 0;
  ASSERT_NE(gui::gBoardInfoHooks.liveValueKind, nullptr);
  EXPECT_TRUE(gui::gBoardInfoHooks.liveValueKind(2048, &kind));
  CHAR16* t = static_cast<CHAR16*>(fw::PoolAllocZero(8));  // a previous text: freed
  gui::gBoardInfoHooks.liveValueText(2048, 0, &t);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(enginetest::U8(reinterpret_cast<const char16_t*>(t)), "   16");
  fw::PoolFree(t);
}

TEST_F(LiveValues, KindsTwoAndFiveHaveTheChannelsTheOtherWayRound) {
  auto* regs = board::InstallBoardRegister(*m, 2);
  space->smn[0x50204] = 16;
  space->smn[0x150204] = 18;
  for (UINT8 k : {2, 5, 3, 4}) {
    regs->value = k;
    ASSERT_EQ(Kind(2048), gui::kLiveValueTiming);
    const bool swapped = k == 2 || k == 5;
    EXPECT_EQ(Live(2048, 0), swapped ? "   18" : "   16") << int(k);
    EXPECT_EQ(Live(2048, 1), swapped ? "   16" : "   18") << int(k);
  }
}

TEST_F(LiveValues, TheFamily15hDctTimingsAndTerminations) {
  board::InstallBoardRegister(*m, 1);
  space->dct.enabled = true;
  auto& a = space->dct.dct[0];
  auto& b = space->dct.dct[1];
  a.registers[0x40] = 1;  // a DIMM in channel A only
  a.registers[0x200] = 15 | 15u << 8 | 15u << 16 | 36u << 24;
  a.registers[0x094] = 1u << 20;
  a.registers[0x2A0] = 0x123 | 0x456u << 16;
  a.registers[0x228] = 0x12 | 0x34u << 8;
  a.indirect[0x3041] = 3;
  a.indirect[0x10041] = 49;
  a.indirect[0x4041] = 2;  // no such termination
  b.registers[0x2A0] = 0x321 | 0x654u << 16;
  b.registers[0x228] = 0x56 | 0x78u << 8;
  EXPECT_EQ(Kind(2048), gui::kLiveValueTiming);
  EXPECT_EQ(Kind(2118), gui::kLiveValueTiming);
  EXPECT_EQ(Kind(2193), -1) << "a UMC timing only";
  EXPECT_EQ(Live(2048, 0), "   15");
  EXPECT_EQ(Live(2054, 0), "   36");
  EXPECT_EQ(Live(2116, 0), "    2") << "the field plus one";
  EXPECT_EQ(Live(2060, 0), "  291");  // bits 0-10 for channel A
  EXPECT_EQ(Live(2240, 0), "   18");  // bits 0-7
  EXPECT_EQ(Live(2118, 0), "   60");
  EXPECT_EQ(Live(2122, 0), " 53.3");
  EXPECT_EQ(Live(2120, 0), "    0");
  EXPECT_EQ(Live(2048, 1), "") << "no DIMM in channel B";
  // With a DIMM in B: its own DCT, and the B halves of the shared fields.
  b.registers[0x48] = 1;
  EXPECT_EQ(Kind(2048), gui::kLiveValueTiming);
  EXPECT_EQ(Live(2060, 1), " 1620");  // 0x654
  EXPECT_EQ(Live(2240, 1), "  120");  // 0x78
  EXPECT_EQ(Live(2060, 0), "  291");
  UINT8 found = 9;
  EXPECT_EQ(gui::ReadDctTimingField(2118, 0, &found), 0u);
  EXPECT_EQ(found, 0);

  // A termination register that never gets ready: about a millisecond,
  // then an empty text.
  space->dct.neverReady = true;
  const uint64_t before = m->clock().Now();
  EXPECT_EQ(Live(2118, 0), "");
  const uint64_t waited = m->clock().Now() - before;
  EXPECT_GE(waited, 500 * emu::kUnitsPerUs);
  EXPECT_LE(waited, 5 * emu::kUnitsPerMs);
}

TEST_F(LiveValues, RailVoltagesOnEveryKindAndWithoutTheirRail) {
  EXPECT_EQ(Kind(2048), -1) << "without the board kind: no timings";
  EXPECT_EQ(Kind(1872), gui::kLiveValueVoltage);
  struct {
    UINT16 key;
    uint64_t mv;
    const char* text;
  } cases[] = {
      {1979, 1350, "1.350V"}, {1979, 0, "0.000V"},    {1979, 12, "0.012V"},
      {1979, 1005, "1.005V"}, {1872, 1100, "1.100V"}, {2002, 1800, "1.800V"},
  };
  for (auto& c : cases) {
    rails->millivolts[c.key == 1979 ? &kRailDramGuid : c.key == 1872 ? &kRailVddcrCpuGuid : &kRail1V8Guid] = c.mv;
    EXPECT_EQ(Live(c.key, gui::kLiveValueVoltage), c.text) << c.key << " " << c.mv;
  }
  EXPECT_EQ(Live(1234, gui::kLiveValueVoltage), "0.000V") << "a key without a rail";
}

}  // namespace
