// The boot flow on the demo board: the board's boot manager hands the boot
// to the engine's boot UI (member 0), which waits out the timeout while it
// polls the hot keys, resolves the requested flow, enters setup when asked,
// boots BootNext and BootOrder and falls back as its flow's row says.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/guid.h"
#include "engine/core/boot_requests.h"
#include "engine/core/engine_state.h"
#include "platform/emu/storage/dxe_core.h"
#include "support/boot_board.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/system_table.h"

namespace {

using namespace boottest;

constexpr const char* kReadyToBoot = "status-code progress 0x3051001";

[[maybe_unused]] void PutBootFlow(emu::Machine& m, uint32_t flow) {
  Bytes v(4);
  std::memcpy(v.data(), &flow, 4);
  m.nvram().Put(u"BootFlow", kBootFlowVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, v);
}

[[maybe_unused]] uint32_t StoredBootFlow(emu::Machine& m) {
  const emu::Variable* v = m.nvram().Find(u"BootFlow", kBootFlowVariableGuid);
  uint32_t flow = 0;
  if (v && v->data.size() == 4) std::memcpy(&flow, v->data.data(), 4);
  return flow;
}

void PutTimeout(emu::Nvram& n, uint16_t seconds) {
  n.Put(u"Timeout", kEfiGlobalVariableGuid, kNvBsRt, Order({seconds}));
}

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
  EXPECT_EQ(Numbers(board->nvram().Find(u"BootCurrent", kEfiGlobalVariableGuid)), std::vector<uint16_t>{0});
  board.ExpectNoFaults();
}

