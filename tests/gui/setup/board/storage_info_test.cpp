// The drive connector texts: the demo board's disks on their connectors
// (the NVMe disk and the USB stick on none), the IDENTIFY texts with their
// edge cases, and disks and boards whose outside data is wrong or missing
// (a malformed device path, a short or long IDENTIFY buffer, an add-on
// controller, a layout record's bridge index out of range, an unknown
// processor): never a hang, an overread or a wrong connector.
#include "gui/setup/board/storage_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/guid.h"
#include "gui/setup/board/board_info.h"
#include "platform/emu/board/board_hardware.h"
#include "platform/emu/board/board_services.h"
#include "platform/emu/board/disks.h"
#include "platform/emu/board/parts.h"
#include "platform/emu/device_path_text.h"
#include "platform/emu/storage/disk_info.h"
#include "support/engine_support.h"
#include "support/test_machine.h"

namespace {

namespace board = emu::board;
using enginetest::U8;

const std::u16string kLabel = u"\x1b[;37;m";
const std::u16string kValue = u"\x1b[;45;m";

std::u16string Slot(UINT8 slot) {
  CHAR16* t = nullptr;
  EXPECT_EQ(gui::GetStorageInfoText(slot, &t), EFI_SUCCESS);
  return t ? std::u16string(reinterpret_cast<const char16_t*>(t)) : u"(null)";
}

std::u16string Label(UINT8 slot) {
  return kLabel +
         (slot == 4 ? std::u16string(u"M.2: ") : u"SATA6G_" + std::u16string(1, char16_t(u'1' + slot)) + u": ") +
         kValue;
}

std::u16string Format(const std::vector<uint8_t>& identify, size_t bytes = 0) {
  CHAR16 text[gui::kStorageSlotChars] = {};
  gui::FormatIdentifyText(identify.data(), bytes ? bytes : identify.size(), text, gui::kStorageSlotChars);
  return reinterpret_cast<const char16_t*>(text);
}

void PutWord(std::vector<uint8_t>& d, size_t word, uint16_t v) {
  d[2 * word] = uint8_t(v);
  d[2 * word + 1] = uint8_t(v >> 8);
}

TEST(StorageInfo, IdentifyTextsShowTheModelAndTheTruncatedCapacity) {
  using emu::storage::AtaIdentifyData;
  using emu::storage::DiskBus;
  auto disk = [](const std::string& model, uint64_t sectors, DiskBus bus = DiskBus::Ahci) {
    emu::storage::DiskIdentity id;
    id.bus = bus;
    id.model = model;
    id.sectors = sectors;
    return AtaIdentifyData(id);
  };
  std::vector<uint8_t> small28 = disk("OLD DISK", 2000000);
  PutWord(small28, 83, 0x4000);  // no 48-bit addressing: words 60-61
  std::vector<uint8_t> large = disk("BIG SECTORS", 1000000);
  PutWord(large, 106, 0x5000);  // logical sectors of 2048 words
  PutWord(large, 117, 2048);
  std::vector<uint8_t> huge = disk("HUGE", 0xFFFFFFFFFFFFull);
  PutWord(huge, 106, 0x5000);
  PutWord(huge, 118, 0xFFFF);  // a sector size that overflows 64 bits with the count
  struct {
    const char* what;
    std::vector<uint8_t> identify;
    std::u16string text;
  } cases[] = {
      {"1,953,525,168 sectors: the tenth is truncated", disk("WDC WD10EZEX-08WN4A0", 1953525168),
       u"WDC WD10EZEX-08WN4A0 (1000.2GB)"},
      {"a model of spaces shows nothing before the capacity", disk("", 1953525168), u" (1000.2GB)"},
      {"a packet device", disk("HL-DT-ST DVDRAM GH24NSD1", 0, DiskBus::AhciOptical), u"HL-DT-ST DVDRAM GH24NSD1 ATAPI"},
      {"28-bit sector count", small28, u"OLD DISK (1.0GB)"},
      {"long logical sectors", large, u"BIG SECTORS (4.0GB)"},
      {"a capacity past 64 bits is capped", huge, u"HUGE (18446744073.7GB)"},
  };
  for (auto& c : cases) EXPECT_EQ(U8(Format(c.identify)), U8(c.text)) << c.what;
  // Only the bytes given are read: past 60 bytes lie all but three words
  // of the model and the capacity words.
  EXPECT_EQ(U8(Format(disk("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1953525168), 60)), "ABCDEF (0.0GB)");
}

class StorageInfoBoard : public fwtest::MachineTest {
 protected:
  void SetUp() override {
    board::InstallPciExpressSpace(*m);
    board::InstallPciRootBridge(*m);
    board::AttachDisks(*m, disks.path(), "");
  }
  fwtest::TempDir disks;
};

TEST_F(StorageInfoBoard, TheBoardsSataDisksSitOnTheirConnectors) {
  board::InstallBoardPciInfo(*m);
  gui::BuildStorageInfoTexts();
  EXPECT_EQ(U8(Slot(0)), U8(Label(0) + u"Samsung SSD 860 EVO 500GB (500.1GB)"));
  for (UINT8 slot : {1, 2, 3}) EXPECT_EQ(U8(Slot(slot)), U8(Label(slot) + u"N/A")) << int(slot);
  // Chipset port 2 is wired to the M.2 connector; the NVMe disk and the
  // USB stick have no SATA node and are not shown.
  EXPECT_EQ(U8(Slot(4)), U8(Label(4) + u"HL-DT-ST DVDRAM GH24NSD1 ATAPI"));
  CHAR16* t = nullptr;
  EXPECT_EQ(gui::GetStorageInfoText(5, &t), EFI_INVALID_PARAMETER);
  // Built once: a second build keeps the texts.
  CHAR16* first = nullptr;
  gui::GetStorageInfoText(0, &first);
  gui::BuildStorageInfoTexts();
  gui::GetStorageInfoText(0, &t);
  EXPECT_EQ(t, first);
}

// A disk the test attaches: its path and what it answers.
struct TestDisk {
  EFI_DISK_INFO_PROTOCOL protocol{};
  std::vector<uint8_t> path;
  std::vector<uint8_t> identify;
  UINT32 reported = 0;  // what Identify reports first (0: the data's size)
  UINT32 port = 0;
  int identifyCalls = 0;
};

struct TestDisks : emu::Component {
  std::vector<std::unique_ptr<TestDisk>> disks;
};

TestDisk* FromProtocol(EFI_DISK_INFO_PROTOCOL* p) { return reinterpret_cast<TestDisk*>(p); }

EFI_STATUS EFIAPI TestIdentify(EFI_DISK_INFO_PROTOCOL* This, VOID* data, UINT32* size) {
  TestDisk* d = FromProtocol(This);
  ++d->identifyCalls;
  const UINT32 want = d->reported ? d->reported : UINT32(d->identify.size());
  if (*size < want) {
    *size = want;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(data, d->identify.data(), std::min<size_t>(d->identify.size(), *size));
  *size = want;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TestWhichIde(EFI_DISK_INFO_PROTOCOL* This, UINT32* channel, UINT32* device) {
  *channel = FromProtocol(This)->port;
  *device = 0;
  return EFI_SUCCESS;
}

TestDisk* Attach(emu::Machine& machine, TestDisks* all, std::vector<uint8_t> path, std::vector<uint8_t> identify,
                 UINT32 port) {
  auto d = std::make_unique<TestDisk>();
  d->path = std::move(path);
  d->identify = std::move(identify);
  d->port = port;
  d->protocol.Identify = TestIdentify;
  d->protocol.WhichIde = TestWhichIde;
  EFI_HANDLE h = nullptr;
  machine.handles().Install(&h, kEfiDevicePathProtocolGuid, d->path.data());
  machine.handles().Install(&h, kEfiDiskInfoProtocolGuid, &d->protocol);
  all->disks.push_back(std::move(d));
  return all->disks.back().get();
}

std::vector<uint8_t> ChipsetSataPath(uint16_t port, uint8_t controllerFunction = 1) {
  emu::DevicePathBuilder b;
  b.AcpiPnp(0x0A03, 0).Pci(0x01, 0x03).Pci(0x00, controllerFunction).Sata(port, 0xFFFF, 0);
  return b.Build();
}

std::vector<uint8_t> Identify(const std::string& model, uint64_t sectors) {
  emu::storage::DiskIdentity id;
  id.model = model;
  id.sectors = sectors;
  return emu::storage::AtaIdentifyData(id);
}

TEST_F(StorageInfoBoard, OutsideDataIsCheckedBeforeItIsUsed) {
  board::InstallBoardPciInfo(*m);
  auto* held = m->Add<TestDisks>();
  // A path whose second node claims a length of 2: skipped, not followed.
  std::vector<uint8_t> loop = ChipsetSataPath(1);
  loop[12 + 2] = 2;  // after the 12-byte ACPI node
  loop[12 + 3] = 0;
  Attach(*m, held, loop, Identify("LOOP", 1000), 1);
  // A disk that reports a short IDENTIFY: never read past what it gave.
  std::vector<uint8_t> shortData = Identify("SHORT", 1953525168);
  shortData.resize(64);
  TestDisk* shortDisk = Attach(*m, held, ChipsetSataPath(4), shortData, 4);  // connector 3
  // One that wants a larger buffer first.
  std::vector<uint8_t> longData = Identify("LONG", 1953525168);
  longData.resize(1024);
  TestDisk* longDisk = Attach(*m, held, ChipsetSataPath(5), longData, 5);  // connector 4
  // A chipset port past the port map, and an add-on AHCI card behind the
  // chipset (function 2 of bus 3).
  Attach(*m, held, ChipsetSataPath(9), Identify("PORT NINE", 1000), 9);
  m->devices().AddPciFunction(3, 0, 2, 0x1B21, 0x0612, 0x010601);
  emu::DevicePathBuilder card;
  card.AcpiPnp(0x0A03, 0).Pci(0x01, 0x03).Pci(0x00, 0x02);
  m->Add<board::PciIoDevice>(*m, card.Build(), 3, 0, 2);
  Attach(*m, held, ChipsetSataPath(1, 2), Identify("ADD-ON", 1000), 1);

  gui::BuildStorageInfoTexts();
  EXPECT_EQ(U8(Slot(1)), U8(Label(1) + u"N/A")) << "neither the looping path nor the add-on card";
  EXPECT_EQ(U8(Slot(2)), U8(Label(2) + u"SHORT (0.0GB)"));
  EXPECT_EQ(shortDisk->identifyCalls, 1);
  EXPECT_EQ(U8(Slot(3)), U8(Label(3) + u"LONG (1000.2GB)"));
  EXPECT_EQ(longDisk->identifyCalls, 2);
}

TEST(StorageInfoBoards, WithoutTheBoardsLayoutOrAKnownProcessorEveryConnectorIsNA) {
  struct {
    const char* what;
    std::string cpu;
    int bridgeIndex;  // -1: no layout record
  } cases[] = {
      {"no layout record", "amd-zen2", -1},
      {"a bridge index past the board's bridge table", "amd-zen2", 200},
      {"no chipset bridge", "amd-zen2", 255},
      {"a processor the board does not know", "intel-core", 7},
  };
  for (auto& c : cases) {
    fwtest::TempDir disks;
    fwtest::TestMachine m([&](emu::MachineConfig& config) { config.cpuModel = c.cpu; });
    board::InstallPciExpressSpace(*m);
    board::InstallPciRootBridge(*m);
    board::AttachDisks(*m, disks.path(), "");
    if (c.bridgeIndex >= 0) board::InstallBoardPciInfo(*m, uint8_t(c.bridgeIndex));
    gui::BuildStorageInfoTexts();
    for (UINT8 slot = 0; slot < 5; ++slot) EXPECT_EQ(U8(Slot(slot)), U8(Label(slot) + u"N/A")) << c.what;
  }
}

TEST_F(StorageInfoBoard, TheHookGivesTheTextsAfterTheBoardInformationStarts) {
  board::InstallBoardPciInfo(*m);
  gui::BuildStorageInfoTexts();
  CHAR16* t = nullptr;
  ASSERT_NE(gui::gBoardInfoHooks.storageText, nullptr);
  EXPECT_EQ(gui::gBoardInfoHooks.storageText(0, &t), EFI_SUCCESS);
  EXPECT_EQ(U8(reinterpret_cast<const char16_t*>(t)), U8(Label(0) + u"Samsung SSD 860 EVO 500GB (500.1GB)"));
}

}  // namespace
