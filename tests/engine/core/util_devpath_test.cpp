// Device-path helpers, malformed paths included: zero and short node
// lengths, nodes running past their buffer, missing end nodes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/guid.h"
#include "engine/core/util_devpath.h"
#include "engine/core/util_pool.h"
#include "support/engine_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using enginetest::PathBuilder;
using enginetest::PathBytes;
using enginetest::PoolWatch;
using enginetest::U8;

// Builds device paths byte by byte, sound and broken, and compares what the engine's walkers,
// copiers and text printer make of them with hand-written sizes, bytes and strings. The walkers
// take a byte limit, so a damaged node must end the walk there instead of leading it out of the
// buffer. Functions that return a path or text hand over pool memory that the test frees, and a
// pool watch, created before those calls, must count nothing left at the end. The
// allocation-failure checks come after that count.
const EFI_GUID kVendor = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

// Copies the GUID in memory order, the layout a vendor node's body has. The first three fields are
// therefore little-endian: kVendor starts with the bytes 78 56 34 12, yet its text form starts
// with 12345678.
Bytes GuidBytes(const EFI_GUID& g) {
  Bytes b(16);
  std::memcpy(b.data(), &g, 16);
  return b;
}

// The size counts the bytes of the good nodes before the walk stops, plus the 4-byte end node when
// it is reached. A PCI node is a 4-byte header and 2 bytes of data, so PCI, a zero-length node and
// an end node give 6. In the 8-byte case only 2 bytes remain after the PCI node, too few for
// another header, so the result is again 6.
TEST(DevicePathSize, WellFormedAndMalformedPaths) {
  struct {
    const char* what;
    PathBuilder path;
    UINTN maxBytes;
    UINTN size;
    bool valid;
  } cases[] = {
      {"lone end node", PathBuilder().End(), 0x10000, 4, true},
      {"PCI and USB", PathBuilder().Pci(0x1F, 2).Usb(3, 0).End(), 0x10000, 6 + 6 + 4, true},
      {"instance end inside", PathBuilder().Pci(1, 0).EndInstance().Pci(2, 0).End(), 0x10000, 6 + 4 + 6 + 4, true},
      {"zero length stops", PathBuilder().Pci(1, 0).RawNode(1, 1, 0).End(), 0x10000, 6, false},
      {"length below the header stops", PathBuilder().Pci(1, 0).RawNode(1, 1, 3, {0, 0, 0}).End(), 0x10000, 6, false},
      {"type 0 stops", PathBuilder().Pci(1, 0).Node(0, 1, {0, 0}).End(), 0x10000, 6, false},
      {"node running past the buffer", PathBuilder().Pci(1, 0).RawNode(1, 1, 200, {0, 0}).End(), 18, 6, false},
      {"no end node within the buffer", PathBuilder().Pci(1, 0).Pci(2, 0), 12, 12, false},
      {"end node cut by the buffer", PathBuilder().Pci(1, 0).End(), 8, 6, false},
  };
  // Size and validity get the same limit because the size alone cannot show whether a path is
  // complete: two PCI nodes without an end node measure 12 bytes and are still not valid.
  for (auto& c : cases) {
    EXPECT_EQ(engine::EngineDevicePathSize(c.path.Path(), c.maxBytes), c.size) << c.what;
    EXPECT_EQ(engine::DevicePathIsValid(c.path.Path(), c.maxBytes), c.valid) << c.what;
  }
  EXPECT_EQ(engine::EngineDevicePathSize(nullptr), 0u);
  EXPECT_FALSE(engine::DevicePathIsValid(nullptr, 100));
}

// These tests need the machine behind m, since the functions under test allocate from its pool or
// look up protocols on its handles.
class DevicePaths : public fwtest::MachineTest {};

