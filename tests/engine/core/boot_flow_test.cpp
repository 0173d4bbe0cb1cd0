// The boot flow on the demo board: the board's boot manager hands the boot
// to the engine's boot UI (member 0), which waits out the timeout while it
// polls the hot keys, resolves the requested flow, enters setup when asked,
// boots BootNext and BootOrder and falls back as its flow's row says.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "boot_test_support.h"
#include "engine/core/engine_state.h"

namespace {

using namespace boottest;

constexpr const char* kReadyToBoot = "status-code progress 0x3051001";

[[maybe_unused]] void PutBootFlow(emu::Machine& m, uint32_t flow) {
  Bytes v(4);
  std::memcpy(v.data(), &flow, 4);
  m.nvram().Put(u"BootFlow", kBootFlowGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, v);
}

[[maybe_unused]] uint32_t StoredBootFlow(emu::Machine& m) {
  const emu::Variable* v = m.nvram().Find(u"BootFlow", kBootFlowGuid);
  uint32_t flow = 0;
  if (v && v->data.size() == 4) std::memcpy(&flow, v->data.data(), 4);
  return flow;
}

void PutTimeout(emu::Nvram& n, uint16_t seconds) { n.Put(u"Timeout", kGlobal, kNvBsRt, Order({seconds})); }

TEST(BootFlow, TheFirstActiveBootOrderOptionBootsAfterTheTimeout) {
  Board board;
  EXPECT_EQ(board.Boot(), emu::EndReason::OsBooted);
  std::string log = board.Log();
  EXPECT_NE(log.find("boot-ui-run"), std::string::npos) << log;
  EXPECT_NE(log.find("os-loader \"Windows Boot Manager\" boot-current 0000"), std::string::npos) << log;
  // The board's timeout is 5 s, counted in 100 ms ticks from the start of
  // the flow.
  long long flow = TimeOf(board->log(), "boot-ui-run");
  long long ready = TimeOf(board->log(), kReadyToBoot);
  EXPECT_GE(ready - flow, 5000) << log;
  EXPECT_LT(ready - flow, 5100) << log;
  // The loader took the machine over with BootCurrent naming its option.
  EXPECT_EQ(Numbers(board->nvram().Find(u"BootCurrent", kGlobal)), std::vector<uint16_t>{0});
  board.ExpectNoFaults();
}

TEST(BootFlow, TimeoutArithmetic) {
  struct Case {
    uint16_t seconds;
    uint32_t ticks;
  } cases[] = {{0, 0}, {1, 10}, {10, 100}, {6552, 65520}, {6553, 0xFFFE}, {7000, 0xFFFE}, {0xFFFE, 0xFFFE},
               {0xFFFF, engine::kWaitForever}};
  for (const Case& c : cases) EXPECT_EQ(engine::BootTimeoutTicks(c.seconds), c.ticks) << c.seconds;
}

TEST(BootFlow, TheTimeoutComesFromTheSetupDataAndAMissingOneIsStoredAsTenSeconds) {
  struct Case {
    const char* what;
    int seconds;  // -1: no Timeout variable
    long long waitMs;
  } cases[] = {{"no wait", 0, 0}, {"two seconds", 2, 2000}, {"missing", -1, 10000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoardSettings s;
    s.nvram = [&](emu::Nvram& n) {
      if (c.seconds < 0) n.Set(u"Timeout", &kGlobal, 0, 0, nullptr);
      else PutTimeout(n, uint16_t(c.seconds));
    };
    Board board(s);
    EXPECT_EQ(board.Boot(), emu::EndReason::OsBooted);
    long long wait = TimeOf(board->log(), kReadyToBoot) - TimeOf(board->log(), "boot-ui-run");
    EXPECT_GE(wait, c.waitMs);
    EXPECT_LT(wait, c.waitMs + 100);
    EXPECT_EQ(Numbers(board->nvram().Find(u"Timeout", kGlobal)),
              std::vector<uint16_t>{uint16_t(c.seconds < 0 ? 10 : c.seconds)});
  }
}

TEST(BootFlow, ATimeoutOf0xFFFFWaitsUntilAKeyAsksForSomething) {
  {
    BoardSettings s;
    s.nvram = [](emu::Nvram& n) { PutTimeout(n, 0xFFFF); };
    s.deadline = 60 * emu::kUnitsPerSecond;
    Board board(s);
    AttachHotKeyPoll();
    EXPECT_EQ(board.Boot(), emu::EndReason::Timeout);
    EXPECT_EQ(TimeOf(board->log(), kReadyToBoot), -1) << board.Log();
    EXPECT_GE(gPolls, 500);  // the keys were polled every tick all along
  }
  {
    BoardSettings s;
    s.nvram = [](emu::Nvram& n) { PutTimeout(n, 0xFFFF); };
    s.script = "at 30000 key DEL\n";
    Board board(s);
    AttachHotKeyPoll();
    EXPECT_EQ(board.Boot(), emu::EndReason::OsBooted);
    long long ready = TimeOf(board->log(), kReadyToBoot);
    EXPECT_GE(ready, 30000);
    EXPECT_LT(ready, 30100) << board.Log();
  }
}

TEST(BootFlow, BootNextGoesFirstAndIsDeletedAndOnlyATwoByteOneCounts) {
  {
    BoardSettings s;
    s.nvram = [](emu::Nvram& n) { n.Put(u"BootNext", kGlobal, kNvBsRt, Order({2})); };
    Board board(s);
    EXPECT_EQ(board.Boot(), emu::EndReason::OsBooted);
    EXPECT_NE(board.Log().find("os-loader \"USB installer\" boot-current 0002"), std::string::npos) << board.Log();
    EXPECT_EQ(board->nvram().Find(u"BootNext", kGlobal), nullptr);
  }
  {
    BoardSettings s;
    s.nvram = [](emu::Nvram& n) { n.Put(u"BootNext", kGlobal, kNvBsRt, {2, 0, 0, 0}); };
    Board board(s);
    EXPECT_EQ(board.Boot(), emu::EndReason::OsBooted);
    EXPECT_NE(board.Log().find("os-loader \"Windows Boot Manager\" boot-current 0000"), std::string::npos);
    ASSERT_NE(board->nvram().Find(u"BootNext", kGlobal), nullptr);
    EXPECT_EQ(board->nvram().Find(u"BootNext", kGlobal)->data.size(), 4u);
  }
}

TEST(BootFlow, WithoutTheFixedDisksLoadersTheUsbSticksRemovableMediaFileBoots) {
  Board board;
  board.Remove("sata0-esp/EFI/Microsoft/Boot/bootmgfw.efi");
  board.Remove("nvme0-esp/EFI/ubuntu/shimx64.efi");
  EXPECT_EQ(board.Boot(), emu::EndReason::OsBooted);
  std::string log = board.Log();
  // Two load failures, reported as error codes, then the stick's
  // \EFI\BOOT\BOOTX64.EFI through its full-path option.
  size_t first = log.find("status-code error 0x3051002 severity=0x80000000");
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find("status-code error 0x3051002", first + 1), std::string::npos) << log;
  EXPECT_NE(log.find("image-start \"USB installer\" PciRoot(0x0)/Pci(0x1,0x3)/Pci(0x0,0x0)/USB(0x5,0x0)/"
                     "HD(1,MBR,0x4F9A61C2,0x800,0x1CA3800)/\\EFI\\BOOT\\BOOTX64.EFI"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("os-loader \"USB installer\" boot-current 0002"), std::string::npos);
}

TEST(BootFlow, NothingToBootSaysSoAndWaitsForAKey) {
  // The normal flow: setup cannot be shown (no graphical setup in this
  // firmware), so the flow says there is nothing to boot and waits.
  {
    BoardSettings s;
    s.deadline = emu::kNever;
    Board board(s);
    board.RemoveAllLoaders();
    EXPECT_EQ(board.Boot(), emu::EndReason::Hang);
    EXPECT_NE(ScreenText(*board).find("No option to boot to."), std::string::npos) << ScreenText(*board);
    board.ExpectNoFaults();
  }
  // A key starts another round, and the wait comes again.
  BoardSettings s;
  s.deadline = emu::kNever;
  s.script = "at 20000 key ENTER\n";
  Board again(s);
  again.RemoveAllLoaders();
  EXPECT_EQ(again.Boot(), emu::EndReason::Hang);
  std::string log = again.Log();
  size_t key = log.find("key ENTER");
  ASSERT_NE(key, std::string::npos) << log;
  EXPECT_NE(log.find(kReadyToBoot, key), std::string::npos) << log;
  again.ExpectNoFaults();
}

}  // namespace
