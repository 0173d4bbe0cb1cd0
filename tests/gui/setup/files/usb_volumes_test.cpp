// USB volumes and files on the demo board's disks: of its four file
// systems (the SATA and M.2 system partitions, the USB stick, the DVD)
// only the stick is listed as USB, with its names and size; the USB rule
// on device paths; a volume that cannot be opened or whose label does not
// fit keeps its plain names and is closed again; files by "fsN:\" paths:
// strict volume numbers, a whole-file read with a size cap, a write that
// leaves no stale tail, directory listings filtered by name fragments.
#include "gui/setup/files/usb_volumes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/guid.h"
#include "base/pool.h"
#include "base/services.h"
#include "gui/setup/files/volume_files.h"
#include "platform/emu/board/board.h"
#include "platform/emu/board/disks.h"
#include "platform/emu/board/parts.h"
#include "platform/emu/device_path_text.h"
#include "support/engine_support.h"
#include "support/test_machine.h"

namespace {

using enginetest::Text;
using enginetest::U8;
namespace board = emu::board;

// Puts a machine with the demo board's disks under each test, backed by a temporary folder on the
// host. A test can therefore reach the same file in two ways: through the gui functions by its
// volume path, or directly on the host through Usb().
class UsbVolumesTest : public ::testing::Test {
 protected:
  // The lambda reads disks.path() while the machine's configuration is filled in, so the folder
  // has to exist before m_ is built. The declaration order of the two members provides that.
  UsbVolumesTest()
      : m_([this](emu::MachineConfig& c) {
          board::BoardOptions o;
          o.disks = disks.path();
          board::Configure(c, o);
        }) {}
  void SetUp() override {
    board::SeedDiskFolders(disks.path());
    for (auto& step : m_->config().boardSetup) step(*m_);
    // The driver's image handle, the agent of its opens.
    static int image;
    // The address of image only serves as a distinct interface pointer. It is static so that the
    // installed pointer stays valid after SetUp returns.
    ASSERT_EQ(
        m_.bs()->InstallProtocolInterface(&fw::gImageHandle, fw::GuidPtr(kImageGuid), EFI_NATIVE_INTERFACE, &image),
        EFI_SUCCESS);
  }
  // Runs while m_ is still alive, so the list is released before the machine goes away. Each fault
  // the machine recorded becomes a test failure, even when the test's own checks passed.
  void TearDown() override {
    gui::FreeUsbVolumes();
    for (auto& f : m_->Faults()) ADD_FAILURE() << "machine fault: " << f;
  }
  // Host path of a file on the stick: usb0 is the folder behind volume fs2, so a write to
  // fs2:\capture.bmp shows up as usb0/capture.bmp.
  std::string Usb(const std::string& file) const { return disks.File("usb0/" + file); }