TEST_F(DevicePaths, CopyAndAppendAlwaysGiveWellFormedPaths) {
  // Has to exist before the table below, whose initializers already perform the allocations.
  PoolWatch watch(*m);
  PathBuilder pci;
  pci.Pci(0x1F, 2).End();
  PathBuilder usb;
  usb.Usb(3, 1).End();
  PathBuilder usbNode;
  usbNode.Usb(3, 1);
  PathBuilder end;
  end.End();
  PathBuilder broken;  // a zero-length node after the PCI node
  broken.Pci(0x1F, 2).RawNode(3, 5, 0).End();

  // Every call runs while this array is being initialized, so all the results are allocated at
  // once and the loop later checks and frees them one by one. Builders created inside an
  // initializer are gone by then, so a result must hold its own copy of the nodes. For the broken
  // path the copy keeps the 6-byte PCI node and gets a new end node, 10 bytes in all, the same as
  // pci.
  struct {
    const char* what;
    EFI_DEVICE_PATH_PROTOCOL* result;
    Bytes expected;
  } cases[] = {
      {"duplicate", engine::EngineDuplicateDevicePath(pci.Path()), pci.Bytes()},
      {"duplicate of a broken path keeps its good nodes", engine::EngineDuplicateDevicePath(broken.Path()),
       pci.Bytes()},
      {"append node", engine::EngineAppendDevicePathNode(pci.Path(), usbNode.Path()),
       PathBuilder().Pci(0x1F, 2).Usb(3, 1).End().Bytes()},
      {"append to no path", engine::EngineAppendDevicePathNode(nullptr, usbNode.Path()), usb.Bytes()},
      {"append no node", engine::EngineAppendDevicePathNode(pci.Path(), nullptr), pci.Bytes()},
      {"append nothing to nothing", engine::EngineAppendDevicePathNode(nullptr, nullptr), end.Bytes()},
      {"append a node shorter than its header",
       engine::EngineAppendDevicePathNode(pci.Path(), PathBuilder().RawNode(3, 5, 2).Path()), pci.Bytes()},
      {"append paths", engine::AppendDevicePaths(pci.Path(), usb.Path()),
       PathBuilder().Pci(0x1F, 2).Usb(3, 1).End().Bytes()},
      {"append paths, first missing", engine::AppendDevicePaths(nullptr, usb.Path()), usb.Bytes()},
      {"append paths, second missing", engine::AppendDevicePaths(pci.Path(), nullptr), pci.Bytes()},
      {"append paths, none", engine::AppendDevicePaths(nullptr, nullptr), end.Bytes()},
      {"append a multi-instance path",
       engine::AppendDevicePaths(pci.Path(), PathBuilder().Usb(1, 0).EndInstance().Usb(2, 0).End().Path()),
       PathBuilder().Pci(0x1F, 2).Usb(1, 0).EndInstance().Usb(2, 0).End().Bytes()},
  };
  for (auto& c : cases) {
    ASSERT_NE(c.result, nullptr) << c.what;
    UINTN size = engine::EngineDevicePathSize(c.result);
    // The limit is the size of the result's own pool block, so this passes only if the end node
    // lies inside the allocation. The lookup also needs the result to be the start of a live
    // block.
    EXPECT_TRUE(engine::DevicePathIsValid(c.result, m->pool().Find(c.result)->size)) << c.what;
    EXPECT_EQ(PathBytes(c.result, size), c.expected) << c.what;
    engine::FreePoolAndNull(&c.result);
  }
  // Duplicating no path gives null, unlike appending nothing to nothing, which gives a lone end
  // node.
  EXPECT_EQ(engine::EngineDuplicateDevicePath(nullptr), nullptr);
  EXPECT_EQ(watch.Leaked(), 0u);

  // From here on no pool allocation may succeed, and the helpers must report that with null. This
  // stays behind the leak count and the table, which need a working pool.
  enginetest::PoolInterposer failing(m.bs());
  failing.allowedAllocations = 0;
  EXPECT_EQ(engine::EngineDuplicateDevicePath(pci.Path()), nullptr);
  EXPECT_EQ(engine::AppendDevicePaths(pci.Path(), usb.Path()), nullptr);
}

