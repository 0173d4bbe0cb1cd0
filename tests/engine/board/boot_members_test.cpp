// The engine's members around the boot launches on the demo board: the
// tables copied into the legacy region (the root pointer by its
// revision), the legacy-region clear behind the processor check on each
// of the emulator's CPU models, the boot notifications, the redirection to
// an OS boot manager with its directory name checked, the reset during a
// flash-update boot, the console-ready group and the board kind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/guid.h"
#include "base/services.h"
#include "engine/board/boot_members.h"
#include "engine/core/hooks.h"
#include "platform/emu/board/boot_time_services.h"
#include "platform/emu/devices.h"
#include "support/boot_board.h"
#include "uefi/board/variables.h"
#include "uefi/fwsetup/signals.h"
#include "uefi/pi/hob.h"
#include "uefi/protocols/acpi.h"

namespace {

using boottest::Board;
using boottest::BoardSettings;
using boottest::Bytes;
namespace eb = emu::board;

class BootMembers : public ::testing::Test {
 protected:
  void Make(BoardSettings s = {}) {
    s.bootUi = false;
    board = std::make_unique<Board>(std::move(s));
    board->SetUp();
  }
  void MakeWithCpu(const std::string& cpu) {
    BoardSettings s;
    s.atBoot = [cpu](emu::Machine& m) { m.devices().SetCpu(*emu::FindCpuModel(cpu)); };
    Make(std::move(s));
  }
  void TearDown() override {
    if (board) board->ExpectNoFaults();
  }
  emu::Machine& m() { return **board; }
  bool Logged(const std::string& fragment) { return m().log().Contains(fragment); }
  std::unique_ptr<Board> board;
};

TEST_F(BootMembers, TheBoardsTablesGoIntoTheLegacyRegionBeforeAUefiBoot) {
  Make();
  auto* tables = eb::InstallLegacyTables(m());
  engine::RunHook(engine::HookId::BeforeUefiBootHook);
  ASSERT_EQ(tables->copies.size(), 3u);
  // The ACPI 2.0 root pointer whole, "IFE$" and its NUL, the SMBIOS 2.1
  // entry point; each 16-byte aligned.
  EXPECT_EQ(tables->copies[0].bytes.size(), 36u);
  EXPECT_EQ(std::memcmp(tables->copies[0].bytes.data(), "RSD PTR ", 8), 0);
  EXPECT_EQ(tables->copies[1].bytes, (Bytes{'I', 'F', 'E', '$', 0}));
  EXPECT_EQ(tables->copies[2].bytes.size(), 31u);
  EXPECT_EQ(std::memcmp(tables->copies[2].bytes.data(), "_SM_", 4), 0);
  for (auto& c : tables->copies) EXPECT_EQ(c.address % 16, 0u);
  EXPECT_EQ(engine::LegacyRootPointerCopy(), tables->copies[0].address);
  EXPECT_TRUE(Logged("legacy-table-copy 36 "));
}

// An ACPI 1.0 root pointer is 20 bytes: only those are read (the pointer
// sits at the end of a buffer of exactly that size).
TEST_F(BootMembers, AnAcpi10RootPointerIsCopiedByItsRevision) {
  Make();
  auto* tables = eb::InstallLegacyTables(m());
  auto rsdp = std::make_unique<uint8_t[]>(20);
  std::memcpy(rsdp.get(), "RSD PTR ", 8);
  rsdp[15] = 0;  // revision 0
  auto* bs = fw::gBootServices;
  ASSERT_EQ(bs->InstallConfigurationTable(fw::GuidPtr(kEfiAcpi20TableGuid), nullptr), EFI_SUCCESS);
  ASSERT_EQ(bs->InstallConfigurationTable(fw::GuidPtr(kAcpiTableGuid), rsdp.get()), EFI_SUCCESS);
  EXPECT_EQ(engine::PrepareBootTablesBeforeBoot(), EFI_SUCCESS);
  ASSERT_FALSE(tables->copies.empty());
  EXPECT_EQ(tables->copies[0].bytes.size(), 20u);
  bs->InstallConfigurationTable(fw::GuidPtr(kAcpiTableGuid), nullptr);
}

TEST_F(BootMembers, NothingIsCopiedWhenTheTablesArePlacedAlreadyOrTheServiceIsMissing) {
  Make();
  EXPECT_EQ(engine::PrepareBootTablesBeforeBoot(), EFI_NOT_FOUND);
  EXPECT_EQ(engine::LegacyRootPointerCopy(), 0u);
  auto* tables = eb::InstallLegacyTables(m());
  uint8_t flag = 1;
  ASSERT_EQ(m().nvram().Set(u"Exitflag", &kLegacyTableProtocolGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, 1, &flag),
            EFI_SUCCESS);
  EXPECT_EQ(engine::PrepareBootTablesBeforeBoot(), EFI_SUCCESS);
  EXPECT_TRUE(tables->copies.empty());
}

// The clear before a legacy boot never touches a register for a length of
// 0 (what the system always has), whatever the processor; the clear of a
// real block opens the region only on a processor with the AMD system
// configuration register, and puts every register back.
TEST_F(BootMembers, TheLegacyRegionIsOpenedOnlyOnProcessorsThatHaveTheRegisters) {
  struct Case {
    const char* cpu;
    bool amd;
  } cases[] = {{"amd-zen2", true}, {"amd-zen1", true}, {"amd-raven", true}, {"intel-core", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cpu);
    MakeWithCpu(c.cpu);
    auto* tables = eb::InstallLegacyTables(m());
    ASSERT_EQ(engine::PrepareBootTablesBeforeBoot(), EFI_SUCCESS);
    // "Setup" byte 439 1: the member runs, with nothing to clear.
    Bytes setup = m().nvram().Find(u"Setup", kSetupVariableGuid)->data;
    setup[439] = 1;
    m().nvram().Put(u"Setup", kSetupVariableGuid, boottest::kNvBsRt, setup);
    engine::RunHook(engine::HookId::BeforeLegacyBootHook);
    board->ExpectNoFaults();
    uint64_t at = engine::LegacyRootPointerCopy();
    EXPECT_EQ(tables->region->bytes[at - tables->kBase], 'R') << "a length of 0 writes nothing";
    const emu::CpuModel before = m().devices().Cpu();
    EXPECT_EQ(engine::ClearLegacyBlock(at, 36), c.amd ? EFI_SUCCESS : EFI_UNSUPPORTED);
    EXPECT_EQ(tables->region->bytes[at - tables->kBase], c.amd ? 0 : 'R');
    EXPECT_EQ(m().devices().Cpu().msrs, before.msrs) << "every register as it was";
    EXPECT_EQ(engine::SetLegacyRegionWritable(FALSE), c.amd ? EFI_NOT_READY : EFI_UNSUPPORTED);
    board->ExpectNoFaults();
    board.reset();
  }
}

TEST_F(BootMembers, TheBootNotificationAndTheRedirectionAreToldAtTheirPoints) {
  Make();
  eb::InstallBootNotify(m());
  eb::InstallOsLoaderRedirect(m(), 0, u"Microsoft");
  engine::RunHook(engine::HookId::EnterSetupHook);
  EXPECT_TRUE(Logged("os-loader-redirect setup-entered"));
  engine::RunHook(engine::HookId::AfterUefiBootHook);
  EXPECT_TRUE(Logged("boot-notify after"));
  EXPECT_FALSE(Logged("boot-notify before"));
  EXPECT_EQ(engine::NotifyBeforeUefiBoot(), EFI_SUCCESS);
  EXPECT_TRUE(Logged("boot-notify before"));
}

TEST_F(BootMembers, WithoutTheirServicesTheNotificationsDoNothing) {
  BoardSettings s;
  s.options.withoutServices = {"board-registers"};
  Make(std::move(s));
  EXPECT_EQ(engine::NotifyBeforeUefiBoot(), EFI_NOT_FOUND);
  EXPECT_EQ(engine::NotifyAfterUefiBoot(), EFI_NOT_FOUND);
  EXPECT_EQ(engine::LaunchOsBootManagerFromDisk(), EFI_NOT_FOUND);
  UINT8 kind = 9, flag = 9;
  EXPECT_EQ(engine::GetBoardKind(&kind, &flag), EFI_NOT_FOUND);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(flag, 0);
}

TEST_F(BootMembers, TheOsBootManagerStartsFromAFixedDisk) {
  Make();
  eb::InstallOsLoaderRedirect(m(), 1, u"Microsoft");
  EXPECT_EQ(m().Run([] { engine::RunHook(engine::HookId::BeforeUefiBootHook); }), emu::EndReason::OsBooted);
  EXPECT_TRUE(Logged("image-start \"Windows Boot Manager\"")) << board->Log();
}

// The directory name comes from outside: only a plain name of at most 100
// characters makes a path.
TEST_F(BootMembers, TheRedirectionsDirectoryNameIsChecked) {
  Make();
  auto* redirect = eb::InstallOsLoaderRedirect(m(), 1, u"");
  struct Case {
    std::u16string name;
    EFI_STATUS status;
  } cases[] = {
      {u"Microsoft", EFI_SUCCESS},
      {std::u16string(100, u'A'), EFI_SUCCESS},  // fills the record, no terminator
      {u"", EFI_SECURITY_VIOLATION},
      {u"..", EFI_SECURITY_VIOLATION},
      {u"a..b", EFI_SECURITY_VIOLATION},
      {u"Microsoft\\..\\ubuntu", EFI_SECURITY_VIOLATION},
      {u"ubuntu/x", EFI_SECURITY_VIOLATION},
      {u"fs0:", EFI_SECURITY_VIOLATION},
      {u"tab\there", EFI_SECURITY_VIOLATION},
      {u"del\x7F", EFI_SECURITY_VIOLATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(emu::Utf16ToUtf8(c.name));
    redirect->record = OsLoaderRedirectRecord{};
    redirect->record.State = 1;
    std::memcpy(redirect->record.Directory, c.name.data(), c.name.size() * 2);
    CHAR16* path = nullptr;
    EXPECT_EQ(engine::BuildOsBootManagerPath(redirect->record, &path), c.status);
    if (c.status == EFI_SUCCESS) {
      ASSERT_NE(path, nullptr);
      std::u16string want = u"\\EFI\\" + c.name + u"\\Boot\\bootmgfw.efi";
      EXPECT_EQ(std::u16string(path), want);
    } else {
      EXPECT_EQ(path, nullptr);
      EXPECT_EQ(engine::LaunchOsBootManagerFromDisk(), c.status);
    }
    if (path) fw::gBootServices->FreePool(path);
  }
  // A plain name that no fixed disk has: nothing starts.
  std::memcpy(redirect->record.Directory, std::u16string(100, u'A').data(), 200);
  EXPECT_EQ(engine::LaunchOsBootManagerFromDisk(), EFI_NOT_FOUND);
  // Not asked for.
  redirect->record.State = 0;
  EXPECT_EQ(engine::LaunchOsBootManagerFromDisk(), EFI_NOT_STARTED);
  redirect->record.State = 1;
  redirect->wanted = false;
  EXPECT_EQ(engine::LaunchOsBootManagerFromDisk(), EFI_NOT_STARTED);
  EXPECT_FALSE(Logged("image-start \"Windows Boot Manager\""));
}

TEST_F(BootMembers, ABootMenuChoiceResetsDuringAFlashUpdateBoot) {
  Make();
  EXPECT_EQ(m().Run([] { engine::RunHook(engine::HookId::BootMenuSelectHook); }), emu::EndReason::None);
  board.reset();
  BoardSettings s;
  s.options.bootMode = BOOT_ON_FLASH_UPDATE;
  Make(std::move(s));
  EXPECT_EQ(m().Run([] { engine::RunHook(engine::HookId::BootMenuSelectHook); }), emu::EndReason::Reset);
}

int gGroupSignals;
VOID EFIAPI CountGroup(EFI_EVENT, VOID*) { ++gGroupSignals; }

TEST_F(BootMembers, TheConsoleReadyGroupIsSignalledWhenConsoleInputExists) {
  Make();
  gGroupSignals = 0;
  EFI_EVENT listener = nullptr;
  ASSERT_EQ(fw::gBootServices->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountGroup, nullptr,
                                             &kConsoleReadyGroupGuid, &listener),
            EFI_SUCCESS);
  ASSERT_NE(fw::gSystemTable->ConIn, nullptr);
  engine::RunHook(engine::HookId::PostScreenRedrawHook);
  EXPECT_EQ(gGroupSignals, 1);
  fw::gBootServices->CloseEvent(listener);
}

TEST_F(BootMembers, TheBoardKindIsTheRegistersLowNibbleAndItsTopBit) {
  BoardSettings s;
  s.options.withoutServices = {"board-registers"};
  Make(std::move(s));
  auto* reg = eb::InstallBoardRegister(m(), 0x85);
  UINT8 kind = 0, flag = 0;
  EXPECT_EQ(engine::GetBoardKind(&kind, &flag), EFI_SUCCESS);
  EXPECT_EQ(kind, 5);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(reg->reads, (std::vector<uint32_t>{kBoardKindRegister}));
}

}  // namespace
