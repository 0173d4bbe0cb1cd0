// Legacy device names from device paths, the display mode before a boot,
// and the names of legacy options.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>

#include "base/guid.h"
#include "engine/boot/legacy_boot.h"
#include "engine/core/util_pool.h"
#include "engine/post/post_screen.h"
#include "platform/emu/console/consoles.h"
#include "support/boot_board.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/protocols/edid.h"

namespace {

using namespace boottest;
using enginetest::PathBuilder;
using enginetest::U8;

class LegacyNames : public fwtest::MachineTest {
 protected:
  // A handle whose device path is the given nodes.
  EFI_HANDLE Device(const Bytes& path) {
    // The device path protocol keeps the raw address of these bytes. Each path has its own heap
    // block, so growing the vector moves the pointers but not the bytes.
    paths.push_back(std::make_unique<Bytes>(path));
    EFI_HANDLE h = nullptr;
    EXPECT_EQ(m.bs()->InstallProtocolInterface(&h, fw::GuidPtr(kEfiDevicePathProtocolGuid), EFI_NATIVE_INTERFACE,
                                               paths.back()->data()),
              EFI_SUCCESS);
    return h;
  }
  std::string Describe(const Bytes& path, UINTN index = 0, const HDD_INFO* hdd = nullptr, UINTN hddCount = 0) {
    CHAR16* name = engine::DescribeDeviceByPath(Device(path), index, hdd, hddCount);
    std::string out = name ? U8(name) : "<none>";
    engine::FreePoolAndNull(&name);
    return out;
  }
  std::vector<std::unique_ptr<Bytes>> paths;
};

// Packs value and width pairs as little-endian bytes: {3, 2}, {1, 2} gives 03 00 01 00. Fields
// wider than 8 bytes, such as 16-byte addresses, are padded with zeros, because shifting a 64-bit
// value by 64 or more is undefined.
Bytes Le(std::initializer_list<std::pair<uint64_t, int>> fields) {
  Bytes b;
  for (auto [v, n] : fields)
    for (int i = 0; i < n; ++i) b.push_back(i < 8 ? uint8_t(v >> (8 * i)) : 0);
  return b;
}

TEST_F(LegacyNames, MessagingNodesNameTheDevice) {
  Bytes mac(33);
  const uint8_t address[6] = {0x00, 0x1B, 0x21, 0x3C, 0x4D, 0x5E};
  std::memcpy(mac.data(), address, 6);
  mac[32] = 1;  // Ethernet
  struct Case {
    // Holds the bytes after the node header. Numbers print in different bases: the Fibre Channel
    // name 0x1122 comes out as decimal 4386, the I2O value 0x2A as hexadecimal 2a. The network
    // rows show the local port, 68 or 546, not the remote one that follows it.
    Bytes node;  // type 3 nodes after a PCI node
    uint8_t sub;
    const char* name;
  } cases[] = {
      {Le({{3, 2}, {1, 2}}), 2, "SCSI 3 LUN 1"},
      {Le({{0, 4}, {0x1122, 8}, {7, 8}}), 3, "Fibre Channel 4386 LUN 7"},
      {Bytes(12), 4, "1394 Device"},
      {{4, 0}, 5, "USB 4"},
      {Le({{0x2A, 4}}), 6, "I2O (Tid: 2a)"},
      {Le({{0, 4}, {0, 16}, {0, 8}, {0, 8}, {99, 8}}), 9, "InfiniBand Device 99"},
      {Bytes(16), 10, "Vendor Specific Device"},
      {mac, 11, "Mac: 001b213c4d5e"},
      {Le({{0, 4}, {0, 4}, {68, 2}, {67, 2}, {17, 2}, {0, 1}, {0, 8}}), 12, "Network IPv4 Device 68"},
      {Le({{0, 16}, {0, 16}, {546, 2}, {547, 2}, {17, 2}, {0, 1}, {0, 1}, {0, 16}}), 13, "Network IPv6 Device 546"},
      {Le({{0, 4}, {115200, 8}, {8, 1}, {1, 1}, {1, 1}}), 14, "UART Device (Baud Rate: 115200)"},
      {Le({{0x781, 2}, {0x5581, 2}, {8, 1}, {6, 1}, {0x50, 1}}), 15, "USB 8h - Mass Storage Device"},
      {Le({{0, 2}, {0, 2}, {5, 1}, {0, 1}, {0, 1}}), 15, "USB 5h - Physical Device"},
      {Le({{0, 2}, {0, 2}, {3, 1}, {0, 1}, {0, 1}}), 15, "USB 3h - Class Device"},
      {{2}, 17, "USB Logical Device 2"},
      {Le({{4, 2}, {0xFFFF, 2}, {0, 2}}), 18, "SATA Device 4"},
      {Le({{0, 2}, {0, 2}, {5, 8}, {0, 2}}), 19, "iSCSI Device 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Describe(PathBuilder().Pci(1, 0).Node(3, c.sub, c.node).End().Bytes()), c.name);
  }
  // The last messaging node that names something wins; others pass over.
  EXPECT_EQ(Describe(PathBuilder().Usb(1, 0).Node(3, 2, Le({{5, 2}, {0, 2}})).Node(3, 0x7A, {}).End().Bytes()),
            "SCSI 5 LUN 0");
  EXPECT_EQ(Describe(PathBuilder().Pci(1, 0).End().Bytes()), "<none>");
}

TEST_F(LegacyNames, FieldsAreReadOnlyFromNodesLongEnoughForThem) {
  struct Case {
    uint8_t sub;
    // Each length ends before the last field the name needs is complete. For IPv4 (12), two 4-byte
    // addresses put the local port in bytes 8 and 9, so 9 bytes hold only half of it.
    size_t length;  // bytes after the header
  } cases[] = {{1, 1},  {2, 3},   {3, 15},  {5, 0},  {6, 3},  {9, 39}, {11, 5},
               {12, 9}, {13, 33}, {14, 11}, {15, 4}, {17, 0}, {18, 1}, {19, 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.sub));
    // A short node names nothing and is not read past.
    EXPECT_EQ(Describe(PathBuilder().Node(3, c.sub, Bytes(c.length, 0xEE)).End().Bytes()), "<none>");
  }
}

TEST_F(LegacyNames, AtapiDrivesAreSataDrivesByTheirIdentifyData) {
  // Zero-filled, so a drive not set below has 0 in word 76, which does not count as SATA.
  HDD_INFO hdd[2] = {};
  // The slave of the secondary pair reports SATA capabilities.
  const uint16_t sata = 0x0006, none = 0xFFFF, ide = 0x0000;
  auto setWord76 = [&](HDD_INFO& h, int drive, uint16_t value) {
    // An IDENTIFY block is 256 words, or 512 bytes. Word 76 of drive 1 is therefore 512 + 152 =
    // 664 bytes into IdentifyDrive.
    std::memcpy(reinterpret_cast<uint8_t*>(&h) + offsetof(HDD_INFO, IdentifyDrive) + 512 * drive + 2 * 76, &value, 2);
  };
  setWord76(hdd[1], 1, sata);
  setWord76(hdd[0], 0, none);
  setWord76(hdd[0], 1, ide);
  auto atapi = [](uint8_t channel, uint8_t drive) {
    return PathBuilder().Pci(1, 1).Node(3, 1, {channel, drive, 0, 0}).End().Bytes();
  };
  // BBS index 4: the slave (even) of pair (4 - 1) / 2 = 1.
  EXPECT_EQ(Describe(atapi(1, 1), 4, hdd, 2), "SATA 3");
  // Index 1 is the master (odd) of pair 0. Its word 76 is 0xFFFF, which means no SATA data, so the
  // name comes from the node's channel and drive.
  EXPECT_EQ(Describe(atapi(0, 0), 1, hdd, 2), "Primary Master");
  EXPECT_EQ(Describe(atapi(0, 1), 2, hdd, 2), "Primary Slave");
  EXPECT_EQ(Describe(atapi(1, 0), 3, hdd, 2), "Secondary Master");
  // Index 0 and pairs past the HDD information have no IDENTIFY data.
  EXPECT_EQ(Describe(atapi(1, 1), 0, hdd, 2), "Secondary Slave");
  // Index 4 still leads to pair 1, but only one entry is passed, so the SATA word in hdd[1] must
  // not be used.
  EXPECT_EQ(Describe(atapi(1, 1), 4, hdd, 1), "Secondary Slave");
  EXPECT_EQ(Describe(atapi(2, 0), 5, hdd, 2), "<none>");
}

TEST(LegacyDevices, AdjacentDevicesOfAGroup) {
  const uint16_t m = 0xFFFE;
  // Three devices, then the marker for an unused slot. The bool picks the direction, true for the
  // previous one. At either end the device itself is returned: 3 at position 0, 4 at position 2. A
  // position on the marker or past the count gives the marker.
  const uint16_t group[] = {3, 1, 4, m};
  EXPECT_EQ(engine::GetAdjacentLegacyDevice(group, 4, 0, true, m), 3);
  EXPECT_EQ(engine::GetAdjacentLegacyDevice(group, 4, 1, true, m), 3);
  EXPECT_EQ(engine::GetAdjacentLegacyDevice(group, 4, 1, false, m), 4);
  EXPECT_EQ(engine::GetAdjacentLegacyDevice(group, 4, 2, false, m), 4);  // the next one is the marker
  EXPECT_EQ(engine::GetAdjacentLegacyDevice(group, 4, 3, false, m), m);
  EXPECT_EQ(engine::GetAdjacentLegacyDevice(group, 4, 9, false, m), m);
}

// The display mode before a boot, on the board's display (EDID Active of a
// 1920 x 1080 monitor).
class DisplayMode : public ::testing::Test {
 protected:
  // Starts a board whose setup record has the given size and quiet-boot byte. The default of 81
  // bytes is the smallest record that contains offset 80.
  void Make(std::function<void(emu::Machine&)> atBoot = {}, uint8_t quietBoot = 1, size_t recordSize = 81) {
    BoardSettings s;
    s.bootUi = false;
    s.atBoot = std::move(atBoot);
    // Captures by value, since the settings object keeps this function and the board calls it
    // later.
    s.nvram = [quietBoot, recordSize](emu::Nvram& n) {
      // Edits a copy and stores it back whole. The board's variables must already contain this
      // record, because the result of Find is dereferenced directly.
      Bytes record = n.Find(u"ORLQVSSetup", kPasswordRecordGuid)->data;
      record.resize(recordSize);
      if (recordSize > 80) record[80] = quietBoot;
      n.Put(u"ORLQVSSetup", kPasswordRecordGuid, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, record);
    };
    board = std::make_unique<Board>(s);
    board->SetUp();
    gop = (*board)->Get<emu::ConsoleSystem>()->Gop();
  }
  std::string Mode() {
    return std::to_string(gop->Mode->Info->HorizontalResolution) + "x" +
           std::to_string(gop->Mode->Info->VerticalResolution);
  }
  std::unique_ptr<Board> board;
  // Belongs to the board's console, so it is valid only while that board lives; Make sets it again
  // for each new one.
  EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = nullptr;
};

TEST_F(DisplayMode, QuietBootWithTheLogoLeavesTheModeAndClearsTheScreen) {
  Make({}, 1);
  gop->SetMode(gop, 0);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL white{255, 255, 255, 0};
  // Paints the corner white first, so that a black pixel at (5, 5) afterwards shows the screen was
  // cleared.
  gop->Blt(gop, &white, EfiBltVideoFill, 0, 0, 0, 0, 10, 10, 0);
  engine::SelectPreferredDisplayMode();
  EXPECT_EQ(Mode(), "640x480");
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL pixel{};
  gop->Blt(gop, &pixel, EfiBltVideoToBltBuffer, 5, 5, 0, 0, 1, 1, 0);
  EXPECT_EQ(pixel.Blue, 0);
}

TEST_F(DisplayMode, ThePreferredModeIsTheMonitorsNativeOne) {
  Make({}, 2);
  engine::SelectPreferredDisplayMode();
  EXPECT_EQ(Mode(), "1920x1080");
  // The boot asks again: the mode in force is not set a second time, the
  // screen is cleared once.
  auto modeSets = [&] {
    auto& lines = (*board)->log().Lines();
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.find(" gop-mode ") != std::string::npos; });
  };
  // Taken after the first call, so only a mode set made by the second call could change the count.
  const auto sets = modeSets();
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL white = {0xFF, 0xFF, 0xFF, 0};
  gop->Blt(gop, &white, EfiBltVideoFill, 0, 0, 0, 0, 1920, 1080, 0);
  engine::SelectPreferredDisplayMode();
  EXPECT_EQ(Mode(), "1920x1080");
  EXPECT_EQ(modeSets(), sets);
  // Starts out white, so the check below cannot pass unless the read really brings back black.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL corner = white;
  // The last pixel of a 1920 x 1080 screen, which shows that the clearing reaches the far corner.
  gop->Blt(gop, &corner, EfiBltVideoToBltBuffer, 1919, 1079, 0, 0, 1, 1, 0);
  EXPECT_EQ(corner.Blue | corner.Green | corner.Red, 0);
}