// Without a handle the result is just the file node and an end node. With one, the nodes of the
// handle's device path go in front.
TEST_F(DevicePaths, FileDevicePathOfHandle) {
  PoolWatch watch(*m);
  EFI_DEVICE_PATH_PROTOCOL* file = engine::FileDevicePathOfHandle(nullptr, u"\\EFI\\BOOT\\BOOTX64.EFI");
  ASSERT_NE(file, nullptr);
  Bytes expected = PathBuilder().File(u"\\EFI\\BOOT\\BOOTX64.EFI").End().Bytes();
  EXPECT_EQ(PathBytes(file, engine::EngineDevicePathSize(file)), expected);
  engine::FreePoolAndNull(&file);

  // With a handle: the handle's own path comes first.
  PathBuilder disk;
  // This path must stay alive as long as the handle is used, because installing a protocol stores
  // the interface pointer and not a copy of the bytes.
  disk.Pci(0x17, 0).Node(3, 0x12, {0, 0, 0xFF, 0xFF, 0, 0}).End();
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(m.bs()->InstallProtocolInterface(&handle, fw::GuidPtr(kEfiDevicePathProtocolGuid), EFI_NATIVE_INTERFACE,
                                             disk.Path()),
            EFI_SUCCESS);
  file = engine::FileDevicePathOfHandle(handle, u"\\shell.efi");
  ASSERT_NE(file, nullptr);
  // The disk path's own end node is gone: the file node takes its place and a single end node
  // closes the whole path.
  expected = PathBuilder().Pci(0x17, 0).Node(3, 0x12, {0, 0, 0xFF, 0xFF, 0, 0}).File(u"\\shell.efi").End().Bytes();
  EXPECT_EQ(PathBytes(file, engine::EngineDevicePathSize(file)), expected);
  engine::FreePoolAndNull(&file);
  EXPECT_EQ(watch.Leaked(), 0u);

  // A name too long for one node's 16-bit length.
  std::u16string huge(40000, u'a');
  // 40000 characters and the terminator take 80002 bytes, and the header makes it 80006, while a
  // node length cannot exceed 65535. The call must fail and not wrap the length around.
  EXPECT_EQ(engine::FileDevicePathOfHandle(nullptr, huge.c_str()), nullptr);
  EXPECT_EQ(engine::FileDevicePathOfHandle(nullptr, nullptr), nullptr);
}

