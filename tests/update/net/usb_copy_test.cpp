// The copy to a USB drive: which volumes are USB drives, the names a
// server's file name is cut down to, and the write: a new file, a taken
// name, a replacement that leaves nothing of the old file, and writes that
// fail.
#include "update/net/usb_copy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/services.h"
#include "platform/emu/device_path_text.h"
#include "platform/emu/storage/host_volume.h"
#include "support/test_machine.h"

namespace fwtest {
namespace {

using emu::DevicePathBuilder;
using emu::storage::HostVolume;
using emu::storage::VolumeConfig;

const EFI_GUID kSig = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};

// Two Pci nodes come before the Usb node here and one in UsbOnRootBridge. Both must count as
// drives, so the check can't rely on the Usb node's position.
std::vector<uint8_t> UsbBehindBridge() {
  return DevicePathBuilder().AcpiPnp(0x0A03, 0).Pci(1, 3).Pci(0, 0).Usb(5, 0).HardDrive(1, 2048, 4096, kSig).Build();
}
std::vector<uint8_t> UsbOnRootBridge() {
  return DevicePathBuilder().AcpiPnp(0x0A03, 0).Pci(0x14, 0).Usb(3, 0).HardDrive(1, 2048, 4096, kSig).Build();
}
std::vector<uint8_t> Sata() {
  return DevicePathBuilder()
      .AcpiPnp(0x0A03, 0)
      .Pci(1, 3)
      .Pci(0, 1)
      .Sata(0, 0xFFFF, 0)
      .HardDrive(1, 2048, 4096, kSig)
      .Build();
}
// A CdRom node follows the Usb node in place of a HardDrive one, so a check that looked for a Usb
// node alone would count this volume too.
std::vector<uint8_t> UsbCdRom() {
  return DevicePathBuilder().AcpiPnp(0x0A03, 0).Pci(0x14, 0).Usb(4, 0).CdRom(0, 100, 200).Build();
}
std::vector<uint8_t> SataThenUsb() {
  return DevicePathBuilder().AcpiPnp(0x0A03, 0).Pci(1, 1).Sata(1, 0xFFFF, 0).Usb(1, 0).Build();
}

class UsbCopy : public MachineTest {
 protected:
  EFI_HANDLE Mount(std::vector<uint8_t> path, const std::string& folder, uint64_t size = 1 << 24,
                   bool readOnly = false) {
    // The installed protocol points straight into this buffer, so the path has to be kept in the
    // fixture. A later push_back may move the vectors, but a moved vector keeps its heap block and
    // the pointer stays valid.
    paths_.push_back(std::move(path));
    std::filesystem::create_directories(folder);
    EFI_HANDLE handle = nullptr;
    m->handles().Install(&handle, kEfiDevicePathProtocolGuid, paths_.back().data());
    VolumeConfig c;
    c.folder = folder;
    c.size = size;
    c.readOnly = readOnly;
    m->Add<HostVolume>(*m, handle, c);
    return handle;
  }
  EFI_STATUS Copy(EFI_HANDLE drive, const std::u16string& name, const std::string& data, net::UsbCopyMode mode,
                  std::u16string* written = nullptr) {
    // The array starts as the terminated string "?", so *written can be built even if the call
    // leaves the buffer alone.
    CHAR16 out[net::kUsbFileNameSize] = {u'?'};
    EFI_STATUS s = net::CopyToUsbDrive(drive, name.c_str(), data.data(), data.size(), mode, out);
    if (written) *written = out;
    return s;
  }
  TempDir dir;
  std::vector<std::vector<uint8_t>> paths_;
};

TEST_F(UsbCopy, TheDrivesAreTheUsbOnes) {
  // The junk start values show that the call sets both outputs itself when it finds nothing.
  EFI_HANDLE* drives = reinterpret_cast<EFI_HANDLE*>(1);
  UINTN count = 9;
  EXPECT_EQ(net::LocateUsbDrives(&drives, &count), EFI_NOT_FOUND) << "no volume at all";
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(drives, nullptr);
  Mount(Sata(), dir.File("sata"));
  EFI_HANDLE behind = Mount(UsbBehindBridge(), dir.File("usb1"));
  Mount(UsbCdRom(), dir.File("cd"));
  EFI_HANDLE direct = Mount(UsbOnRootBridge(), dir.File("usb2"));
  Mount(SataThenUsb(), dir.File("odd"));
  ASSERT_EQ(net::LocateUsbDrives(&drives, &count), EFI_SUCCESS);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(drives[0], behind) << "a controller behind a bridge is still USB";
  EXPECT_EQ(drives[1], direct);
  m.bs()->FreePool(drives);

  // A node that claims no length ends the walk.
  uint8_t broken[] = {MESSAGING_DEVICE_PATH, MSG_USB_DP, 0, 0, 0x7F, 0xFF, 4, 0};
  // Both length bytes are 0, so stepping by the length would stay on this node forever and never
  // reach the end node behind it.
  EXPECT_FALSE(net::IsUsbDrivePath(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(broken)));
  EXPECT_FALSE(net::IsUsbDrivePath(nullptr));
}

TEST(UsbFileName, Table) {
  struct Row {
    std::string name;
    const char16_t* expected;  // null: refused
  };
  // What follows the last slash or backslash is the name, so "dir/" leaves nothing and is refused.
  // A dot is replaced when it comes first, last or after another dot: "x..y" keeps its first dot,
  // ".." loses both. Outside ASCII the replacement goes byte by byte, so a letter of two UTF-8
  // bytes becomes "__".
  const Row rows[] = {
      {"K310P.CAP", u"K310P.CAP"},
      {"bios/K310P.CAP", u"K310P.CAP"},
      {"..\\..\\EFI\\BOOT\\BOOTX64.EFI", u"BOOTX64.EFI"},
      {"a:b*c?.rom", u"a_b_c_.rom"},
      {".hidden", u"_hidden"},
      {"x..y", u"x._y"},
      {"..", u"__"},
      {"name.", u"name_"},
      {"K310P-OSPREY-2007.CAP", u"K310P-OSPREY-20"},
      {"\xC3\xA9t\xC3\xA9.bin", u"__t__.bin"},
      {std::string("a\0b", 3), u"a_b"},
      {"fw~1.bin", u"fw~1.bin"},
      {"dir/", nullptr},
      {"", nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CHAR16 out[net::kUsbFileNameSize + 4];
    // Filled with '#', the buffer has no terminator until the function writes one, which it must
    // do for a refused name as well. The 4 extra places catch a write past the end.
    std::fill(std::begin(out), std::end(out), u'#');
    EXPECT_EQ(net::MakeUsbFileName(r.name.data(), r.name.size(), out), r.expected != nullptr);
    EXPECT_EQ(std::u16string(out), r.expected ? r.expected : u"");
    EXPECT_EQ(out[net::kUsbFileNameSize], u'#') << "nothing past 16 characters";
  }
}

TEST_F(UsbCopy, WritesANewFileAndNeverReplacesSilently) {
  EFI_HANDLE usb = Mount(UsbBehindBridge(), dir.File("usb"));
  std::u16string written;
  ASSERT_EQ(Copy(usb, u"K310P2007.ZIP", "new image", net::UsbCopyMode::NewName, &written), EFI_SUCCESS);
  EXPECT_EQ(written, u"K310P2007.ZIP");
  EXPECT_EQ(ReadFile(dir.File("usb/K310P2007.ZIP")), "new image");
  // Taken (names match without regard to case, as on FAT): numbered names.
  ASSERT_EQ(Copy(usb, u"k310p2007.zip", "second", net::UsbCopyMode::NewName, &written), EFI_SUCCESS);
  EXPECT_EQ(written, u"k310p2007~1.zip");
  // The file just written, "k310p2007~1.zip", takes the number 1 for this name as well, so the
  // search goes on to 2.
  ASSERT_EQ(Copy(usb, u"K310P2007.ZIP", "third", net::UsbCopyMode::NewName, &written), EFI_SUCCESS);
  EXPECT_EQ(written, u"K310P2007~2.ZIP");
  EXPECT_EQ(ReadFile(dir.File("usb/K310P2007.ZIP")), "new image");
  // A name of 15 characters keeps 15 with its number.
  ASSERT_EQ(Copy(usb, u"ABCDEFGHIJKLMNO", "a", net::UsbCopyMode::NewName), EFI_SUCCESS);
  ASSERT_EQ(Copy(usb, u"ABCDEFGHIJKLMNO", "b", net::UsbCopyMode::NewName, &written), EFI_SUCCESS);
  // The name gives up N and O to make room for "~1": 13 + 2 = 15, the most that fits in 16
  // characters with the terminator.
  EXPECT_EQ(written, u"ABCDEFGHIJKLM~1");
}

TEST_F(UsbCopy, ReplacingLeavesNothingOfTheOldFile) {
  EFI_HANDLE usb = Mount(UsbBehindBridge(), dir.File("usb"));
  // The temporary stream closes at the end of this statement, so the 10000 bytes are in the file
  // before the copy. Writing over them without cutting the file would leave 9995 behind "short".
  std::ofstream(dir.File("usb/K310P.CAP")) << std::string(10000, 'o');
  ASSERT_EQ(Copy(usb, u"K310P.CAP", "short", net::UsbCopyMode::Replace), EFI_SUCCESS);
  EXPECT_EQ(ReadFile(dir.File("usb/K310P.CAP")), "short");
  std::filesystem::create_directories(dir.File("usb/FOLDER/sub"));
  // Replace may take the place of a file, but it must not clear away a folder that has something
  // in it.
  EXPECT_EQ(Copy(usb, u"FOLDER", "x", net::UsbCopyMode::Replace), EFI_ACCESS_DENIED) << "a folder with files stays";
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("usb/FOLDER/sub")));
}

