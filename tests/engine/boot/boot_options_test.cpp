// The boot and driver options: load options read and validated from
// NVRAM, the orders rebuilt, the boot-menu items, the setup copies and
// their edits, the deletion of options, and the legacy (BBS) options with
// their LegacyDevOrder groups and the BBS priorities.
#include <gtest/gtest.h>

#include "base/guid.h"
#include "engine/boot/legacy_boot.h"
#include "engine/core/hot_keys.h"
#include "engine/core/util_pool.h"
#include "engine/entry/boot_ui.h"
#include "engine/entry/entry.h"
#include "support/boot_board.h"
#include "uefi/fwsetup/boot_ui.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/protocols/block_io.h"
#include "uefi/system_table.h"

namespace {

using namespace boottest;
using enginetest::PathBuilder;
using enginetest::U8;

std::u16string Name(const CHAR16* s) { return s ? std::u16string(s) : u"<null>"; }

// A machine with the demo board's devices, its NVRAM and setup data.
class BootOptions : public ::testing::Test {
 protected:
  void Make(BoardSettings s = {}) {
    s.bootUi = false;
    board = std::make_unique<Board>(std::move(s));
    board->SetUp();
  }
  void TearDown() override {
    if (board) board->ExpectNoFaults();
    board.reset();
  }
  emu::Nvram& nvram() { return (*board)->nvram(); }
  std::vector<uint16_t> Stored(const char16_t* name) { return Numbers(nvram().Find(name, kEfiGlobalVariableGuid)); }
  uint16_t Count(const char16_t* name, const EFI_GUID& guid) {
    auto n = Numbers(nvram().Find(name, guid));
    return n.empty() ? 0xDEAD : n[0];
  }
  std::unique_ptr<Board> board;
};

TEST(LoadOptions, MalformedLoadOptionsAreRefusedWithoutAnOutput) {
  const Bytes file = PathBuilder().File(u"\\a.efi").End().Bytes();
  struct Case {
    const char* what;
    Bytes data;
  } cases[] = {
      {"empty", {}},
      {"header only", {1, 0, 0, 0, 4, 0}},
      {"description without a terminator",
       [] {
         Bytes b = {1, 0, 0, 0, 4, 0};
         Put16(b, u'A');
         return b;
       }()},
      {"path list longer than the variable",
       [&] {
         Bytes b = LoadOption(1, u"x", file);
         b[4] = uint8_t(file.size() + 1);
         return b;
       }()},
      {"path without an end node", LoadOption(1, u"x", PathBuilder().File(u"\\a").Bytes())},
      {"node shorter than its header", LoadOption(1, u"x", PathBuilder().RawNode(4, 4, 2).End().Bytes())},
      {"node running past the list", LoadOption(1, u"x", PathBuilder().RawNode(4, 4, 200, {0, 0}).End().Bytes())},
      {"type 0 node", LoadOption(1, u"x", PathBuilder().Node(0, 1, {0, 0}).End().Bytes())},
      {"hard-drive node too short", LoadOption(1, u"x", PathBuilder().Node(4, 1, Bytes(20)).End().Bytes())},
      {"BBS node too short", LoadOption(1, u"x", PathBuilder().Node(5, 1, {2}).End().Bytes())},
      {"USB class node too short", LoadOption(1, u"x", PathBuilder().Node(3, 15, Bytes(3)).End().Bytes())},
      {"odd file-path node", LoadOption(1, u"x", PathBuilder().Node(4, 4, {0x41, 0, 0}).End().Bytes())},
      {"a list of no nodes", LoadOption(1, u"x", {})},
      {"trailing bytes that are no node",
       [&] {
         Bytes path = file;
         path.push_back(0x7F);
         return LoadOption(1, u"x", path);
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine::LoadOptionView v{};
    v.Attributes = 0x5A5A;
    EXPECT_EQ(engine::ParseLoadOption(c.data.data(), c.data.size(), &v), EFI_COMPROMISED_DATA);
    EXPECT_EQ(v.Attributes, 0x5A5Au);
  }
  // A sound one, with a second path in its list and optional data.
  Bytes list = PathBuilder().File(u"\\a.efi").End().File(u"\\initrd").End().Bytes();
  Bytes data = LoadOption(9, u"Linux", list, {1, 2, 3});
  engine::LoadOptionView v{};
  ASSERT_EQ(engine::ParseLoadOption(data.data(), data.size(), &v), EFI_SUCCESS);
  EXPECT_EQ(v.Attributes, 9u);
  EXPECT_EQ(v.DescriptionLength, 5u);
  EXPECT_EQ(v.FilePathListLength, list.size());
  ASSERT_EQ(v.OptionalDataSize, 3u);
  EXPECT_EQ(v.OptionalData[2], 3);
}

TEST_F(BootOptions, TheBoardsOptionsAreReadWithTheSizesOfTheirDisks) {
  Make();
  ASSERT_EQ(engine::EnumerateBootOptions(), EFI_SUCCESS);
  ASSERT_EQ(engine::gBootOptionCount, 4u);
  const char16_t* want[] = {u"Windows Boot Manager", u"ubuntu", u"UEFI: SanDisk Ultra, Partition 1 (14664MB) ",
                            u"UEFI: HL-DT-ST DVDRAM GH24NSD1 (2539MB) "};
  for (UINTN i = 0; i < 4; ++i) {
    EXPECT_EQ(engine::gBootOptions[i].OptionNumber, i);
    EXPECT_EQ(Name(engine::gBootOptions[i].Description), want[i]);
    EXPECT_TRUE(engine::gBootOptions[i].Attributes & engine::kLoadOptionActive);
  }
  // The stored description stays as it is.
  EXPECT_EQ(Name(engine::gBootOptions[2].StoredDescription), u"UEFI: SanDisk Ultra, Partition 1");
  EXPECT_EQ(engine::gDisabledBootOptionNumber, 0xFFFF);
  EXPECT_EQ(Stored(u"BootOrder"), (std::vector<uint16_t>{0, 1, 2, 3}));
  EXPECT_EQ(Count(u"BootManager", kBootManagerGuid), 4);
  EXPECT_EQ(engine::CountBootMenuItems(), 4u);
  // A disk option with trailing blanks gets the size of its whole disk.
  nvram().Put(u"Boot0007", kEfiGlobalVariableGuid, kNvBsRt,
              LoadOption(1, u"SATA Disk  ", emu::board::DiskPath(emu::board::Disks()[0])));
  ASSERT_EQ(engine::EnumerateBootOptions(), EFI_SUCCESS);
  ASSERT_NE(engine::FindBootOption(7), nullptr);
  EXPECT_EQ(Name(engine::FindBootOption(7)->Description), u"SATA Disk (476940MB) ");
}

TEST_F(BootOptions, TheRebuiltOrderKeepsTheStoredOrderOfActiveOptionsThenAddsTheRest) {
  Make();
  for (uint16_t n = 0; n < 4; ++n)
    nvram().Set(emu::Utf8ToUtf16("Boot" + Hex4(n)).c_str(), fw::GuidPtr(kEfiGlobalVariableGuid), 0, 0, nullptr);
  const Bytes path = PathBuilder().File(u"\\x.efi").End().Bytes();
  for (uint16_t n = 1; n <= 4; ++n)
    nvram().Put(emu::Utf8ToUtf16("Boot" + Hex4(n)), kEfiGlobalVariableGuid, kNvBsRt,
                LoadOption(n <= 2 ? 1 : 0, u"o", path));
  nvram().Put(u"BootOrder", kEfiGlobalVariableGuid, kNvBsRt, Order({3, 1}));
  ASSERT_EQ(engine::EnumerateBootOptions(), EFI_SUCCESS);
  EXPECT_EQ(Stored(u"BootOrder"), (std::vector<uint16_t>{1, 2, 3, 4}));
  // An option numbered 0xFFFF moves the disabled marker down.
  nvram().Put(u"BootFFFF", kEfiGlobalVariableGuid, kNvBsRt, LoadOption(1, u"o", path));
  ASSERT_EQ(engine::EnumerateBootOptions(), EFI_SUCCESS);
  EXPECT_EQ(engine::gDisabledBootOptionNumber, 0xFFFE);
  // Driver options get their own order and count.
  nvram().Put(u"Driver0002", kEfiGlobalVariableGuid, kNvBsRt, LoadOption(1, u"d2", path));
  nvram().Put(u"Driver0001", kEfiGlobalVariableGuid, kNvBsRt, LoadOption(0, u"d1", path));
  ASSERT_EQ(engine::EnumerateBootOptions(), EFI_SUCCESS);
  EXPECT_EQ(engine::gDriverOptionCount, 2u);
  EXPECT_EQ(Stored(u"DriverOrder"), (std::vector<uint16_t>{2, 1}));
  EXPECT_EQ(Count(u"DriverManager", kDriverManagerGuid), 2);
}

// An allocation that fails anywhere in a rebuild leaves each order either
// as it was stored or as rebuilt, never deleted or made without the
// stored order.
TEST_F(BootOptions, AnOrderIsKeptWhenMemoryRunsOutWhileItIsRebuilt) {
  Make();
  const Bytes path = PathBuilder().File(u"\\x.efi").End().Bytes();
  nvram().Put(u"Driver0002", kEfiGlobalVariableGuid, kNvBsRt, LoadOption(1, u"d2", path));
  nvram().Put(u"Driver0001", kEfiGlobalVariableGuid, kNvBsRt, LoadOption(1, u"d1", path));
  ASSERT_EQ(engine::EnumerateBootOptions(), EFI_SUCCESS);
  const Bytes storedBoot = Order({3, 9, 1}), storedDriver = Order({2, 7});
  const std::vector<uint16_t> keptBoot = {3, 9, 1}, keptDriver = {2, 7};
  const std::vector<uint16_t> rebuiltBoot = {3, 1, 0, 2}, rebuiltDriver = {2, 1};
  bool failedSomewhere = false;
  for (int before = 0;; ++before) {
    SCOPED_TRACE(before);
    nvram().Put(u"BootOrder", kEfiGlobalVariableGuid, kNvBsRt, storedBoot);
    nvram().Put(u"DriverOrder", kEfiGlobalVariableGuid, kNvBsRt, storedDriver);
    int failed = 0;
    {
      enginetest::PoolInterposer pool((*board)->BootServices());
      pool.failOnlyAfter = before;
      engine::RebuildBootOrder();
      engine::RebuildDriverOrder();
      failed = pool.failedAllocations;
    }
    std::vector<uint16_t> boot = Stored(u"BootOrder"), driver = Stored(u"DriverOrder");
    EXPECT_TRUE(boot == rebuiltBoot || boot == keptBoot) << "BootOrder " << ::testing::PrintToString(boot);
    EXPECT_TRUE(driver == rebuiltDriver || driver == keptDriver) << "DriverOrder " << ::testing::PrintToString(driver);
    if (failed == 0) {
      EXPECT_EQ(boot, rebuiltBoot);
      EXPECT_EQ(driver, rebuiltDriver);
      break;
    }
    failedSomewhere = true;
  }
  EXPECT_TRUE(failedSomewhere);
}

TEST_F(BootOptions, MalformedOptionsAndHotKeysAreLeftOutAndLeftAlone) {
  Make();
  Bytes broken = LoadOption(1, u"broken", PathBuilder().RawNode(4, 4, 300, {0, 0}).End().Bytes());
  Bytes unterminated = {1, 0, 0, 0, 8, 0, 'A', 0, 'B', 0};
  nvram().Put(u"Boot0000", kEfiGlobalVariableGuid, kNvBsRt, broken);
  nvram().Put(u"Boot0005", kEfiGlobalVariableGuid, kNvBsRt, unterminated);
  // A hot key whose data is cut short, and one for a missing option.
  nvram().Put(u"Key0000", kEfiGlobalVariableGuid, kNvBsRt, {0, 0, 0, 0, 1, 2});
  nvram().Put(u"Key0001", kEfiGlobalVariableGuid, kNvBsRt, {1, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0x0C, 0, 0, 0});
  uint64_t writesBefore = 0;
  for (auto& v : nvram().All()) writesBefore += v.data.size();
  ASSERT_EQ(engine::EnumerateBootOptions(), EFI_SUCCESS);
  EXPECT_EQ(engine::gBootOptionCount, 3u);
  EXPECT_EQ(engine::FindBootOption(0), nullptr);
  EXPECT_EQ(engine::FindBootOption(5), nullptr);
  EXPECT_EQ(nvram().Find(u"Boot0000", kEfiGlobalVariableGuid)->data, broken);
  EXPECT_EQ(nvram().Find(u"Boot0005", kEfiGlobalVariableGuid)->data, unterminated);
  UINTN hotKeys = 0;
  engine::HotKeys(&hotKeys);
  EXPECT_EQ(hotKeys, 0u);
  EXPECT_EQ(Stored(u"BootOrder"), (std::vector<uint16_t>{1, 2, 3}));
  // The boot goes on with the next sound option.
  EXPECT_EQ(board->test().Run([] { engine::BootOptionByNumber(1, nullptr, 0); }), emu::EndReason::OsBooted);
  EXPECT_NE(board->Log().find("os-loader \"ubuntu\" boot-current 0001"), std::string::npos);
}

// The BootUi protocol's message box (member 4), as the boot-UI service
// will show it.
int gMessageBoxes;
std::u16string gMessage;
EFI_STATUS EFIAPI RecordMessageBox(const CHAR16* title, const CHAR16* message, UINT8 type, UINT8* selection) {
  ++gMessageBoxes;
  gMessage = std::u16string(title) + u": " + message;
  if (selection) *selection = 0;
  return type == 1 ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

TEST_F(BootOptions, ADeletedOptionLeavesTheSetupCopyAndItsVariableGoesAtSave) {
  Make();
  ASSERT_EQ(engine::LoadVariableCache(&engine::gVariableCache, nullptr), EFI_SUCCESS) << "setup data";
  ASSERT_EQ(engine::EnumerateBootOptions(), EFI_SUCCESS);
  // Without the boot UI nothing is deleted. (The engine's own, installed
  // by the driver's entry, shows no text message box in this build: it is
  // taken away for this test.)
  if (engine::gEngineHandle) {
    board->test().bs()->UninstallProtocolInterface(engine::gEngineHandle, fw::GuidPtr(kBootUiProtocolGuid),
                                                   engine::EngineBootUi());
  }
  EXPECT_EQ(engine::DeleteBootOption(1), EFI_NOT_FOUND);
  BootUiProtocol ui{};
  ui.ShowMessageBox = RecordMessageBox;
  EFI_HANDLE h = nullptr;
  ASSERT_EQ(
      board->test().bs()->InstallProtocolInterface(&h, fw::GuidPtr(kBootUiProtocolGuid), EFI_NATIVE_INTERFACE, &ui),
      EFI_SUCCESS);
  gMessageBoxes = 0;
  ASSERT_EQ(engine::DeleteBootOption(1), EFI_SUCCESS);
  EXPECT_EQ(gMessageBoxes, 1);
  EXPECT_EQ(U8(gMessage), "SUCCESS: Boot Option Deleted Successfully");
  EXPECT_EQ(engine::gBootOptionCount, 3u);
  EXPECT_EQ(engine::FindBootOption(1), nullptr);
  const engine::VariableCacheEntry& copy = engine::gVariableCache.entries[engine::kVarBootOrder];
  EXPECT_EQ(Bytes(copy.Data, copy.Data + copy.Size), Order({0, 2, 3}));
  // The counts change in the working cache (they are written at save).
  const engine::VariableCacheEntry& count = engine::gVariableCache.entries[engine::kVarBootOptionCount];
  EXPECT_EQ(Bytes(count.Data, count.Data + count.Size), Order({3}));
  // The variable stays until the change is saved ...
  ASSERT_NE(nvram().Find(u"Boot0001", kEfiGlobalVariableGuid), nullptr);
  engine::DeleteRemovedOptionVariables();
  EXPECT_EQ(nvram().Find(u"Boot0001", kEfiGlobalVariableGuid), nullptr);
  // ... and the next enumeration rebuilds the order without it.
  ASSERT_EQ(engine::EnumerateBootOptions(), EFI_SUCCESS);
  EXPECT_EQ(Stored(u"BootOrder"), (std::vector<uint16_t>{0, 2, 3}));
  // Discarded, a deletion leaves the variable, and the option comes back.
  ASSERT_EQ(engine::DeleteBootOption(2), EFI_SUCCESS);
  engine::ForgetRemovedOptions();
  ASSERT_EQ(engine::EnumerateBootOptions(), EFI_SUCCESS);
  EXPECT_NE(engine::FindBootOption(2), nullptr);
  // A disabled option shows as a marker in the setup copy: its deletion
  // takes a marker out, not an enabled entry.
  UINT16 marker = engine::gDisabledBootOptionNumber;
  engine::FreeVariableCache(&engine::gVariableCache);
  nvram().Put(u"BootOrder", kEfiGlobalVariableGuid, kNvBsRt, Order({0, 2, 3}));
  Bytes inactive = nvram().Find(u"Boot0003", kEfiGlobalVariableGuid)->data;
  inactive[0] = 0;
  nvram().Put(u"Boot0003", kEfiGlobalVariableGuid, kNvBsRt, inactive);
  ASSERT_EQ(engine::EnumerateBootOptions(), EFI_SUCCESS);
  ASSERT_EQ(engine::LoadVariableCache(&engine::gVariableCache, nullptr), EFI_SUCCESS);
  const engine::VariableCacheEntry& before = engine::gVariableCache.entries[engine::kVarBootOrder];
  ASSERT_EQ(Bytes(before.Data, before.Data + before.Size), Order({0, 2, marker}));
  ASSERT_EQ(engine::DeleteBootOption(3), EFI_SUCCESS);
  const engine::VariableCacheEntry& after = engine::gVariableCache.entries[engine::kVarBootOrder];
  EXPECT_EQ(Bytes(after.Data, after.Data + after.Size), Order({0, 2}));
  engine::ForgetRemovedOptions();
}

// A slot change of the setup BootOrder: the edit that a control's write
// makes (WriteVariableValue) and the whole list it gives are one.
TEST_F(BootOptions, SlotChangesOfTheSetupBootOrder) {
  Make();
  const Bytes path = PathBuilder().File(u"\\x.efi").End().Bytes();
  for (uint16_t n = 0; n < 4; ++n)
    nvram().Set(emu::Utf8ToUtf16("Boot" + Hex4(n)).c_str(), fw::GuidPtr(kEfiGlobalVariableGuid), 0, 0, nullptr);
  for (uint16_t n = 1; n <= 3; ++n)
    nvram().Put(emu::Utf8ToUtf16("Boot" + Hex4(n)), kEfiGlobalVariableGuid, kNvBsRt, LoadOption(1, u"o", path));
  nvram().Put(u"BootOrder", kEfiGlobalVariableGuid, kNvBsRt, Order({1, 2, 3}));
  ASSERT_EQ(engine::EnumerateBootOptions(), EFI_SUCCESS);
  const UINT16 m = engine::gDisabledBootOptionNumber;
  ASSERT_EQ(engine::LoadVariableCache(&engine::gVariableCache, nullptr), EFI_SUCCESS);
  auto setCopy = [&](const Bytes& copy) {
    engine::VariableCacheEntry& e = engine::gVariableCache.entries[engine::kVarBootOrder];
    engine::FreePoolAndNull(&e.Data);
    e.Data = static_cast<UINT8*>(engine::EngineAllocatePool(copy.size()));
    std::memcpy(e.Data, copy.data(), copy.size());
    e.Size = copy.size();
  };
  auto entry = [&] {
    const engine::VariableCacheEntry& e = engine::gVariableCache.entries[engine::kVarBootOrder];
    return Bytes(e.Data, e.Data + e.Size);
  };
  struct Case {
    const char* what;
    Bytes copy;
    UINTN slot;
    UINT16 value;
    Bytes want;
  } cases[] = {
      {"disabling the second slot", Order({1, 2, 3}), 1, m, Order({1, 3, m})},
      {"choosing it for the marker again", Order({1, 3, m}), 2, 2, Order({1, 3, 2})},
      {"a swap", Order({1, 2, 3}), 0, 3, Order({3, 2, 1})},
      {"no change", Order({1, 2, 3}), 1, 2, Order({1, 2, 3})},
      {"an enabled option chosen for a marker slot stays the last enabled one", Order({1, m, m}), 1, 1,
       Order({1, m, m})},
      {"a short copy is completed with markers first", Order({2}), 1, 3, Order({2, 3, m})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setCopy(c.copy);
    UINTN offset = c.slot * 2, size = 2;
    UINT8* out = nullptr;
    ASSERT_EQ(engine::ApplyBootOrderSlotChange(c.value, &offset, &size, &out), EFI_SUCCESS);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(Bytes(out, out + size), c.want);
    engine::FreePoolAndNull(&out);
    // The control's write: the same list in the working copy.
    setCopy(c.copy);
    ASSERT_EQ(engine::WriteVariableValue(engine::kVarBootOrder, c.slot * 2, 2, &c.value), EFI_SUCCESS);
    EXPECT_EQ(entry(), c.want);
  }
  // A slot past the list is refused, by both.
  setCopy(Order({1, 2, 3}));
  UINTN offset = 2 * 3, size = 2;
  UINT8* out = nullptr;
  EXPECT_EQ(engine::ApplyBootOrderSlotChange(1, &offset, &size, &out), EFI_INVALID_PARAMETER);
  EXPECT_EQ(out, nullptr);
  UINT16 one = 1;
  EXPECT_EQ(engine::WriteVariableValue(engine::kVarBootOrder, 2 * 3, 2, &one), EFI_INVALID_PARAMETER);
  EXPECT_EQ(entry(), Order({1, 2, 3}));
}

// ---------------------------------------------------------------------------
// Legacy options

class LegacyOptions : public BootOptions {
 protected:
  void MakeLegacy(std::function<void(emu::Nvram&)> nvram = {}) {
    BoardSettings s;
    s.options.legacyBios = true;
    s.nvram = std::move(nvram);
    Make(s);
    bios = (*board)->Get<emu::board::LegacyBiosStandIn>();
    ASSERT_TRUE(bios);
  }
  Bytes LegacyDevOrder() {
    const emu::Variable* v = nvram().Find(u"LegacyDevOrder", kLegacyDevOrderGuid);
    return v ? v->data : Bytes();
  }
  emu::board::LegacyBiosStandIn* bios = nullptr;
};

TEST_F(LegacyOptions, LegacyOptionsCarryTheDevicesOfTheirGroupsWithTheirNames) {
  MakeLegacy();
  ASSERT_EQ(engine::EnumerateBootOptions(), EFI_SUCCESS);
  ASSERT_EQ(engine::gBootOptionCount, 8u);
  const engine::BootOptionInfo* hdd = engine::FindBootOption(4);
  ASSERT_TRUE(hdd && engine::IsLegacyOption(*hdd));
  EXPECT_EQ(engine::LegacyOptionDeviceType(*hdd), BBS_TYPE_HARDDRIVE);
  ASSERT_EQ(hdd->LegacyDeviceCount, 3u);
  // The BBS description with the disk's size; a device without one by its
  // path and type; the legacy-only drive by its legacy drive node.
  EXPECT_EQ(Name(hdd->LegacyDevices[0].Name), u"P0: Samsung SSD 860 EVO 500GB (476940MB) ");
  EXPECT_EQ(Name(hdd->LegacyDevices[1].Name), u"Unknown HDD (238475MB) ");
  EXPECT_EQ(Name(hdd->LegacyDevices[2].Name), u"Unknown HDD (76319MB) ");
  EXPECT_EQ(Name(engine::FindBootOption(6)->LegacyDevices[0].Name), u"SanDisk Ultra 1.00 (14664MB) ");
  EXPECT_EQ(Name(engine::FindBootOption(7)->LegacyDevices[0].Name), u"Realtek PXE B03 D00");
  // 4 UEFI options, 3 + 1 + 1 + 1 legacy devices.
  EXPECT_EQ(engine::CountBootMenuItems(), 10u);
  CHAR16* text = engine::GetBootMenuItemText(5, FALSE);
  EXPECT_EQ(Name(text), u"Unknown HDD (238475MB) ");
  engine::FreePoolAndNull(&text);
  EXPECT_EQ(engine::GetBootMenuItemText(10, FALSE), nullptr);
  CHAR16* name = engine::GetBootOptionName(*hdd);
  EXPECT_EQ(Name(name), u"P0: Samsung SSD 860 EVO 500GB (476940MB) ");
  engine::FreePoolAndNull(&name);
  EXPECT_EQ(Count(u"BootNowCount", kBootNowCountGuid), 10);
  EXPECT_EQ(Count(u"LegacyDev", kLegacyDevOrderGuid), 4);
}

TEST_F(LegacyOptions, DisabledDevicesKeepTheirMarkOnlyWhenTheUserDisabledThem) {
  MakeLegacy([](emu::Nvram& n) {
    // The HDD group with its first two devices disabled; only the M.2
    // disk is listed in DisabledDevs.
    const emu::Variable* order = n.Find(u"LegacyDevOrder", kLegacyDevOrderGuid);
    Bytes g = order->data;
    g[6] = 0x00, g[7] = 0xFF;  // device 0 disabled
    g[8] = 0x01, g[9] = 0xFF;  // device 1 disabled
    n.Put(u"LegacyDevOrder", kLegacyDevOrderGuid, kNvBsRt, g);
    n.Put(u"DisabledDevs", kBootManagerGuid, kNvBsRt, emu::board::DiskPath(emu::board::Disks()[1]));
  });
  ASSERT_EQ(engine::EnumerateBootOptions(), EFI_SUCCESS);
  Bytes g = LegacyDevOrder();
  ASSERT_GE(g.size(), 12u);
  // Device 0 is enabled again; the disabled M.2 disk moved behind device 2.
  EXPECT_EQ(Bytes(g.begin() + 6, g.begin() + 12), (Bytes{0x00, 0x00, 0x02, 0x00, 0x01, 0xFF}));
  const engine::BootOptionInfo* hdd = engine::FindBootOption(4);
  EXPECT_EQ(hdd->LegacyDevices[2].BbsIndex, 1);
  // Shown as the first device, the option is named by it.
  EXPECT_FALSE(engine::IsBootMenuItemDisabled(4, FALSE, FALSE));
  EXPECT_TRUE(engine::IsBootMenuItemDisabled(6, FALSE, FALSE));
}

TEST_F(LegacyOptions, AMalformedLegacyDevOrderStopsTheRebuildWithoutWriting) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
  } cases[] = {
      {"group length past the end", [](Bytes& g) { g[4] = 0xF0; }},
      {"odd length", [](Bytes& g) { g[4] = 7; }},
      {"length 0", [](Bytes& g) { g[4] = 0, g[5] = 0; }},
      {"a cut header", [](Bytes& g) { g.resize(g.size() - 7); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes damaged;
    MakeLegacy([&](emu::Nvram& n) {
      damaged = n.Find(u"LegacyDevOrder", kLegacyDevOrderGuid)->data;
      c.damage(damaged);
      n.Put(u"LegacyDevOrder", kLegacyDevOrderGuid, kNvBsRt, damaged);
    });
    ASSERT_EQ(engine::EnumerateBootOptions(), EFI_SUCCESS);
    EXPECT_EQ(LegacyDevOrder(), damaged);
    EXPECT_EQ(nvram().Find(u"LegacyDev", kLegacyDevOrderGuid), nullptr);
    // No device of a legacy option is taken from the damaged groups.
    EXPECT_EQ(engine::FindBootOption(4)->LegacyDeviceCount, 0u);
    // The priority walk stops at the damage.
    EXPECT_EQ(engine::AssignBbsPriorities(0),
              c.what == std::string("a cut header") ? EFI_SUCCESS : EFI_COMPROMISED_DATA);
    TearDown();
  }
}

TEST_F(LegacyOptions, BbsPrioritiesFollowTheGroupsAndTheOrder) {
  MakeLegacy();
  ASSERT_EQ(engine::EnumerateBootOptions(), EFI_SUCCESS);
  auto priorities = [&] {
    std::vector<uint16_t> p;
    for (const BBS_TABLE& e : bios->Table()) p.push_back(uint16_t(e.BootPriority));
    return p;
  };
  const engine::BootOptionInfo& hdd = *engine::FindBootOption(4);
  // The option alone: its devices from 0.
  ASSERT_EQ(engine::PrioritizeBbsOptions(hdd, nullptr, 0), EFI_SUCCESS);
  EXPECT_EQ(priorities(), (std::vector<uint16_t>{0, 1, 2, 0xFFFE, 0xFFFE, 0xFFFE}));
  // Along the order from the CD/DVD option: the walk takes the entries
  // given, not the whole stored order.
  UINT16 rest[] = {5, 6, 7};
  ASSERT_EQ(engine::PrioritizeBbsOptions(*engine::FindBootOption(5), rest, 2), EFI_SUCCESS);
  EXPECT_EQ(priorities(), (std::vector<uint16_t>{0xFFFE, 0xFFFE, 0xFFFE, 0, 1, 0xFFFE}));
  // A device of the boot menu first, the others after it.
  ASSERT_EQ(engine::BootBbsDeviceFirst(hdd, 2), EFI_SUCCESS);
  EXPECT_EQ(priorities(), (std::vector<uint16_t>{1, 2, 0, 3, 4, 5}));
  EXPECT_EQ(engine::BootBbsDeviceFirst(hdd, 3), EFI_INVALID_PARAMETER);
}

TEST_F(LegacyOptions, GroupsReorderedByBootOrderForDefaults) {
  MakeLegacy();
  ASSERT_EQ(engine::EnumerateBootOptions(), EFI_SUCCESS);
  nvram().Put(u"BootOrder", kEfiGlobalVariableGuid, kNvBsRt, Order({6, 4, 0, 5, 7}));
  Bytes source = LegacyDevOrder();
  UINT8* image = nullptr;
  UINTN size = 0;
  ASSERT_EQ(engine::ReorderLegacyGroupsByBootOrder(&image, &size, source.data(), source.size()), 0u);
  ASSERT_EQ(size, source.size());
  // USB's group first, then the hard disks', the CD's, the network's.
  EXPECT_EQ(image[0], BBS_TYPE_USB);
  EXPECT_EQ(image[8], BBS_TYPE_HARDDRIVE);
  EXPECT_EQ(engine::FindBootOption(4)->LegacyGroupOffset, 8u);
  engine::FreePoolAndNull(&image);
  Bytes damaged = source;
  damaged[4] = 0xFF;
  EXPECT_EQ(engine::ReorderLegacyGroupsByBootOrder(&image, &size, damaged.data(), damaged.size()), 1u);
  EXPECT_EQ(image, nullptr);
}

}  // namespace