TEST_F(DevicePaths, ShortText) {
  // The hard-drive bodies are 38 bytes, which with the header makes a 42-byte node. Offset 0 holds
  // the partition number, 20 the signature, 36 the partition table type and 37 the signature type.
  Bytes hdMbr(38, 0);  // partition 2, MBR signature 0xDEADBEEF
  hdMbr[0] = 2;
  // Stored low byte first, so EF BE AD DE reads back as the number DEADBEEF.
  hdMbr[20] = 0xEF, hdMbr[21] = 0xBE, hdMbr[22] = 0xAD, hdMbr[23] = 0xDE;
  hdMbr[36] = MBR_TYPE_PCAT, hdMbr[37] = SIGNATURE_TYPE_MBR;
  Bytes hdGpt(38, 0);
  hdGpt[0] = 1;
  // A GUID signature fills the whole 16-byte field, offsets 20 to 35, where the MBR case uses just
  // the first four bytes.
  std::memcpy(hdGpt.data() + 20, &kVendor, 16);
  hdGpt[36] = MBR_TYPE_EFI_PARTITION_TABLE_HEADER, hdGpt[37] = SIGNATURE_TYPE_GUID;
  Bytes hdNone(38, 0);
  hdNone[0] = 3;
  // Signature type 0 leaves nothing to print as a signature, so the text falls back to the two
  // type bytes in hex.
  hdNone[36] = 1, hdNone[37] = 0;
  Bytes cdrom(20, 0);
  cdrom[0] = 0x0C;

  // The ACPI node adds no text, and the hard-drive and file nodes add no closing backslash. A file
  // name that begins with a backslash therefore follows the one from the PCI node, giving two in a
  // row. In the instance case the two nodes between the PCI nodes produce a single bar. A PCI node
  // with 1 data byte instead of 2 is shown by type and subtype, so its missing field is never
  // read.
  struct {
    const char* what;
    PathBuilder path;
    UINTN maxBytes;
    std::u16string text;
  } cases[] = {
      {"PCI and USB", PathBuilder().Acpi(EISA_PNP_ID(0x0A03), 0).Pci(0x1D, 7).Usb(0xA, 1).End(), 0x10000,
       u"PCI(1D|7)\\USB(a,1)\\"},
      {"PC card", PathBuilder().Node(1, 2, {5}).End(), 0x10000, u"Pccard(Socket 5)\\"},
      {"vendor nodes",
       PathBuilder()
           .Node(1, 4, GuidBytes(kVendor))
           .Node(3, 10, GuidBytes(kVendor))
           .Node(4, 3, GuidBytes(kVendor))
           .End(),
       0x10000,
       u"VenHw(12345678-9abc-def0-0123-456789abcdef)\\VenMsg(12345678-9abc-def0-0123-456789abcdef)\\"
       u"VenMedia(12345678-9abc-def0-0123-456789abcdef)\\"},
      {"ATAPI", PathBuilder().Node(3, 1, {0, 0, 0, 0}).Node(3, 1, {1, 1, 0, 0}).End(), 0x10000,
       u"ATA(Pri,Ma)\\ATA(Sec,Sl)\\"},
      {"SCSI", PathBuilder().Node(3, 2, {0x12, 0, 3, 0}).End(), 0x10000, u"SCSI(12,3)\\"},
      {"hard drive, MBR", PathBuilder().Node(4, 1, hdMbr).End(), 0x10000, u"HD(Part2,SigDEADBEEF)"},
      {"hard drive, GPT", PathBuilder().Node(4, 1, hdGpt).End(), 0x10000,
       u"HD(Part1,Sig12345678-9abc-def0-0123-456789abcdef)"},
      {"hard drive, no signature", PathBuilder().Node(4, 1, hdNone).End(), 0x10000, u"HD(Part3,MBRType=01,SigType=00)"},
      {"CD-ROM", PathBuilder().Node(4, 2, cdrom).End(), 0x10000, u"CDROM(Entryc)\\"},
      {"file path", PathBuilder().Pci(1, 0).File(u"\\EFI\\BOOT\\BOOTX64.EFI").End(), 0x10000,
       u"PCI(1|0)\\\\EFI\\BOOT\\BOOTX64.EFI"},
      {"other nodes", PathBuilder().Node(3, 0x17, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).End(), 0x10000,
       u"DevicePath(Type 3, SubType 17)"},
      {"instance ends", PathBuilder().Pci(1, 0).EndInstance().Node(0xFF, 1, {}).Pci(2, 0).End(), 0x10000,
       u"PCI(1|0)\\|PCI(2|0)\\"},
      {"lone end node", PathBuilder().End(), 0x10000, u""},
      // Malformed paths: short nodes are shown generically, walks stop at
      // bad lengths and at the end of the buffer.
      {"PCI node too short for its fields", PathBuilder().Node(1, 1, {7}).End(), 0x10000,
       u"DevicePath(Type 1, SubType 1)"},
      {"hard-drive node too short", PathBuilder().Node(4, 1, {1, 0, 0, 0}).End(), 0x10000,
       u"DevicePath(Type 4, SubType 1)"},
      {"zero length stops", PathBuilder().Pci(1, 0).RawNode(1, 1, 0).Pci(2, 0).End(), 0x10000, u"PCI(1|0)\\"},
      {"length 2 stops", PathBuilder().Pci(1, 0).RawNode(1, 1, 2).Pci(2, 0).End(), 0x10000, u"PCI(1|0)\\"},
      {"node past the buffer stops", PathBuilder().Pci(1, 0).RawNode(1, 1, 0x400, {1, 2}).End(), 14, u"PCI(1|0)\\"},
      {"no end node: the buffer ends the walk", PathBuilder().Pci(1, 0).Pci(2, 0), 12, u"PCI(1|0)\\PCI(2|0)\\"},
      {"unterminated file name stops at the node's end", PathBuilder().Node(4, 4, {'a', 0, 'b', 0}).Pci(3, 0).End(),
       0x10000, u"abPCI(3|0)\\"},
  };
  PoolWatch watch(*m);
  for (auto& c : cases) {
    CHAR16* text = engine::DevicePathToShortText(c.path.Path(), c.maxBytes);
    ASSERT_NE(text, nullptr) << c.what;
    EXPECT_EQ(U8(text), U8(c.text)) << c.what;
    engine::FreePoolAndNull(&text);
  }
  // No path gives null, while the lone end node above gives an allocated empty string. Callers can
  // tell the two apart.
  EXPECT_EQ(engine::DevicePathToShortText(nullptr), nullptr);
  EXPECT_EQ(watch.Leaked(), 0u);
}

// Each node prints as 10 characters, so 100 of them would need 1000. The cut at 511 keeps 51 whole
// nodes and the first letter of the next, which shows that the text may end in the middle of a
// node.
TEST_F(DevicePaths, ShortTextOfALongPathIsCut) {
  PathBuilder path;
  for (int i = 0; i < 100; ++i) path.Pci(0x1F, 7);
  path.End();
  CHAR16* text = engine::DevicePathToShortText(path.Path(), path.Size());
  ASSERT_NE(text, nullptr);
  // Copies the text up to its terminator, so the length below also shows that the cut text was
  // terminated.
  std::u16string s(text);
  EXPECT_EQ(s.size(), 511u) << "512 characters with the terminator";
  EXPECT_EQ(s.substr(0, 10), u"PCI(1F|7)\\");
  engine::FreePoolAndNull(&text);
}

}  // namespace