TEST_F(UsbCopy, RefusesOtherDrivesAndNames) {
  EFI_HANDLE sata = Mount(Sata(), dir.File("sata"));
  EFI_HANDLE usb = Mount(UsbBehindBridge(), dir.File("usb"));
  EXPECT_EQ(Copy(sata, u"K310P.CAP", "x", net::UsbCopyMode::NewName), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Copy(nullptr, u"K310P.CAP", "x", net::UsbCopyMode::NewName), EFI_INVALID_PARAMETER);
  // CopyToUsbDrive refuses such names and does not clean them up as MakeUsbFileName does.
  // "ABCDEFGHIJKLMNOP" has 16 characters, one too many once the terminator is added.
  for (const char16_t* name : {u"..\\K310P.CAP", u"a/b", u"..", u"", u"ABCDEFGHIJKLMNOP", u"\u00e9.bin"})
    EXPECT_EQ(Copy(usb, name, "x", net::UsbCopyMode::NewName), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("sata")));
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("usb")));
}

TEST_F(UsbCopy, AFailedWriteLeavesNothing) {
  // The volume holds 64 KiB and the file has 1 MiB, so space runs out and whatever was created by
  // then has to be removed again.
  EFI_HANDLE small = Mount(UsbBehindBridge(), dir.File("small"), 64 << 10);
  EXPECT_EQ(Copy(small, u"BIG.BIN", std::string(1 << 20, 'b'), net::UsbCopyMode::NewName), EFI_VOLUME_FULL);
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("small")));
  EFI_HANDLE locked = Mount(UsbOnRootBridge(), dir.File("locked"), 1 << 24, true);
  EXPECT_EQ(Copy(locked, u"A.BIN", "a", net::UsbCopyMode::NewName), EFI_WRITE_PROTECTED);
}

}  // namespace
}  // namespace fwtest