TEST(BootFlow, TimeoutArithmetic) {
  struct Case {
    uint16_t seconds;
    uint32_t ticks;
  } cases[] = {{0, 0},         {1, 10},        {10, 100},        {6552, 65520},
               {6553, 0xFFFE}, {7000, 0xFFFE}, {0xFFFE, 0xFFFE}, {0xFFFF, engine::kWaitForever}};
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
      if (c.seconds < 0)
        n.Set(u"Timeout", fw::GuidPtr(kEfiGlobalVariableGuid), 0, 0, nullptr);
      else
        PutTimeout(n, uint16_t(c.seconds));
    };
    Board board(s);
    EXPECT_EQ(board.Boot(), emu::EndReason::OsBooted);
    long long wait = TimeOf(board->log(), kReadyToBoot) - TimeOf(board->log(), "boot-ui-run");
    EXPECT_GE(wait, c.waitMs);
    EXPECT_LT(wait, c.waitMs + 100);
    EXPECT_EQ(Numbers(board->nvram().Find(u"Timeout", kEfiGlobalVariableGuid)),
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
    s.nvram = [](emu::Nvram& n) { n.Put(u"BootNext", kEfiGlobalVariableGuid, kNvBsRt, Order({2})); };
    Board board(s);
    EXPECT_EQ(board.Boot(), emu::EndReason::OsBooted);
    EXPECT_NE(board.Log().find("os-loader \"USB installer\" boot-current 0002"), std::string::npos) << board.Log();
    EXPECT_EQ(board->nvram().Find(u"BootNext", kEfiGlobalVariableGuid), nullptr);
  }
  {
    BoardSettings s;
    s.nvram = [](emu::Nvram& n) { n.Put(u"BootNext", kEfiGlobalVariableGuid, kNvBsRt, {2, 0, 0, 0}); };
    Board board(s);
    EXPECT_EQ(board.Boot(), emu::EndReason::OsBooted);
    EXPECT_NE(board.Log().find("os-loader \"Windows Boot Manager\" boot-current 0000"), std::string::npos);
    ASSERT_NE(board->nvram().Find(u"BootNext", kEfiGlobalVariableGuid), nullptr);
    EXPECT_EQ(board->nvram().Find(u"BootNext", kEfiGlobalVariableGuid)->data.size(), 4u);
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

TEST(BootFlow, DelOrF2AskForSetupAndF8ForTheBootMenu) {
  struct Case {
    const char* key;
    bool bootMenu;
  } cases[] = {{"DEL", false}, {"F2", false}, {"F8", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    BoardSettings s;
    s.script = std::string("at 1000 key ") + c.key + "\n";
    Board board(s);
    AttachHotKeyPoll();
    engine::AttachBootFlowServices(SessionServices());
    EXPECT_EQ(board.Boot(), emu::EndReason::OsBooted);
    // Setup was entered at once, and the boot followed it without waiting
    // out the timeout.
    ASSERT_EQ(gSession.calls, 1);
    EXPECT_EQ(gSession.engineStates[0], c.bootMenu ? engine::kEngineBootMenuRequest : engine::kEngineSetup);
    EXPECT_EQ(gSession.setupRunning[0], 1);
    long long ready = TimeOf(board->log(), kReadyToBoot);
    EXPECT_GE(ready, 1000);
    EXPECT_LT(ready, 1200) << board.Log();
    // The boot-menu request is recorded as the boot flow.
    EXPECT_EQ(StoredBootFlow(*board), c.bootMenu ? engine::kBootFlowBootMenu : 0u);
    EXPECT_EQ(engine::gSetupRunning, 0);
    EXPECT_EQ(engine::gPostMessagesEnabled, 1);
  }
}

TEST(BootFlow, WithoutAGraphicalSetupASetupRequestGoesOnToTheBoot) {
  BoardSettings s;
  s.script = "at 500 key DEL\n";
  Board board(s);
  AttachHotKeyPoll();
  EXPECT_EQ(board.Boot(), emu::EndReason::OsBooted);
  EXPECT_LT(TimeOf(board->log(), kReadyToBoot), 700) << board.Log();
  EXPECT_NE(board.Log().find("os-loader \"Windows Boot Manager\""), std::string::npos);
}

TEST(BootFlow, TheEnterSetupFlowOfOsIndicationsOpensSetupBeforeTheBoot) {
  {
    BoardSettings s;
    s.atBoot = [](emu::Machine& m) { PutBootFlow(m, engine::kBootFlowEnterSetup); };
    Board board(s);
    engine::AttachBootFlowServices(SessionServices());
    EXPECT_EQ(board.Boot(), emu::EndReason::OsBooted);
    EXPECT_EQ(gSession.calls, 1);
    EXPECT_LT(TimeOf(board->log(), kReadyToBoot), 200) << board.Log();
  }
  // With no active boot option its fallback reports "not started": the
  // flow says so and waits, then enters setup again.
  BoardSettings none;
  none.deadline = emu::kNever;
  none.atBoot = [](emu::Machine& m) { PutBootFlow(m, engine::kBootFlowEnterSetup); };
  none.nvram = [](emu::Nvram& n) {
    for (uint16_t i = 0; i < 4; ++i) {
      const emu::Variable* v = n.Find(u"Boot" + emu::Utf8ToUtf16(Hex4(i)), kEfiGlobalVariableGuid);
      Bytes data = v->data;
      data[0] = 0;  // inactive
      n.Put(v->name, kEfiGlobalVariableGuid, v->attributes, data);
    }
  };
  none.script = "at 1000 key ENTER\n";
  gSession = SessionRecord{};
  Board idle(none);
  engine::AttachBootFlowServices(SessionServices());
  EXPECT_EQ(idle.Boot(), emu::EndReason::Hang);
  EXPECT_NE(ScreenText(*idle).find("No option to boot to."), std::string::npos);
  EXPECT_EQ(gSession.calls, 2) << idle.Log();
  EXPECT_EQ(TimeOf(idle->log(), kReadyToBoot), -1);
}

// Each row of the boot-flow table: what its action reports and asks for,
// and what its fallback does, with the board's disks.
TEST(BootFlow, EachRowOfTheBootFlowTable) {
  struct Case {
    uint32_t flow;
    EFI_STATUS action;
    bool setupRequested;
    EFI_STATUS fallback;
    bool launches;  // the fallback boots the removable-media file
  } cases[] = {
      {engine::kBootFlowNormal, EFI_SUCCESS, false, EFI_UNSUPPORTED, false},
      {engine::kBootFlowFirmwareUpdate, EFI_SUCCESS, true, EFI_NOT_STARTED, false},
      {engine::kBootFlowFirmwareUpdate2, EFI_SUCCESS, true, EFI_NOT_STARTED, false},
      {engine::kBootFlowSetupPage1, EFI_UNSUPPORTED, true, EFI_NOT_STARTED, false},
      {engine::kBootFlowSetupPage2, EFI_SUCCESS, true, EFI_NOT_STARTED, false},
      {engine::kBootFlowSetupPage9, EFI_SUCCESS, true, EFI_NOT_STARTED, false},
      {engine::kBootFlowEnterSetup, EFI_SUCCESS, true, EFI_NOT_STARTED, false},
      {engine::kBootFlowPicture, EFI_NOT_FOUND, false, EFI_UNSUPPORTED, false},
      {engine::kBootFlowHotKeyOption, EFI_NOT_FOUND, false, EFI_UNSUPPORTED, false},
      {engine::kBootFlowBootMenu, EFI_SUCCESS, true, EFI_UNSUPPORTED, false},
      {engine::kBootFlowProviderHotKey, EFI_SUCCESS, false, EFI_UNSUPPORTED, false},
      {engine::kBootFlowNoSetup, EFI_NOT_STARTED, false, EFI_NOT_STARTED, false},
      {engine::kBootFlowSingleBoot, EFI_NOT_STARTED, false, EFI_UNSUPPORTED, true},
      {0x1234, EFI_SUCCESS, false, EFI_SUCCESS, false},  // no row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex4(uint16_t(c.flow)));
    Board board;
    board.SetUp();
    PutBootFlow(*board, c.flow);
    EXPECT_EQ(engine::RunBootFlowAction(), c.action);
    EXPECT_EQ(engine::gEnterSetupRequest != 0, c.setupRequested);
    EXPECT_EQ(engine::gBootFlowRequest, c.flow == engine::kBootFlowSingleBoot ? engine::kBootFlowSingleBoot : 0u);
    engine::gEnterSetupRequest = 0;
    engine::gBootFlowRequest = 0;
    EFI_STATUS fallback = EFI_SUCCESS;
    emu::EndReason end = board.test().Run([&] { fallback = engine::BootRemovableMediaFallback(); });
    if (c.launches) {
      // The first file system's \EFI\BOOT\BOOTX64.EFI: the SATA disk's.
      EXPECT_EQ(end, emu::EndReason::OsBooted);
      EXPECT_NE(board.Log().find("image-start \"Windows Boot Manager\" PciRoot(0x0)/Pci(0x1,0x3)/Pci(0x0,0x1)/"
                                 "Sata(0x0,0xFFFF,0x0)/HD(1,GPT,2B10C00F-EAE3-4668-A0D5-518E79F81087,0x800,0x100000)/"
                                 "\\EFI\\BOOT\\BOOTX64.EFI"),
                std::string::npos)
          << board.Log();
    } else {
      EXPECT_EQ(end, emu::EndReason::None);
      EXPECT_EQ(fallback, c.fallback);
      EXPECT_EQ(board.Log().find("image-start \"Windows"), std::string::npos);
    }
    board.ExpectNoFaults();
  }
}

TEST(BootFlow, TheRemovableMediaFallbackTriesEveryFileSystemThenTheBuiltInShell) {
  Board board;
  board.RemoveAllLoaders();
  board.SetUp();
  emu::storage::DxeCore::Of(*board).ProcessHobVolumes();
  PutBootFlow(*board, engine::kBootFlowSingleBoot);
  EFI_STATUS fallback = EFI_SUCCESS;
  EXPECT_EQ(board.test().Run([&] { fallback = engine::BootRemovableMediaFallback(); }), emu::EndReason::None);
  EXPECT_EQ(fallback, EFI_UNSUPPORTED);
  EXPECT_NE(board.Log().find("image-start \"UEFI Shell\" Fv(83E7AD17-3188-4CBD-92BD-DD9A8729E9FF)/"
                             "FvFile(C57AD6B7-0515-40A8-9D21-551652854E37)"),
            std::string::npos)
      << board.Log();
  // Launches of the fallback report no errors.
  EXPECT_EQ(board.Log().find("status-code error"), std::string::npos);
}

// An application that runs the boot flow itself, as a module started by
// the flow might.
EFI_STATUS gNestedResult;
EFI_STATUS EFIAPI NestingApp(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
  gNestedResult = engine::RunBootFlow();
  return EFI_SUCCESS;
}

TEST(BootFlow, ANestedCallEntersSetupAndReturnsWithoutBooting) {
  BoardSettings s;
  s.atBoot = [](emu::Machine& m) {
    m.images().Register({"nesting", "nesting application", emu::ImageKind::Application, NestingApp});
  };
  Board board(s);
  auto marker = emu::MakeImageMarker("nesting");
  std::ofstream(board.disks().File("sata0-esp/EFI/Microsoft/Boot/bootmgfw.efi"), std::ios::binary)
      .write(reinterpret_cast<const char*>(marker.data()), std::streamsize(marker.size()));
  engine::AttachBootFlowServices(SessionServices());
  gSession.result = EFI_ABORTED;
  gNestedResult = EFI_SUCCESS;
  EXPECT_EQ(board.Boot(), emu::EndReason::OsBooted);
  ASSERT_EQ(gSession.calls, 1);
  EXPECT_EQ(gSession.depths[0], 2u);
  EXPECT_EQ(gNestedResult, EFI_ABORTED);  // the graphical setup's result
  // The outer flow went on with the next option.
  EXPECT_NE(board.Log().find("os-loader \"ubuntu\" boot-current 0001"), std::string::npos) << board.Log();
}

TEST(BootFlow, ACallWhileTheGraphicalSetupRunsIsRefused) {
  BoardSettings s;
  s.script = "at 100 key DEL\n";
  Board board(s);
  AttachHotKeyPoll();
  engine::AttachBootFlowServices(SessionServices());
  EFI_STATUS nested = EFI_SUCCESS;
  gSession.during = [&] { nested = engine::RunBootFlow(); };
  EXPECT_EQ(board.Boot(), emu::EndReason::OsBooted);
  EXPECT_EQ(gSession.calls, 1);
  EXPECT_EQ(nested, EFI_ALREADY_STARTED);
}

TEST(BootFlow, AFlowThatRefusesBootingAndCannotEnterSetupGoesBackToTheBootManager) {
  // Flow 1 refuses booting: setup is entered again each time it is left.
  // When setup cannot be entered (no graphical setup, or a user password
  // that does not open it) the flow is abandoned to the boot manager,
  // which boots by itself.
  for (int level : {0, 1}) {
    SCOPED_TRACE(level);
    BoardSettings s;
    s.atBoot = [](emu::Machine& m) { PutBootFlow(m, engine::kBootFlowSetupPage1); };
    Board board(s);
    gAccessLevel = UINT32(level);
    engine::BootFlowServices services{};
    services.PasswordAccessLevel = AccessLevelFn;
    engine::AttachBootFlowServices(services);
    EXPECT_EQ(board.Boot(), emu::EndReason::OsBooted);
    std::string log = board.Log();
    EXPECT_NE(log.find("boot-ui-returned 0x8000000000000003"), std::string::npos) << log;
    EXPECT_NE(log.find("boot-option 0000 \"Windows Boot Manager\""), std::string::npos) << log;
    EXPECT_EQ(StoredBootFlow(*board), 0u);
    EXPECT_EQ(engine::gBootFlowDepth, 0u);
  }
  // With the graphical setup it is entered again and again.
  BoardSettings again;
  again.atBoot = [](emu::Machine& m) { PutBootFlow(m, engine::kBootFlowSetupPage1); };
  Board board(again);
  engine::AttachBootFlowServices(SessionServices());
  gSession.during = [] {
    if (gSession.calls == 3) emu::Machine::Current().Reset(EfiResetCold, "the user");
  };
  EXPECT_EQ(board.Boot(), emu::EndReason::Reset);
  EXPECT_EQ(gSession.calls, 3);
  EXPECT_EQ(TimeOf(board->log(), kReadyToBoot), -1);
}

TEST(BootFlow, TheSingleBootFlowLeavesTheBootToThePlatformService) {
  BoardSettings s;
  s.atBoot = [](emu::Machine& m) {
    PutBootFlow(m, engine::kBootFlowSingleBoot);
    emu::board::InstallSingleBootService(m, EFI_SUCCESS);
  };
  {
    Board board(s);
    EXPECT_EQ(board.Boot(), emu::EndReason::OsBooted);
    std::string log = board.Log();
    // One attempt through the service, no image loaded by the engine, then
    // the flow goes back to the boot manager.
    size_t service = log.find("single-boot-service 0x0");
    ASSERT_NE(service, std::string::npos) << log;
    EXPECT_EQ(log.find("image-start", log.find("boot-ui-run")), log.find("image-start \"Windows", service)) << log;
    EXPECT_NE(log.find("boot-ui-returned 0x0"), std::string::npos) << log;
    EXPECT_EQ(engine::gEngineState, engine::kEngineBooting);
    EXPECT_EQ(StoredBootFlow(*board), 0u);
  }
  // A setup request in that flow abandons it before any boot.
  BoardSettings keyed = s;
  keyed.script = "at 0 key DEL\n";  // waiting in the keyboard controller as the flow starts
  Board refused(keyed);
  AttachHotKeyPoll();
  EXPECT_EQ(refused.Boot(), emu::EndReason::OsBooted);
  EXPECT_NE(refused.Log().find("boot-ui-returned 0x8000000000000003"), std::string::npos) << refused.Log();
  EXPECT_EQ(refused.Log().find("single-boot-service"), std::string::npos);
}

TEST(BootFlow, ThePlatformsBootPromptCanSendTheUserToSetup) {
  BoardSettings s;
  s.atBoot = [](emu::Machine& m) {
    emu::board::BootPromptSettings p;
    p.flag1 = 1;
    p.answer = 1;
    emu::board::InstallBootPrompt(m, p);
  };
  {
    Board board(s);
    engine::AttachBootFlowServices(SessionServices());
    EXPECT_EQ(board.Boot(), emu::EndReason::OsBooted);
    auto* prompt = board->Get<emu::board::BootPromptStandIn>();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->refreshCalls, 1);
    EXPECT_EQ(prompt->checkCalls, 1);
    EXPECT_EQ(prompt->promptCalls, 1);
    EXPECT_EQ(gSession.calls, 1);
    EXPECT_LT(TimeOf(board->log(), kReadyToBoot), 200);
  }
  // Without a flag the prompt is not shown.
  BoardSettings quiet;
  quiet.atBoot = [](emu::Machine& m) { emu::board::InstallBootPrompt(m, {}); };
  Board other(quiet);
  EXPECT_EQ(other.Boot(), emu::EndReason::OsBooted);
  EXPECT_EQ(other->Get<emu::board::BootPromptStandIn>()->promptCalls, 0);
}

// Legacy boot options first in BootOrder, with the board's legacy BIOS.
BoardSettings LegacyFirst(std::function<void(Bytes& groups)> groups = {}) {
  BoardSettings s;
  s.options.legacyBios = true;
  s.nvram = [groups](emu::Nvram& n) {
    n.Put(u"BootOrder", kEfiGlobalVariableGuid, kNvBsRt, Order({4, 5, 0, 1, 2, 3, 6, 7}));
    if (groups) {
      Bytes g = n.Find(u"LegacyDevOrder", kLegacyDevOrderGuid)->data;
      groups(g);
      n.Put(u"LegacyDevOrder", kLegacyDevOrderGuid, kNvBsRt, g);
    }
  };
  return s;
}

TEST(BootFlow, LegacyOptionsBootThroughTheLegacyBiosByTheirGroupsPriorities) {
  Board board(LegacyFirst());
  EXPECT_EQ(board.Boot(), emu::EndReason::OsBooted);
  auto* bios = board->Get<emu::board::LegacyBiosStandIn>();
  ASSERT_EQ(bios->bootCalls, 1);
  EXPECT_EQ(bios->deviceTypeAtBoot, BBS_TYPE_HARDDRIVE);
  // The legacy options from the one booted on get priorities in BootOrder
  // order: the hard disks, the CD/DVD drive, the USB stick, the network.
  EXPECT_EQ(bios->prioritiesAtBoot, (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_NE(board.Log().find("legacy-boot 0 \"P0: Samsung SSD 860 EVO 500GB\""), std::string::npos) << board.Log();
  board.ExpectNoFaults();
}

TEST(BootFlow, ALegacyBootThatReturnsIsRetriedOnTheOtherDevicesOfItsGroup) {
  // No legacy device boots: the hard-drive option's LegacyBoot returns,
  // the board's member retries it once for each other device of its
  // group, then the flow goes on to the CD/DVD option (one device, no
  // retry) and at last to the UEFI options.
  BoardSettings s;
  s.nvram = [](emu::Nvram& n) {
    emu::board::PutLegacyBootOptions(n);
    n.Put(u"BootOrder", kEfiGlobalVariableGuid, kNvBsRt, Order({4, 5, 0, 1, 2, 3, 6, 7}));
  };
  s.atBoot = [](emu::Machine& m) {
    auto devices = emu::board::DefaultBbsDevices();
    for (auto& d : devices) d.bootable = false;
    emu::board::InstallLegacyBios(m, devices);
  };
  Board board(s);
  EXPECT_EQ(board.Boot(), emu::EndReason::OsBooted);
  auto* bios = board->Get<emu::board::LegacyBiosStandIn>();
  size_t hardDrives = 0;
  for (auto& d : bios->Devices()) hardDrives += d.type == BBS_TYPE_HARDDRIVE;
  ASSERT_GE(hardDrives, 2u);
  EXPECT_EQ(bios->bootCalls, int(hardDrives) + 1) << board.Log();
  EXPECT_EQ(bios->deviceTypeAtBoot, BBS_TYPE_CDROM);
  board.ExpectNoFaults();
}

TEST(BootFlow, ALegacyOptionWhoseFirstDeviceIsDisabledOrWhoseGroupIsDamagedIsPassedOver) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> groups;
  } cases[] = {
      // Every hard disk disabled by the user: the group's first device is
      // a disabled one.
      {"first device disabled", [](Bytes& g) { g[7] = g[9] = g[11] = 0xFF; }},
      // The hard-disk group's length runs past the variable.
      {"damaged group", [](Bytes& g) { g[4] = 0xF0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoardSettings s = LegacyFirst(c.groups);
    auto nvram = s.nvram;
    s.nvram = [nvram](emu::Nvram& n) {
      nvram(n);
      Bytes disabled = emu::board::DiskPath(emu::board::Disks()[0]);
      Bytes m2 = emu::board::DiskPath(emu::board::Disks()[1]);
      disabled.insert(disabled.end(), m2.begin(), m2.end());
      n.Put(u"DisabledDevs", kBootManagerGuid, kNvBsRt, disabled);
    };
    Board board(s);
    EXPECT_EQ(board.Boot(), emu::EndReason::OsBooted);
    std::string log = board.Log();
    // Not the hard disks: the CD/DVD option boots (the damaged image is
    // not used for any legacy option, so the UEFI options boot then).
    auto* bios = board->Get<emu::board::LegacyBiosStandIn>();
    if (c.what == std::string("first device disabled")) {
      ASSERT_EQ(bios->bootCalls, 1) << log;
      EXPECT_EQ(bios->deviceTypeAtBoot, BBS_TYPE_CDROM);
    } else {
      EXPECT_EQ(bios->bootCalls, 0) << log;
      EXPECT_NE(log.find("os-loader \"Windows Boot Manager\" boot-current 0000"), std::string::npos) << log;
    }
    board.ExpectNoFaults();
  }
}

TEST(BootFlow, AtTheUserAccessLevelNothingBootableGoesToTheLegacyBiosWithADevicePath) {
  BoardSettings s = LegacyFirst();
  s.deadline = emu::kNever;
  auto nvram = s.nvram;
  s.nvram = [nvram](emu::Nvram& n) {
    nvram(n);
    // Only the network option, which has no bootable device.
    for (uint16_t i = 0; i < 7; ++i)
      n.Set(emu::Utf8ToUtf16("Boot" + Hex4(i)).c_str(), fw::GuidPtr(kEfiGlobalVariableGuid), 0, 0, nullptr);
    n.Put(u"BootOrder", kEfiGlobalVariableGuid, kNvBsRt, Order({7}));
  };
  Board board(s);
  board.RemoveAllLoaders();
  gAccessLevel = 1;
  engine::BootFlowServices services = SessionServices();
  services.PasswordAccessLevel = AccessLevelFn;
  engine::AttachBootFlowServices(services);
  EXPECT_EQ(board.Boot(), emu::EndReason::Hang);
  auto* bios = board->Get<emu::board::LegacyBiosStandIn>();
  // The network option, then once more for the legacy BIOS's own choice;
  // never without a device path, and setup stays closed.
  EXPECT_GE(bios->bootCalls, 2) << board.Log();
  EXPECT_EQ(gSession.calls, 0);
  EXPECT_NE(ScreenText(*board).find("No option to boot to."), std::string::npos);
  board.ExpectNoFaults();
}

}  // namespace