  static constexpr EFI_GUID kImageGuid = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
  // Must stay declared above m_: members are built in declaration order and destroyed in reverse,
  // so the folder outlives the machine that uses it.
  fwtest::TempDir disks;
  fwtest::TestMachine m_;
};

TEST_F(UsbVolumesTest, TheUsbStickIsListedAndTheDisksAreNot) {
  ASSERT_EQ(gui::RefreshUsbVolumes(), EFI_SUCCESS);
  // A reference to the global list, not a snapshot, so the checks after FreeUsbVolumes at the end
  // see the emptied state.
  const gui::UsbVolumeList& l = gui::gUsbVolumes;
  ASSERT_EQ(l.volumeCount, 4u);
  ASSERT_EQ(l.usbCount, 1u);
  const char* names[] = {"fs0:\\ [512 MB]", "fs1:\\ [512 MB]", "fs2:\\ [14663 MB]", "fs3:\\ [20 MB]"};
  for (UINT64 n = 0; n < 4; ++n) {
    EXPECT_EQ(U8(Text(l.names[n])), "fs" + std::to_string(n) + ":\\") << n;
    EXPECT_EQ(U8(Text(l.displayNames[n])), names[n]) << n;
    EXPECT_EQ(l.isUsb[n], n == 2 ? 1 : 0) << n;
  }
  // The USB arrays have their own numbering, and usbIndexMap leads back to the full list: USB
  // entry 0 is volume 2.
  EXPECT_EQ(l.usbIndexMap[0], 2u);
  EXPECT_EQ(U8(Text(l.usbNames[0])), "fs2:\\");
  EXPECT_EQ(U8(Text(l.usbDisplayNames[0])), "fs2:\\ [USB 14663 MB]");
  // The drive lists' copies of the names.
  struct Copy {
    // Each row gives the kind of name, the caller's limit and the names expected back. With a
    // limit of 2 only the first two of the four volumes are copied.
    gui::VolumeNames which;
    UINT64 max;
    std::vector<std::string> names;
  } copies[] = {
      {gui::VolumeNames::kAllDisplay, 255, {names, names + 4}},
      {gui::VolumeNames::kAllDisplay, 2, {names, names + 2}},
      {gui::VolumeNames::kUsbPlain, 255, {"fs2:\\"}},
      {gui::VolumeNames::kUsbDisplay, 255, {"fs2:\\ [USB 14663 MB]"}},
      {gui::VolumeNames::kUsbDisplay, 0, {}},
  };
  for (const Copy& c : copies) {
    // Preset to a wrong value, so the row with limit 0 passes only if the call itself writes 0.
    // That row also expects a null array, which FreeVolumeNames then gets with a count of 0.
    UINT32 count = 99;
    CHAR16** copy = gui::CopyVolumeNames(l, c.which, c.max, &count);
    ASSERT_EQ(count, c.names.size());
    EXPECT_EQ(copy == nullptr, c.names.empty());
    for (UINT32 i = 0; i < count; ++i) {
      EXPECT_EQ(U8(Text(copy[i])), c.names[i]);
      EXPECT_NE(copy[i], l.displayNames[i]) << "a copy";
    }
    gui::FreeVolumeNames(copy, count);
  }
  // TearDown frees the list again, so a second release of an already empty list has to be
  // harmless.
  EXPECT_EQ(gui::FreeUsbVolumes(), 0u);
  EXPECT_EQ(l.volumeCount, 0u);
  EXPECT_EQ(l.usbCount, 0u);
  EXPECT_EQ(l.names, nullptr);
}

TEST_F(UsbVolumesTest, TheUsbRuleWalksTheDevicePath) {
  using emu::DevicePathBuilder;
  const EFI_GUID g = {};
  // The first messaging node decides: USB followed by SATA counts as USB, SATA followed by USB
  // does not. A CD-ROM node rules the path out even behind USB. The last row is a USB node that
  // gives its length as 2, less than the 4-byte node header, so a walk that trusted it would lose
  // its place.
  struct Case {
    const char* what;
    std::vector<uint8_t> path;
    bool usb;
  } cases[] = {
      {"stick", DevicePathBuilder().Pci(1, 3).Pci(0, 0).Usb(5, 0).HardDrive(1, 2048, 9, g).Build(), true},
      {"hub then stick", DevicePathBuilder().Pci(1, 3).Usb(1, 0).Usb(2, 0).Build(), true},
      {"USB before SATA", DevicePathBuilder().Pci(1, 3).Usb(1, 0).Sata(0, 0xFFFF, 0).Build(), true},
      {"SATA disk", DevicePathBuilder().Pci(1, 3).Sata(0, 0xFFFF, 0).HardDrive(1, 2048, 9, g).Build(), false},
      {"SATA before USB", DevicePathBuilder().Pci(1, 3).Sata(0, 0xFFFF, 0).Usb(1, 0).Build(), false},
      {"USB optical drive", DevicePathBuilder().Pci(1, 3).Usb(1, 0).CdRom(0, 0, 9).Build(), false},
      {"no messaging node", DevicePathBuilder().Pci(1, 3).Build(), false},
      {"a node shorter than its header", {3, 5, 2, 0, 0x7F, 0xFF, 4, 0}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(gui::IsUsbFlashDrivePath(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(c.path.data())), c.usb)
        << c.what;
  EXPECT_FALSE(gui::IsUsbFlashDrivePath(nullptr));
}

// A USB file system whose volume cannot be opened, or whose label does not
// fit the information buffer.
struct OddVolume {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL fs;
  EFI_FILE_PROTOCOL root;
  bool opens;
};
// The protocol callbacks are plain function pointers and cannot capture anything, so they find
// their volume through this array.
OddVolume* gOdd[2];

TEST_F(UsbVolumesTest, AVolumeThatCannotBeReadKeepsItsPlainNamesAndIsClosed) {
  // Static, because gOdd and the installed file system interfaces still point here after the test
  // body returns.
  static OddVolume odd[2];
  std::vector<uint8_t> paths[2];
  EFI_HANDLE handles[2] = {};
  for (int i = 0; i < 2; ++i) {
    odd[i] = {};
    // Volume 0 fails to open, volume 1 opens and then fails when its information is read.
    odd[i].opens = i == 1;
    gOdd[i] = &odd[i];
    odd[i].fs.OpenVolume = [](EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* This, EFI_FILE_PROTOCOL** root) EFIAPI -> EFI_STATUS {
      // Both volumes share the same callback, so the address of the protocol instance is what
      // tells them apart.
      OddVolume* v = gOdd[0]->fs.OpenVolume == This->OpenVolume && &gOdd[0]->fs == This ? gOdd[0] : gOdd[1];
      if (!v->opens) return EFI_DEVICE_ERROR;
      *root = &v->root;
      return EFI_SUCCESS;
    };
    // Fails on every call, whatever buffer size is passed, and reports 116 bytes as needed: 36 for
    // the fixed fields and 80 for 39 characters with their terminator.
    odd[i].root.GetInfo = [](EFI_FILE_PROTOCOL*, EFI_GUID*, UINTN* size, VOID*) EFIAPI -> EFI_STATUS {
      *size = 36 + 2 * 40;  // a 39-character label
      return EFI_BUFFER_TOO_SMALL;
    };
    odd[i].root.Close = [](EFI_FILE_PROTOCOL*) EFIAPI -> EFI_STATUS { return EFI_SUCCESS; };
    paths[i] = emu::DevicePathBuilder().Pci(1, 3).Usb(uint8_t(7 + i), 0).Build();
    // The handle is null here, so this install creates it; the next one adds the file system to
    // the same handle. The port numbers 7 and 8 keep the two paths different.
    ASSERT_EQ(m_.bs()->InstallProtocolInterface(&handles[i], fw::GuidPtr(kEfiDevicePathProtocolGuid),
                                                EFI_NATIVE_INTERFACE, paths[i].data()),
              EFI_SUCCESS);
    ASSERT_EQ(m_.bs()->InstallProtocolInterface(&handles[i], fw::GuidPtr(kEfiSimpleFileSystemProtocolGuid),
                                                EFI_NATIVE_INTERFACE, &odd[i].fs),
              EFI_SUCCESS);
  }
  ASSERT_EQ(gui::RefreshUsbVolumes(), EFI_SUCCESS);
  const gui::UsbVolumeList& l = gui::gUsbVolumes;
  ASSERT_EQ(l.volumeCount, 6u);
  ASSERT_EQ(l.usbCount, 3u);
  // Starts at 1 because USB entry 0 is the stick, whose display name does carry a size. Without a
  // readable label and size, the display name falls back to the plain one.
  for (UINT64 u = 1; u < 3; ++u) {
    const UINT64 n = l.usbIndexMap[u];
    ASSERT_NE(l.displayNames[n], nullptr);
    EXPECT_EQ(U8(Text(l.displayNames[n])), U8(Text(l.names[n]))) << n;
    EXPECT_EQ(U8(Text(l.usbDisplayNames[u])), U8(Text(l.usbNames[u]))) << n;
  }
  // Nothing is left open by the list.
  for (EFI_HANDLE h : handles) {
    // Each open that was not closed would appear as an entry here. The array comes from the pool
    // and belongs to the caller, hence the FreePool.
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY* entries = nullptr;
    UINTN count = 0;
    ASSERT_EQ(m_.bs()->OpenProtocolInformation(h, fw::GuidPtr(kEfiSimpleFileSystemProtocolGuid), &entries, &count),
              EFI_SUCCESS);
    EXPECT_EQ(count, 0u);
    if (entries) m_.bs()->FreePool(entries);
  }
}

TEST_F(UsbVolumesTest, VolumeNumbersAreStrict) {
  // The prefix matches in either case, must start the string, and needs at least one digit and
  // then a colon. The longest number is 2 to the power of 64, one more than UINT64 holds; it must
  // be refused and not wrap round to volume 0.
  struct Case {
    const char16_t* path;
    UINT64 n;
  } cases[] = {
      {u"fs3:\\a.bin", 3},
      {u"FS12:\\x", 12},
      {u"fs0:", 0},
      {u"fs:\\x", gui::kNoVolume},
      {u"\\x", gui::kNoVolume},
      {u"fsx:\\", gui::kNoVolume},
      {u"fs3", gui::kNoVolume},
      {u" fs3:", gui::kNoVolume},
      {u"ffss3:", gui::kNoVolume},
      {u"fs18446744073709551616:", gui::kNoVolume},
      {u"", gui::kNoVolume},
  };
  for (const Case& c : cases) EXPECT_EQ(gui::ParseVolumeNumber(c.path), c.n) << U8(c.path);
  EXPECT_EQ(gui::ParseVolumeNumber(nullptr), gui::kNoVolume);

  // Trimming works in place and at both ends, so the text has to be a writable array.
  CHAR16 text[] = u"ffxff";
  gui::TrimChar(text, u'f');
  EXPECT_EQ(Text(text), u"x");

  ASSERT_EQ(gui::RefreshUsbVolumes(), EFI_SUCCESS);
  // The board has volumes 0 to 3, so fs12 and fs4 parse but name no volume. The path fs2: names a
  // real volume but no file on it.
  for (const char16_t* path : {u"fs12:\\x", u"fs4:\\EFI", u"fs:\\EFI", u"\\EFI", u"fs2:"})
    EXPECT_EQ(gui::OpenVolumeFile(&gui::gUsbVolumes, path, EFI_FILE_MODE_READ), nullptr) << U8(path);
  EFI_FILE_PROTOCOL* f = gui::OpenVolumeFile(&gui::gUsbVolumes, u"fs2:\\EFI\\BOOT\\BOOTX64.EFI", EFI_FILE_MODE_READ);
  ASSERT_NE(f, nullptr);
  f->Close(f);
}

TEST_F(UsbVolumesTest, WholeFilesAreReadWithACapAndWrittenWithoutAStaleTail) {
  ASSERT_EQ(gui::RefreshUsbVolumes(), EFI_SUCCESS);
  // UEFI accepts the create flag only together with read and write.
  const UINT64 mode = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;
  std::vector<uint8_t> big(100, 0xAB), small(10, 0x42);
  // The order matters: 100 bytes first, then 10 into the same file, so 90 old bytes would remain
  // if the write did not cut the file.
  for (auto* bytes : {&big, &small}) {
    EFI_FILE_PROTOCOL* f = gui::OpenVolumeFile(&gui::gUsbVolumes, u"fs2:\\capture.bmp", mode);
    ASSERT_NE(f, nullptr);
    void* data = bytes->data();
    UINT64 written = 99;
    EXPECT_EQ(gui::WriteFileBytes(f, &data, &written, bytes->size()), EFI_SUCCESS);
    EXPECT_EQ(written, bytes->size());
    f->Close(f);
  }
  // The second, shorter write is the whole file.
  EXPECT_EQ(fwtest::ReadFile(Usb("capture.bmp")), std::string(10, '\x42'));

  EFI_FILE_PROTOCOL* f = gui::OpenVolumeFile(&gui::gUsbVolumes, u"fs2:\\capture.bmp", EFI_FILE_MODE_READ);
  ASSERT_NE(f, nullptr);
  void* data = nullptr;
  UINT64 size = 0;
  // The last argument is the size cap, and a file of exactly that size is still read. The caller
  // owns the returned buffer and frees it.
  EXPECT_EQ(gui::ReadWholeFile(f, &data, &size, 0, 10), 10u);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(data), 10), std::string(10, '\x42'));
  fw::PoolFree(data);
  // Past the caller's cap, or with a first information buffer too small
  // for the name (it grows).
  EXPECT_EQ(gui::ReadWholeFile(f, &data, &size, 0, 9), 0u);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
  // Reads through the same handle again, so the position left by the first read must not matter.
  EXPECT_EQ(gui::ReadWholeFile(f, &data, &size, 8, 10), 10u);
  fw::PoolFree(data);
  UINT64 written = 7;
  void* none = nullptr;
  // A null address and a null buffer are both refused before written is touched, so it keeps its
  // 7. The failed write further down differs: it sets written to 0.
  EXPECT_EQ(gui::WriteFileBytes(f, nullptr, &written, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gui::WriteFileBytes(f, &none, &written, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(written, 7u);
  // A file opened to read cannot be written: the failure is a status, not
  // a count.
  data = small.data();
  EXPECT_TRUE(EFI_ERROR(gui::WriteFileBytes(f, &data, &written, 10)));
  EXPECT_EQ(written, 0u);
  f->Close(f);
}

TEST_F(UsbVolumesTest, DirectoriesAreListedByNameFragments) {
  std::filesystem::create_directories(Usb("shots/old"));
  // Each file contains its own name, so the sizes below are name lengths: 5 for a.bmp, 12 for
  // profile1.CMO.
  for (const char* name : {"a.bmp", "b.BMP", "c.txt", "profile1.CMO"})
    std::ofstream(Usb(std::string("shots/") + name)) << name;
  ASSERT_EQ(gui::RefreshUsbVolumes(), EFI_SUCCESS);
  // Turns a listing into text, a directory as name/ and a file as name:size. Sorting makes the
  // result independent of the order in which the directory is read.
  auto list = [&](const CHAR16* a, const CHAR16* b) {
    const CHAR16* fragments[2] = {a, b};
    gui::DirectoryListing* l = gui::ListDirectory(&gui::gUsbVolumes, u"fs2:\\shots", fragments);
    std::vector<std::string> out;
    if (!l) return out;
    for (UINT64 i = 0; i < l->count; ++i)
      out.push_back(U8(Text(l->names[i])) + (l->isDirectory[i] ? "/" : ":" + std::to_string(l->fileSizes[i])));
    gui::FreeDirectoryListing(l);
    std::sort(out.begin(), out.end());
    return out;
  };
  using V = std::vector<std::string>;
  // Fragments match by exact case, so b.BMP is left out. Directories, the parent entry included,
  // are listed whatever the fragments are.
  EXPECT_EQ(list(u".bmp", nullptr), (V{"../", "a.bmp:5", "old/"}));
  EXPECT_EQ(list(u".bmp", u".CMO"), (V{"../", "a.bmp:5", "old/", "profile1.CMO:12"}));
  EXPECT_EQ(list(u"", nullptr), (V{"../", "a.bmp:5", "b.BMP:5", "c.txt:5", "old/", "profile1.CMO:12"}));
  // With no fragment given no file matches, but the directories remain.
  EXPECT_EQ(list(nullptr, nullptr), (V{"../", "old/"}));
  const CHAR16* fragments[2] = {u"", nullptr};
  // A directory or volume that does not exist gives null, not an empty listing.
  EXPECT_EQ(gui::ListDirectory(&gui::gUsbVolumes, u"fs2:\\missing", fragments), nullptr);
  EXPECT_EQ(gui::ListDirectory(&gui::gUsbVolumes, u"fs9:\\", fragments), nullptr);
}

}  // namespace
