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
#include "platform/emu/device_path_text.h"
#include "platform/emu/storage/dxe_core.h"
#include "support/boot_board.h"
#include "support/test_pictures.h"
#include "uefi/board/gui_pointer.h"
#include "uefi/board/variables.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/protocols/simple_file_system.h"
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

// A machine without the password record (a first start, or a cleared
// store) gets the setup defaults before it boots: the forms are parsed and
// a record without passwords is written, once.
TEST(BootFlow, AFirstStartLoadsTheSetupDefaultsBeforeTheBoot) {
  const std::u16string name = u"ORLQVSSetup";
  int writes = 0;
  BoardSettings settings;
  settings.nvram = [&](emu::Nvram& n) {
    ASSERT_EQ(n.Set(reinterpret_cast<const CHAR16*>(name.c_str()), fw::GuidPtr(kPasswordRecordGuid), 0, 0, nullptr),
              EFI_SUCCESS);
    n.onWrite = [&](const emu::Variable& v, bool deleted) { writes += v.name == name && !deleted; };
  };
  Board board(std::move(settings));
  EXPECT_EQ(board.Boot(), emu::EndReason::OsBooted);
  const emu::Variable* record = board->nvram().Find(name, kPasswordRecordGuid);
  ASSERT_NE(record, nullptr) << board.Log();
  ASSERT_EQ(record->data.size(), 81u);
  EXPECT_EQ(Bytes(record->data.begin(), record->data.begin() + 80), Bytes(80, 0)) << "no password";
  EXPECT_EQ(record->attributes, static_cast<uint32_t>(EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS));
  EXPECT_EQ(writes, 1) << "written once";
  EXPECT_NE(board.Log().find("os-loader \"Windows Boot Manager\""), std::string::npos) << board.Log();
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
    s.consoles = [](emu::ConsoleOptions& o) { o.guiPointer = false; };  // setup cannot be shown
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
  // Setup cannot be shown (no pointer device for the graphical setup), so
  // the flow says there is nothing to boot and waits.
  {
    BoardSettings s;
    s.deadline = emu::kNever;
    s.consoles = [](emu::ConsoleOptions& o) { o.guiPointer = false; };
    Board board(s);
    board.RemoveAllLoaders();
    EXPECT_EQ(board.Boot(), emu::EndReason::Hang);
    EXPECT_NE(ScreenText(*board).find("No option to boot to."), std::string::npos) << ScreenText(*board);
    board.ExpectNoFaults();
  }
  // A key starts another round, and the wait comes again.
  BoardSettings s;
  s.deadline = emu::kNever;
  s.consoles = [](emu::ConsoleOptions& o) { o.guiPointer = false; };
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
  s.consoles = [](emu::ConsoleOptions& o) { o.guiPointer = false; };  // the graphical setup cannot run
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

// The images the engine asks the firmware to load, as device-path texts.
std::vector<std::string> gLoads;
EFI_IMAGE_LOAD gLoadImage;
EFI_STATUS EFIAPI RecordLoad(BOOLEAN policy, EFI_HANDLE parent, EFI_DEVICE_PATH_PROTOCOL* path, VOID* source,
                             UINTN size, EFI_HANDLE* image) {
  if (path) gLoads.push_back(emu::DevicePathToText(path));
  return gLoadImage(policy, parent, path, source, size, image);
}

TEST(BootFlow, TheRemovableMediaFallbackTriesEveryFileSystemThenTheBuiltInShell) {
  Board board;
  board.RemoveAllLoaders();
  board.SetUp();
  emu::storage::DxeCore::Of(*board).ProcessHobVolumes();
  PutBootFlow(*board, engine::kBootFlowSingleBoot);
  // Where the removable-media file is looked for: on every file system,
  // in the firmware's order.
  std::vector<std::string> want;
  {
    std::vector<EFI_HANDLE> fileSystems;
    ASSERT_EQ(board->handles().Locate(ByProtocol, &kEfiSimpleFileSystemProtocolGuid, nullptr, fileSystems),
              EFI_SUCCESS);
    ASSERT_GE(fileSystems.size(), 3u);
    for (EFI_HANDLE h : fileSystems) {
      auto* path = static_cast<EFI_DEVICE_PATH_PROTOCOL*>(board->handles().Get(h, kEfiDevicePathProtocolGuid));
      ASSERT_NE(path, nullptr);
      want.push_back(emu::DevicePathToText(path) + "/\\EFI\\BOOT\\BOOTX64.EFI");
    }
  }
  gLoads.clear();
  gLoadImage = board.test().bs()->LoadImage;
  board.test().bs()->LoadImage = &RecordLoad;
  EFI_STATUS fallback = EFI_SUCCESS;
  EXPECT_EQ(board.test().Run([&] { fallback = engine::BootRemovableMediaFallback(); }), emu::EndReason::None);
  board.test().bs()->LoadImage = gLoadImage;
  EXPECT_EQ(fallback, EFI_UNSUPPORTED);
  std::vector<std::string> tried;
  const std::string file = "/\\EFI\\BOOT\\BOOTX64.EFI";
  for (const std::string& load : gLoads)
    if (load.size() > file.size() && load.compare(load.size() - file.size(), file.size(), file) == 0)
      tried.push_back(load);
  EXPECT_EQ(tried, want);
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
    s.consoles = [](emu::ConsoleOptions& o) { o.guiPointer = false; };  // no graphical setup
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

namespace {

// A flow handed back to the boot manager leaves nothing behind: the next
// call boots, and a console that arrives in between is taken as before
// setup.
TEST(BootFlow, ASecondCallAfterAnAbandonedFlowBoots) {
  struct Case {
    const char* what;
    uint32_t flow;
    EFI_STATUS first;
    bool consolesTaken;  // the engine is not left in setup
  } cases[] = {
      {"refused booting, and setup cannot be shown", engine::kBootFlowSetupPage1, EFI_UNSUPPORTED, true},
      // The engine stays booting after the platform's service booted.
      {"one attempt through the single-boot service", engine::kBootFlowSingleBoot, EFI_SUCCESS, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoardSettings s;
    s.atBoot = [&c](emu::Machine& m) {
      PutBootFlow(m, c.flow);
      if (c.flow == engine::kBootFlowSingleBoot) emu::board::InstallSingleBootService(m, EFI_SUCCESS);
    };
    s.consoles = [](emu::ConsoleOptions& o) { o.guiPointer = false; };  // setup cannot be shown
    Board board(s);
    board.SetUp();
    EFI_STATUS first = EFI_SUCCESS;
    ASSERT_EQ(board.test().Run([&first] { first = engine::RunBootFlow(); }), emu::EndReason::None);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(engine::gBootFlowDepth, 0u);
    EXPECT_EQ(StoredBootFlow(*board), 0u);
    if (c.consolesTaken) {
      EFI_HANDLE h = nullptr;
      ASSERT_EQ(board.test().bs()->InstallProtocolInterface(&h, fw::GuidPtr(kEfiSimpleTextOutputProtocolGuid),
                                                            EFI_NATIVE_INTERFACE, board.test().st()->ConOut),
                EFI_SUCCESS);
      EXPECT_EQ(engine::ConsoleRecords()[3].Handle, h) << "a text output arriving now is taken";
    }
    EXPECT_EQ(board.test().Run([] { engine::RunBootFlow(); }), emu::EndReason::OsBooted) << board.Log();
    EXPECT_NE(board.Log().find("os-loader \"Windows Boot Manager\" boot-current 0000"), std::string::npos);
    board.ExpectNoFaults();
  }
}

// The graphical setup runs only with its pointer device.
TEST(BootFlow, WithoutThePointerDeviceTheGraphicalSetupIsNotStarted) {
  fwtest::TestMachine m;
  ResetBootPath();
  engine::AttachBootFlowServices(SessionServices());
  EXPECT_EQ(engine::RunGraphicalSetup(), EFI_NOT_FOUND);
  EXPECT_EQ(gSession.calls, 0);
  EXPECT_EQ(engine::gSetupRunning, 0);

  static GuiPointerProtocol pointer{};
  EFI_HANDLE h = nullptr;
  ASSERT_EQ(m.bs()->InstallProtocolInterface(&h, fw::GuidPtr(kGuiPointerProtocolGuid), EFI_NATIVE_INTERFACE, &pointer),
            EFI_SUCCESS);
  gSession.result = EFI_ABORTED;
  EXPECT_EQ(engine::RunGraphicalSetup(), EFI_ABORTED) << "the session's own result";
  ASSERT_EQ(gSession.calls, 1);
  EXPECT_EQ(gSession.setupRunning[0], 1);
  EXPECT_EQ(engine::gSetupRunning, 0);
  ResetBootPath();
}

Bytes SolidPicture(int width, int height, uint32_t rgb) {
  fwtest::pictures::BmpSpec s;
  s.width = width;
  s.height = height;
  s.pixels.assign(size_t(width) * height, rgb);
  return fwtest::pictures::WriteBmp(s);
}

uint32_t ScreenPixel(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop, UINTN x, UINTN y) {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL p{};
  gop->Blt(gop, &p, EfiBltVideoToBltBuffer, x, y, 0, 0, 1, 1, 0);
  return uint32_t(p.Red) << 16 | uint32_t(p.Green) << 8 | p.Blue;
}

// The boot-flow picture of the platform: drawn where the platform says,
// and the platform told it was shown only when it was.
TEST(BootFlow, TheBootFlowPictureIsShownOnTheScreenOnly) {
  constexpr uint32_t kGreen = 0x30C050;
  const Bytes picture = SolidPicture(40, 20, kGreen);
  Bytes damaged = picture;
  damaged.resize(30);
  struct Case {
    const char* what;
    bool protocol;
    Bytes picture;
    bool screen;
    UINTN x, y;
    EFI_STATUS status;
    int shown;
    bool drawn;
  } cases[] = {
      {"no boot-flow picture protocol", false, {}, true, 0, 0, EFI_NOT_FOUND, 0, false},
      {"a BMP on the screen", true, picture, true, 100, 50, EFI_SUCCESS, 1, true},
      {"a BMP without a screen", true, picture, false, 100, 50, EFI_NOT_READY, 0, false},
      {"a BMP placed past the screen", true, picture, true, 5000, 50, EFI_SUCCESS, 1, false},
      {"a damaged BMP", true, damaged, true, 100, 50, EFI_UNSUPPORTED, 0, false},
      {"a picture that is no BMP", true, Bytes{'G', 'I', 'F', '8'}, true, 100, 50, EFI_SUCCESS, 1, false},
      {"the platform has no picture", true, {}, true, 100, 50, EFI_NOT_FOUND, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fwtest::TestMachine m;
    emu::ConsoleSystem* consoles = c.screen ? emu::InstallConsoles(*m, {}) : nullptr;
    emu::board::BootFlowPictureStandIn* platform =
        c.protocol ? emu::board::InstallBootFlowPicture(*m, c.picture, c.x, c.y) : nullptr;
    enginetest::PoolWatch pool(*m);
    EXPECT_EQ(engine::ShowBootFlowPicture(nullptr), c.status);
    if (platform) {
      EXPECT_EQ(platform->shownCalls, c.shown);
    }
    if (consoles) {
      EXPECT_EQ(ScreenPixel(consoles->Gop(), 100, 50), c.drawn ? kGreen : 0u);
      EXPECT_EQ(ScreenPixel(consoles->Gop(), 139, 69), c.drawn ? kGreen : 0u);
    }
    EXPECT_EQ(pool.Leaked(), 0u) << "the decoded picture is freed";
  }
}

void PutVariable32(emu::Machine& m, const std::u16string& name, const EFI_GUID& guid, uint32_t value) {
  Bytes v(4);
  std::memcpy(v.data(), &value, 4);
  m.nvram().Put(name, guid, EFI_VARIABLE_BOOTSERVICE_ACCESS, v);
}

// A nonzero TPMBootFlow takes the place of BootFlow, for the action and
// for the fallback.
TEST(BootFlow, ANonzeroTpmBootFlowTakesThePlaceOfBootFlow) {
  struct Case {
    const char* what;
    int tpm;  // -1: no TPMBootFlow
    uint32_t bootFlow;
    EFI_STATUS action;
    int shown;  // the picture row ran
    EFI_STATUS fallback;
  } cases[] = {
      {"no TPMBootFlow: BootFlow's row", -1, engine::kBootFlowPicture, EFI_SUCCESS, 1, EFI_UNSUPPORTED},
      {"TPMBootFlow 0: BootFlow's row", 0, engine::kBootFlowPicture, EFI_SUCCESS, 1, EFI_UNSUPPORTED},
      {"TPMBootFlow's row over BootFlow 0", int(engine::kBootFlowPicture), 0, EFI_SUCCESS, 1, EFI_UNSUPPORTED},
      {"TPMBootFlow's row over BootFlow's", int(engine::kBootFlowNoSetup), engine::kBootFlowPicture, EFI_NOT_STARTED, 0,
       EFI_NOT_STARTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fwtest::TestMachine m;
    emu::InstallConsoles(*m, {});
    auto* picture = emu::board::InstallBootFlowPicture(*m, SolidPicture(8, 8, 0xFFFFFF), 0, 0);
    PutVariable32(*m, u"BootFlow", kBootFlowVariableGuid, c.bootFlow);
    if (c.tpm >= 0) PutVariable32(*m, u"TPMBootFlow", kTpmBootFlowGuid, uint32_t(c.tpm));
    EXPECT_EQ(engine::RunBootFlowAction(), c.action);
    EXPECT_EQ(picture->shownCalls, c.shown);
    EXPECT_EQ(engine::BootRemovableMediaFallback(), c.fallback);
  }
}

// EnterKyUpdate 1 asks for the firmware update: its flow is stored and its
// setup page opened at once, before any boot.
UINT16 gStartPage[3];
BOOLEAN RecordStartPage(UINT16 formSetClass, UINT16 subclass, UINT16 formId) {
  gStartPage[0] = formSetClass;
  gStartPage[1] = subclass;
  gStartPage[2] = formId;
  return TRUE;
}

TEST(BootFlow, EnterKyUpdateAsksForTheFirmwareUpdatePage) {
  struct Case {
    uint8_t value;
    bool update;
  } cases[] = {{1, true}, {2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.value));
    BoardSettings s;
    s.nvram = [&c](emu::Nvram& n) { n.Put(u"EnterKyUpdate", kEnterKyUpdateGuid, kNvBsRt, {c.value}); };
    Board board(s);
    engine::BootFlowServices services = SessionServices();
    services.SelectSetupStartPage = RecordStartPage;
    engine::AttachBootFlowServices(services);
    std::memset(gStartPage, 0, sizeof gStartPage);
    uint32_t flowInSetup = 0;
    gSession.during = [&] { flowInSetup = engine::ReadBootFlowVariable(); };
    EXPECT_EQ(board.Boot(), emu::EndReason::OsBooted);
    long long wait = TimeOf(board->log(), kReadyToBoot) - TimeOf(board->log(), "boot-ui-run");
    if (c.update) {
      ASSERT_EQ(gSession.calls, 1);
      EXPECT_EQ(flowInSetup, engine::kBootFlowFirmwareUpdate);
      EXPECT_EQ(gStartPage[0], 1);
      EXPECT_EQ(gStartPage[2], 0x2714);
      EXPECT_LT(wait, 200) << "no timeout before the update";
    } else {
      EXPECT_EQ(gSession.calls, 0);
      EXPECT_GE(wait, 5000) << "the normal timeout";
    }
  }
}

// After the platform's boot prompt was shown, a CMOS failure it reported
// (the second byte of CMOSfailflag) is taken as seen.
TEST(BootFlow, TheBootPromptClearsTheCmosFailureFlag) {
  struct Case {
    const char* what;
    uint8_t flag1;  // the prompt is shown
    Bytes stored, after;
  } cases[] = {
      {"reported: cleared", 1, {0x5A, 1}, {0x5A, 0}},
      {"not two bytes: left alone", 1, {0x5A, 1, 0}, {0x5A, 1, 0}},
      {"no prompt shown: left alone", 0, {0x5A, 1}, {0x5A, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoardSettings s;
    s.nvram = [&c](emu::Nvram& n) {
      PutTimeout(n, 0);
      n.Put(u"CMOSfailflag", kCmosFailFlagGuid, kNvBsRt, c.stored);
    };
    s.atBoot = [&c](emu::Machine& m) {
      emu::board::BootPromptSettings p;
      p.flag1 = c.flag1;
      emu::board::InstallBootPrompt(m, p);
    };
    Board board(s);
    EXPECT_EQ(board.Boot(), emu::EndReason::OsBooted);
    EXPECT_EQ(board->Get<emu::board::BootPromptStandIn>()->promptCalls, c.flag1);
    const emu::Variable* flag = board->nvram().Find(u"CMOSfailflag", kCmosFailFlagGuid);
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->data, c.after);
    EXPECT_EQ(flag->attributes, kNvBsRt);
  }
}

// A Key#### hot key pressed during the wait boots its option through the
// flow, without waiting out the timeout.
TEST(BootFlow, AHotKeyBootsItsOptionThroughTheFlow) {
  BoardSettings s;
  s.script = "at 1000 key F11\n";
  s.atBoot = [](emu::Machine& m) {
    const emu::Variable* ubuntu = m.nvram().Find(u"Boot0001", kEfiGlobalVariableGuid);
    ASSERT_NE(ubuntu, nullptr);
    UINT32 crc = 0;
    ASSERT_EQ(m.BootServices()->CalculateCrc32(const_cast<uint8_t*>(ubuntu->data.data()), ubuntu->data.size(), &crc),
              EFI_SUCCESS);
    Bytes key(12);
    uint32_t keyData = 1u << 30;  // one key, no modifiers
    uint16_t option = 1, scan = SCAN_F11, ch = 0;
    std::memcpy(&key[0], &keyData, 4);
    std::memcpy(&key[4], &crc, 4);
    std::memcpy(&key[8], &option, 2);
    std::memcpy(&key[10], &scan, 2);
    key.push_back(uint8_t(ch));
    key.push_back(uint8_t(ch >> 8));
    m.nvram().Put(u"Key0001", kEfiGlobalVariableGuid, kNvBsRt, key);
  };
  Board board(s);
  EXPECT_EQ(board.Boot(), emu::EndReason::OsBooted);
  std::string log = board.Log();
  EXPECT_NE(log.find("os-loader \"ubuntu\" boot-current 0001"), std::string::npos) << log;
  long long ready = TimeOf(board->log(), kReadyToBoot);
  EXPECT_GE(ready, 1000);
  EXPECT_LT(ready, 1200) << log;
  EXPECT_EQ(StoredBootFlow(*board), engine::kBootFlowHotKeyOption);
  board.ExpectNoFaults();
}

}  // namespace