// The display mode reads the quiet-boot byte by the POST screen's rule: a
// record of at least 81 bytes.
TEST_F(DisplayMode, TheQuietBootByteCountsInARecordOf81BytesOrMore) {
  struct Case {
    size_t size;
    uint8_t quietBoot;
    const char* mode;
  } cases[] = {{82, 2, "1920x1080"}, {80, 0, "640x480"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // Make builds the new board before its assignment releases the old one, so without this reset
    // two boards would exist at once.
    board.reset();
    Make({}, 2, c.size);
    // A known starting mode makes "left alone" visible as 640x480.
    gop->SetMode(gop, 0);
    EXPECT_EQ(engine::ReadQuietBootSetting(), c.quietBoot);
    engine::SelectPreferredDisplayMode();
    EXPECT_EQ(Mode(), c.mode);
  }
}

TEST_F(DisplayMode, WithoutEdidActiveTheModeIs1024x768) {
  Make([](emu::Machine& m) {
    auto* consoles = m.Get<emu::ConsoleSystem>();
    // Uninstall needs the installed interface pointer, so it is looked up first.
    void* iface = m.handles().Get(consoles->DisplayHandle(), kEfiEdidActiveProtocolGuid);
    m.handles().Uninstall(consoles->DisplayHandle(), kEfiEdidActiveProtocolGuid, iface);
  });
  gop->SetMode(gop, 4);
  engine::SelectPreferredDisplayMode();
  EXPECT_EQ(Mode(), "1024x768");
}

}  // namespace
