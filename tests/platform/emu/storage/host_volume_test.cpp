// File system volumes over host folders: the File protocol's semantics
// case by case, labels and sizes, read-only volumes, and LoadImage's
// files (the removable-media boot file among them).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/guid.h"
#include "platform/emu/device_path_text.h"
#include "platform/emu/storage/host_volume.h"
#include "platform/emu/storage/image_loader.h"
#include "support/test_machine.h"

namespace {

using emu::storage::HostVolume;
using emu::storage::VolumeConfig;

// The three mode sets the tests open with. Write access goes together with read, and create with
// both; the first test's table checks that other combinations, such as write alone or read with
// create, give EFI_INVALID_PARAMETER.
const UINT64 R = EFI_FILE_MODE_READ;
const UINT64 RW = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
const UINT64 RWC = RW | EFI_FILE_MODE_CREATE;

// The parent folders come first because an ofstream does not create them and would fail silently.
// The stream is a temporary, so the file is flushed and closed when the statement ends, and its
// text is on the host before the volume looks for it.
void Put(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The fixture mounts one HostVolume over a temporary host folder and keeps its root directory open
// in root. Tests act through the File protocol and compare the results with the host folder
// itself. Handles a test opens are its own to close, by Close or by Delete; TearDown takes care of
// root alone.
class VolumeTest : public fwtest::MachineTest {
 protected:
  // Puts a device path on a new handle, adds the volume to the machine on that handle and opens
  // its root. It overwrites handle, volume and root, so a test that mounts again must close the
  // old root first. The ASSERT returns from Mount only, not from the calling test.
  void Mount(VolumeConfig config) {
    // An empty folder stands for the fixture's own, so a second Mount can show the same files
    // under other settings.
    if (config.folder.empty()) config.folder = dir.path();
    path = emu::DevicePathBuilder().AcpiPnp(0x0A03, 0).Pci(1, 3).Pci(0, 0).Usb(5, 0).Build();
    // Install takes the handle by address; starting from null asks for a new one, so a second
    // volume does not land on the first one's handle.
    handle = nullptr;
    m->handles().Install(&handle, kEfiDevicePathProtocolGuid, path.data());
    volume = m->Add<HostVolume>(*m, handle, config);
    ASSERT_EQ(volume->Protocol()->OpenVolume(volume->Protocol(), &root), EFI_SUCCESS);
  }
  // Every test starts from two folders, EFI and EFI/BOOT, and two files of 4 and 12 bytes on a 1
  // MiB volume. The free space figures and directory listings below count on exactly this layout.
  void SetUp() override {
    Put(dir.File("EFI/BOOT/BOOTX64.EFI"), "boot");
    Put(dir.File("Readme.TXT"), "hello, world");
    VolumeConfig c;
    c.label = u"SANDISK";
    c.size = 1 << 20;
    Mount(c);
  }
  // The root handle is closed while the machine still stands, so this runs before the base class.
  // It may be null: the read-only test clears it before mounting again.
  void TearDown() override {
    if (root) root->Close(root);
    fwtest::MachineTest::TearDown();
  }

  // The protocol's Open takes a name it could write to, so the helper passes a copy that lives
  // until the call returns.
  EFI_STATUS Open(EFI_FILE_PROTOCOL* from, const std::u16string& name, UINT64 mode, UINT64 attributes,
                  EFI_FILE_PROTOCOL** out) {
    std::u16string n = name;
    return from->Open(from, out, n.data(), mode, attributes);
  }
  // Gives just the result of an open and closes whatever it opened, so a run of cases leaves no
  // handles behind. With create in the mode, a success also leaves a new file on the host.
  EFI_STATUS Status(const std::u16string& name, UINT64 mode, UINT64 attributes = 0) {
    EFI_FILE_PROTOCOL* f = nullptr;
    EFI_STATUS s = Open(root, name, mode, attributes, &f);
    if (!EFI_ERROR(s)) f->Close(f);
    return s;
  }
  // Reads from the current position to the end, which a successful read of zero bytes marks. The
  // buffer is small on purpose, so that the position must carry over between calls: 14 bytes
  // arrive as 5, 5, 4 and then 0. The handle is left at the end.
  std::string ReadAll(EFI_FILE_PROTOCOL* f) {
    std::string out;
    char buf[5];
    for (;;) {
      UINTN n = sizeof buf;
      EXPECT_EQ(f->Read(f, &n, buf), EFI_SUCCESS);
      if (!n) return out;
      out.append(buf, n);
    }
  }
  // Asks twice: a call with size 0 must fail with EFI_BUFFER_TOO_SMALL and set the size needed,
  // and the second call fills a buffer of just that size. The GUID comes by value because GetInfo
  // wants a pointer to a modifiable one.
  std::vector<uint8_t> Info(EFI_FILE_PROTOCOL* f, EFI_GUID type) {
    UINTN size = 0;
    EXPECT_EQ(f->GetInfo(f, &type, &size, nullptr), EFI_BUFFER_TOO_SMALL);
    std::vector<uint8_t> out(size);
    EXPECT_EQ(f->GetInfo(f, &type, &size, out.data()), EFI_SUCCESS);
    return out;
  }
  // Copies only the fixed part of the record. The name follows it in the byte buffer, is of
  // varying length and ends with a null character, so it is read from there and not from info.
  EFI_FILE_INFO FileInfo(EFI_FILE_PROTOCOL* f, std::u16string* name = nullptr) {
    auto bytes = Info(f, EFI_FILE_INFO_ID);
    EFI_FILE_INFO info;
    std::memcpy(&info, bytes.data(), SIZE_OF_EFI_FILE_INFO);
    if (name) *name = reinterpret_cast<const char16_t*>(bytes.data() + SIZE_OF_EFI_FILE_INFO);
    return info;
  }
  // The names a directory handle reads, in order.
  std::vector<std::u16string> List(EFI_FILE_PROTOCOL* d) {
    std::vector<std::u16string> names;
    for (;;) {
      // The extra 512 bytes hold a name of 255 UTF-16 units and its terminator. Each read returns
      // one record.
      std::vector<uint8_t> buf(SIZE_OF_EFI_FILE_INFO + 512);
      UINTN n = buf.size();
      EXPECT_EQ(d->Read(d, &n, buf.data()), EFI_SUCCESS);
      // A successful read of zero bytes is the end of the directory. Listing begins where the
      // handle stands and leaves it at the end, so a second listing needs SetPosition to 0 first.
      if (!n) return names;
      names.push_back(reinterpret_cast<const char16_t*>(buf.data() + SIZE_OF_EFI_FILE_INFO));
    }
  }

  // The host side of the volume; tests look here to see what a protocol call really did.
  fwtest::TempDir dir;
  // The volume's device path without any file node. The LoadImage test passes it as it is and also
  // extends it with file paths.
  std::vector<uint8_t> path;
  EFI_HANDLE handle = nullptr;
  HostVolume* volume = nullptr;
  EFI_FILE_PROTOCOL* root = nullptr;
};

// No row of the table creates or changes a file, and Status closes what it opens, so the rows do
// not depend on each other's order.
TEST_F(VolumeTest, OpenModesAndNamesFollowTheFileSystemsRules) {
  struct Case {
    const char16_t* name;
    UINT64 mode;
    UINT64 attributes;
    EFI_STATUS expected;
  } cases[] = {
      {u"readme.txt", R, 0, EFI_SUCCESS},  // names match without regard to case
      {u"\\README.TXT", RW, 0, EFI_SUCCESS},
      {u"efi\\boot\\bootx64.efi", R, 0, EFI_SUCCESS},
      {u"EFI\\.\\BOOT\\..\\BOOT\\BOOTX64.EFI", R, 0, EFI_SUCCESS},
      {u"EFI\\\\BOOT\\", R, 0, EFI_SUCCESS},  // doubled and trailing separators
      {u"", R, 0, EFI_SUCCESS},               // the directory itself
      {u"missing.txt", R, 0, EFI_NOT_FOUND},
      {u"missing\\new.txt", RWC, 0, EFI_NOT_FOUND},  // no such folder to create in
      {u"readme.txt\\x", R, 0, EFI_NOT_FOUND},       // a file is no folder
      {u"..\\readme.txt", R, 0, EFI_NOT_FOUND},      // nothing above the root
      {u"bad*name.txt", RWC, 0, EFI_INVALID_PARAMETER},
      {u"readme.txt", EFI_FILE_MODE_WRITE, 0, EFI_INVALID_PARAMETER},  // write without read
      {u"readme.txt", R | EFI_FILE_MODE_CREATE, 0, EFI_INVALID_PARAMETER},
      {u"readme.txt", 0, 0, EFI_INVALID_PARAMETER},
      {u"new.txt", RWC, 0x40, EFI_INVALID_PARAMETER},               // no such attribute
      {u"readme.txt", RWC, EFI_FILE_DIRECTORY, EFI_ACCESS_DENIED},  // a file where a folder was asked for
  };
  for (const Case& c : cases) {
    // Names the failing row in the test output, since all rows share one EXPECT line.
    SCOPED_TRACE(emu::Utf16ToUtf8(c.name));
    EXPECT_EQ(Status(c.name, c.mode, c.attributes), c.expected);
  }
  EFI_FILE_PROTOCOL* f = nullptr;
  ASSERT_EQ(Open(root, u"readme.txt", R, 0, &f), EFI_SUCCESS);
  std::u16string name;
  FileInfo(f, &name);
  EXPECT_EQ(name, u"Readme.TXT");  // the name keeps the case it was made with
  // A file handle has no folder for relative names; absolute ones work.
  EFI_FILE_PROTOCOL* g = nullptr;
  EXPECT_EQ(Open(f, u"EFI", R, 0, &g), EFI_NOT_FOUND);
  ASSERT_EQ(Open(f, u"\\EFI", R, 0, &g), EFI_SUCCESS);
  g->Close(g);
  f->Close(f);
}

// One file goes through the whole test and ends up 14 bytes long: ten digits, two zero bytes at 10
// and 11, then AB at 12 and 13. The byte count n is both input and output of Read and Write, so it
// is set anew before each call.
TEST_F(VolumeTest, ReadWriteAndPositionsBehaveAsOnADisk) {
  EFI_FILE_PROTOCOL* f = nullptr;
  ASSERT_EQ(Open(root, u"Notes.txt", RWC, 0, &f), EFI_SUCCESS);
  std::string text = "0123456789";
  UINTN n = text.size();
  EXPECT_EQ(f->Write(f, &n, text.data()), EFI_SUCCESS);
  UINT64 pos = 0;
  EXPECT_EQ(f->GetPosition(f, &pos), EFI_SUCCESS);
  EXPECT_EQ(pos, 10u);
  // Writing past the end fills the gap with zeros.
  EXPECT_EQ(f->SetPosition(f, 12), EFI_SUCCESS);
  n = 2;
  EXPECT_EQ(f->Write(f, &n, const_cast<char*>("AB")), EFI_SUCCESS);
  EXPECT_EQ(f->SetPosition(f, 0), EFI_SUCCESS);
  // The length is given because the text holds null characters; without it the string would stop
  // after the ten digits.
  EXPECT_EQ(ReadAll(f), std::string("0123456789\0\0AB", 14));
  // At the end a read gives nothing; past it, a device error.
  char buf[4];
  n = sizeof buf;
  EXPECT_EQ(f->Read(f, &n, buf), EFI_SUCCESS);
  EXPECT_EQ(n, 0u);
  // Moving past the end is no error by itself; it is the read from there that fails.
  EXPECT_EQ(f->SetPosition(f, 20), EFI_SUCCESS);
  n = sizeof buf;
  EXPECT_EQ(f->Read(f, &n, buf), EFI_DEVICE_ERROR);
  // The last position stands for the end.
  EXPECT_EQ(f->SetPosition(f, UINT64_MAX), EFI_SUCCESS);
  // The position read back is the file's length, 14, and not the special value that was set.
  EXPECT_EQ(f->GetPosition(f, &pos), EFI_SUCCESS);
  EXPECT_EQ(pos, 14u);
  EXPECT_EQ(FileInfo(f).FileSize, 14u);
  EXPECT_EQ(FileInfo(f).Attribute, EFI_FILE_ARCHIVE);
  EXPECT_EQ(f->Flush(f), EFI_SUCCESS);
  f->Close(f);
  EXPECT_EQ(fwtest::ReadFile(dir.File("Notes.txt")), std::string("0123456789\0\0AB", 14));
  // A file opened for reading refuses writes.
  ASSERT_EQ(Open(root, u"notes.txt", R, 0, &f), EFI_SUCCESS);
  n = 1;
  EXPECT_EQ(f->Write(f, &n, const_cast<char*>("x")), EFI_ACCESS_DENIED);
  // Flush goes by the handle's mode too, even when there is nothing to write out.
  EXPECT_EQ(f->Flush(f), EFI_ACCESS_DENIED);
  f->Close(f);
}

// Reading a directory gives one entry per call, and the only position it can be set to is 0, which
// starts the listing over.
TEST_F(VolumeTest, DirectoriesListTheirEntriesAndOnlyRewind) {
  EFI_FILE_PROTOCOL* d = nullptr;
  ASSERT_EQ(Open(root, u"Photos", RWC, EFI_FILE_DIRECTORY, &d), EFI_SUCCESS);
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("Photos")));
  EFI_FILE_PROTOCOL* f = nullptr;
  // The files are made out of order, so the listing below shows names in order and not in the
  // order of creation.
  for (const char16_t* name : {u"b.png", u"A.png", u"c.png"}) {
    ASSERT_EQ(Open(d, name, RWC, 0, &f), EFI_SUCCESS);
    f->Close(f);
  }
  EXPECT_EQ(List(d), (std::vector<std::u16string>{u".", u"..", u"A.png", u"b.png", u"c.png"}));
  EXPECT_EQ(List(d), std::vector<std::u16string>{});  // read to the end
  EXPECT_EQ(d->SetPosition(d, 0), EFI_SUCCESS);
  EXPECT_EQ(List(d).size(), 5u);
  EXPECT_EQ(d->SetPosition(d, 1), EFI_UNSUPPORTED);
  UINT64 pos;
  EXPECT_EQ(d->GetPosition(d, &pos), EFI_UNSUPPORTED);
  UINTN n = 1;
  EXPECT_EQ(d->Write(d, &n, const_cast<char*>("x")), EFI_UNSUPPORTED);
  // A buffer too small for the next record: its size, and the entry is not lost.
  EXPECT_EQ(d->SetPosition(d, 0), EFI_SUCCESS);
  uint8_t tiny[8];
  n = sizeof tiny;
  EXPECT_EQ(d->Read(d, &n, tiny), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(n, SIZE_OF_EFI_FILE_INFO + 4u);  // "." and its terminator
  EXPECT_EQ(List(d).front(), u".");
  EXPECT_TRUE(FileInfo(d).Attribute & EFI_FILE_DIRECTORY);
  // The root lists no "." or "..".
  auto top = List(root);
  // The root handle has a position of its own, so reading the subfolder through d has not moved
  // it.
  EXPECT_EQ(top, (std::vector<std::u16string>{u"EFI", u"Photos", u"Readme.TXT"}));
  d->Close(d);
}

// Delete closes the handle whether or not it removes anything, and reports a refusal as a warning.
// That is why f is reused here without a Close.
TEST_F(VolumeTest, DeleteClosesTheHandleAndRemovesOnlyWhatItMay) {
  EFI_FILE_PROTOCOL* f = nullptr;
  ASSERT_EQ(Open(root, u"readme.txt", RW, 0, &f), EFI_SUCCESS);
  EXPECT_EQ(f->Delete(f), EFI_SUCCESS);
  EXPECT_FALSE(std::filesystem::exists(dir.File("Readme.TXT")));
  // A folder with something in it, a handle opened for reading, the root.
  ASSERT_EQ(Open(root, u"EFI", RW, 0, &f), EFI_SUCCESS);
  EXPECT_EQ(f->Delete(f), EFI_WARN_DELETE_FAILURE);
  ASSERT_EQ(Open(root, u"EFI\\BOOT\\BOOTX64.EFI", R, 0, &f), EFI_SUCCESS);
  EXPECT_EQ(f->Delete(f), EFI_WARN_DELETE_FAILURE);
  EXPECT_TRUE(std::filesystem::exists(dir.File("EFI/BOOT/BOOTX64.EFI")));
  EFI_FILE_PROTOCOL* again = nullptr;
  // A second root handle is used because Delete closes it; the fixture's own root must stay open
  // for the steps below and for TearDown.
  ASSERT_EQ(volume->Protocol()->OpenVolume(volume->Protocol(), &again), EFI_SUCCESS);
  EXPECT_EQ(again->Delete(again), EFI_WARN_DELETE_FAILURE);
  // An emptied folder goes.
  ASSERT_EQ(Open(root, u"EFI\\BOOT\\BOOTX64.EFI", RW, 0, &f), EFI_SUCCESS);
  EXPECT_EQ(f->Delete(f), EFI_SUCCESS);
  ASSERT_EQ(Open(root, u"EFI\\BOOT", RW, 0, &f), EFI_SUCCESS);
  EXPECT_EQ(f->Delete(f), EFI_SUCCESS);
  EXPECT_FALSE(std::filesystem::exists(dir.File("EFI/BOOT")));
  // Shows that each Delete above closed its handle, the refused ones included.
  EXPECT_EQ(volume->OpenHandles(), 1u);  // the root only
}

// SetInfo takes a whole EFI_FILE_INFO record, so each change starts from the record GetInfo
// returned and alters single fields. The file is followed from read-only to writable and back.
TEST_F(VolumeTest, AttributesNamesAndSizesChangeThroughSetInfo) {
  EFI_FILE_PROTOCOL* f = nullptr;
  ASSERT_EQ(Open(root, u"Profile.dat", RWC, EFI_FILE_READ_ONLY | EFI_FILE_HIDDEN, &f), EFI_SUCCESS);
  UINTN n = 4;
  EXPECT_EQ(f->Write(f, &n, const_cast<char*>("data")), EFI_SUCCESS);  // the creating handle may write
  EXPECT_EQ(FileInfo(f).Attribute, EFI_FILE_READ_ONLY | EFI_FILE_HIDDEN | EFI_FILE_ARCHIVE);
  f->Close(f);
  EXPECT_EQ(Status(u"profile.dat", RW), EFI_ACCESS_DENIED);
  // Opened for reading, the file may change its attributes only.
  ASSERT_EQ(Open(root, u"profile.dat", R, 0, &f), EFI_SUCCESS);
  EFI_GUID type = EFI_FILE_INFO_ID;
  auto bytes = Info(f, type);
  EFI_FILE_INFO info;
  std::memcpy(&info, bytes.data(), SIZE_OF_EFI_FILE_INFO);
  // The file is 4 bytes long, so this asks for a truncation, which a handle opened for reading may
  // not do.
  info.FileSize = 1;
  std::memcpy(bytes.data(), &info, SIZE_OF_EFI_FILE_INFO);
  EXPECT_EQ(f->SetInfo(f, &type, bytes.size(), bytes.data()), EFI_ACCESS_DENIED);
  // With the true size back in place, only the attributes differ. Dropping EFI_FILE_READ_ONLY is
  // what lets the next open ask for write access.
  info.FileSize = 4;
  info.Attribute = EFI_FILE_ARCHIVE;
  std::memcpy(bytes.data(), &info, SIZE_OF_EFI_FILE_INFO);
  EXPECT_EQ(f->SetInfo(f, &type, bytes.size(), bytes.data()), EFI_SUCCESS);
  f->Close(f);
  ASSERT_EQ(Open(root, u"profile.dat", RW, 0, &f), EFI_SUCCESS);
  bytes = Info(f, type);
  std::memcpy(&info, bytes.data(), SIZE_OF_EFI_FILE_INFO);
  EXPECT_EQ(info.Attribute, EFI_FILE_ARCHIVE);
  // Rename, truncate, and make it read-only again in one call.
  std::u16string newName = u"Saved.dat";
  // The new name makes the record longer than the one read: the fixed part plus (9 + 1) * 2 = 20
  // bytes. The buffer starts as zeros, which leaves the terminator after the copied name.
  std::vector<uint8_t> change(SIZE_OF_EFI_FILE_INFO + (newName.size() + 1) * 2, 0);
  info.Size = change.size();
  // Cuts "data" down to "da".
  info.FileSize = 2;
  info.Attribute = EFI_FILE_READ_ONLY | EFI_FILE_ARCHIVE;
  info.ModificationTime = {2020, 3, 4, 5, 6, 7, 0, 0, EFI_UNSPECIFIED_TIMEZONE, 0, 0};
  std::memcpy(change.data(), &info, SIZE_OF_EFI_FILE_INFO);
  std::memcpy(change.data() + SIZE_OF_EFI_FILE_INFO, newName.data(), newName.size() * 2);
  EXPECT_EQ(f->SetInfo(f, &type, change.size(), change.data()), EFI_SUCCESS);
  f->Close(f);
  EXPECT_FALSE(std::filesystem::exists(dir.File("Profile.dat")));
  EXPECT_EQ(fwtest::ReadFile(dir.File("Saved.dat")), "da");
  struct stat st;
  ASSERT_EQ(stat(dir.File("Saved.dat").c_str(), &st), 0);
  // The read-only attribute shows on the host as a missing owner write permission.
  EXPECT_FALSE(st.st_mode & S_IWUSR);
  // The time has no zone and is taken as UTC: 18325 days * 86400 + 18367 seconds = 1583298367.
  EXPECT_EQ(st.st_mtime, 1583298367);  // 2020-03-04 05:06:07
  ASSERT_EQ(Open(root, u"saved.dat", R, 0, &f), EFI_SUCCESS);
  EXPECT_EQ(FileInfo(f).Attribute, EFI_FILE_READ_ONLY | EFI_FILE_ARCHIVE);
  EXPECT_EQ(FileInfo(f).ModificationTime.Year, 2020);
  f->Close(f);
  // A name taken already, a directory bit changed, a name not terminated.
  EFI_FILE_PROTOCOL* d = nullptr;
  ASSERT_EQ(Open(root, u"Photos", RWC, EFI_FILE_DIRECTORY, &d), EFI_SUCCESS);
  bytes = Info(d, EFI_FILE_INFO_ID);
  std::memcpy(&info, bytes.data(), SIZE_OF_EFI_FILE_INFO);
  info.Attribute &= ~EFI_FILE_DIRECTORY;
  std::memcpy(bytes.data(), &info, SIZE_OF_EFI_FILE_INFO);
  EXPECT_EQ(d->SetInfo(d, &type, bytes.size(), bytes.data()), EFI_ACCESS_DENIED);
  bytes = Info(d, EFI_FILE_INFO_ID);
  // Differs from the existing Readme.TXT only in case, which is enough for the name to count as
  // taken.
  std::u16string taken = u"readme.txt";
  std::vector<uint8_t> rename(SIZE_OF_EFI_FILE_INFO + (taken.size() + 1) * 2, 0);
  std::memcpy(rename.data(), bytes.data(), SIZE_OF_EFI_FILE_INFO);
  std::memcpy(rename.data() + SIZE_OF_EFI_FILE_INFO, taken.data(), taken.size() * 2);
  // The record's Size must cover the longer name, so it is patched through a copy of the fixed
  // part.
  EFI_FILE_INFO renamed;
  std::memcpy(&renamed, rename.data(), SIZE_OF_EFI_FILE_INFO);
  renamed.Size = rename.size();
  std::memcpy(rename.data(), &renamed, SIZE_OF_EFI_FILE_INFO);
  EXPECT_EQ(d->SetInfo(d, &type, rename.size(), rename.data()), EFI_ACCESS_DENIED);
  // The two bytes left off are the name's terminator, and the buffer is now also shorter than the
  // record's Size says.
  EXPECT_EQ(d->SetInfo(d, &type, rename.size() - 2, rename.data()), EFI_BAD_BUFFER_SIZE);
  d->Close(d);
}

// Space is counted in whole clusters of 4096 bytes, the size used when the config sets none.
TEST_F(VolumeTest, TheVolumeReportsItsLabelSizeAndFreeSpace) {
  auto bytes = Info(root, EFI_FILE_SYSTEM_INFO_ID);
  EFI_FILE_SYSTEM_INFO info;
  std::memcpy(&info, bytes.data(), SIZE_OF_EFI_FILE_SYSTEM_INFO);
  EXPECT_EQ(info.Size, bytes.size());
  EXPECT_FALSE(info.ReadOnly);
  EXPECT_EQ(info.VolumeSize, 1u << 20);
  EXPECT_EQ(info.BlockSize, 4096u);
  // Two folders and two files, a cluster each.
  EXPECT_EQ(info.FreeSpace, (1u << 20) - 4 * 4096u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bytes.data() + SIZE_OF_EFI_FILE_SYSTEM_INFO)), u"SANDISK");
  // A new label, by the label record; FAT labels are at most 11 characters.
  EFI_GUID label = EFI_FILE_SYSTEM_VOLUME_LABEL_ID;
  std::u16string text = u"PROFILES";
  EXPECT_EQ(root->SetInfo(root, &label, (text.size() + 1) * 2, text.data()), EFI_SUCCESS);
  auto got = Info(root, label);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(got.data())), u"PROFILES");
  // Twelve characters, one more than fits.
  std::u16string longer = u"A LONG LABEL";
  EXPECT_EQ(root->SetInfo(root, &label, (longer.size() + 1) * 2, longer.data()), EFI_INVALID_PARAMETER);
  EFI_GUID unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  UINTN n = 0;
  // An unknown type is refused as such, even though the zero size would otherwise give
  // EFI_BUFFER_TOO_SMALL.
  EXPECT_EQ(root->GetInfo(root, &unknown, &n, nullptr), EFI_UNSUPPORTED);
  // A write that does not fit.
  EFI_FILE_PROTOCOL* f = nullptr;
  ASSERT_EQ(Open(root, u"big.bin", RWC, 0, &f), EFI_SUCCESS);
  // One byte more than the 1032192 free. The file just created is still empty and takes no
  // cluster, or the second write would not fit either.
  std::vector<uint8_t> big((1 << 20) - 4 * 4096 + 1);
  n = big.size();
  EXPECT_EQ(f->Write(f, &n, big.data()), EFI_VOLUME_FULL);
  // A write that does not fit stores nothing rather than as much as there is room for.
  EXPECT_EQ(n, 0u);
  // Exactly the free space, 252 clusters.
  n = big.size() - 1;
  EXPECT_EQ(f->Write(f, &n, big.data()), EFI_SUCCESS);
  f->Close(f);
}

// Mounts the fixture's folder a second time, now read-only, so the files made in SetUp are there
// to be read and refused.
TEST_F(VolumeTest, AReadOnlyVolumeRefusesEveryChange) {
  root->Close(root);
  // Cleared so that TearDown does not close the same handle twice if Mount fails before it opens
  // the new root.
  root = nullptr;
  VolumeConfig c;
  c.readOnly = true;
  c.label = u"UBUNTU";
  c.clusterSize = 2048;
  Mount(c);
  EXPECT_EQ(Status(u"readme.txt", R), EFI_SUCCESS);
  EXPECT_EQ(Status(u"readme.txt", RW), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Status(u"new.txt", RWC), EFI_WRITE_PROTECTED);
  auto bytes = Info(root, EFI_FILE_SYSTEM_INFO_ID);
  // The flag follows the 64-bit Size field, which puts it at byte 8.
  EXPECT_TRUE(bytes[8]);  // ReadOnly
  EFI_GUID label = EFI_FILE_SYSTEM_VOLUME_LABEL_ID;
  std::u16string text = u"X";
  // Four bytes are one character and its terminator, a valid label, so the refusal comes from the
  // volume and not from the data.
  EXPECT_EQ(root->SetInfo(root, &label, 4, text.data()), EFI_WRITE_PROTECTED);
  EFI_FILE_PROTOCOL* f = nullptr;
  ASSERT_EQ(Open(root, u"readme.txt", R, 0, &f), EFI_SUCCESS);
  EXPECT_EQ(f->Delete(f), EFI_WARN_DELETE_FAILURE);
  EXPECT_TRUE(std::filesystem::exists(dir.File("Readme.TXT")));
}

// Symbolic links that lead out of the folder, one to a folder and one to a file, are neither
// opened nor listed.
TEST_F(VolumeTest, NothingOutsideTheFolderIsReachable) {
  fwtest::TempDir outside;
  Put(outside.File("secret.txt"), "secret");
  ASSERT_EQ(symlink(outside.path().c_str(), dir.File("link").c_str()), 0);
  ASSERT_EQ(symlink(outside.File("secret.txt").c_str(), dir.File("secret.txt").c_str()), 0);
  EXPECT_EQ(Status(u"link\\secret.txt", R), EFI_NOT_FOUND);
  EXPECT_EQ(Status(u"secret.txt", R), EFI_NOT_FOUND);
  EXPECT_EQ(Status(u"secret.txt", RWC), EFI_DEVICE_ERROR);  // the name is taken on the host
  // The refused create has not emptied or rewritten the file behind the link.
  EXPECT_EQ(fwtest::ReadFile(outside.File("secret.txt")), "secret");
  EXPECT_EQ(List(root), (std::vector<std::u16string>{u"EFI", u"Readme.TXT"}));
}

TEST_F(VolumeTest, TokenCallsCompleteAtOnceAndSignalTheirEvent) {
  EFI_FILE_PROTOCOL* f = nullptr;
  ASSERT_EQ(Open(root, u"readme.txt", R, 0, &f), EFI_SUCCESS);
  EFI_EVENT e;
  // An event without a notify function, so that CheckEvent can poll it below.
  ASSERT_EQ(m.bs()->CreateEvent(0, TPL_CALLBACK, nullptr, nullptr, &e), EFI_SUCCESS);
  char buf[5];
  // The status starts as EFI_NOT_READY, so a success found later must have been written by the
  // call. The size equals the buffer's, 5 of the file's 12 bytes.
  EFI_FILE_IO_TOKEN token{e, EFI_NOT_READY, sizeof buf, buf};
  EXPECT_EQ(f->ReadEx(f, &token), EFI_SUCCESS);
  EXPECT_EQ(token.Status, EFI_SUCCESS);
  EXPECT_EQ(token.BufferSize, 5u);
  EXPECT_EQ(std::string(buf, 5), "hello");
  // CheckEvent succeeds only for a signaled event, so no waiting is needed after ReadEx returns.
  EXPECT_EQ(m.bs()->CheckEvent(e), EFI_SUCCESS);
  EXPECT_EQ(f->ReadEx(f, nullptr), EFI_INVALID_PARAMETER);
  m.bs()->CloseEvent(e);
  f->Close(f);
}

TEST_F(VolumeTest, FilesTheFirmwareChangesCarryTheEmulatedTime) {
  EFI_FILE_PROTOCOL* f = nullptr;
  ASSERT_EQ(Open(root, u"shot.bmp", RWC, 0, &f), EFI_SUCCESS);
  UINTN n = 2;
  EXPECT_EQ(f->Write(f, &n, const_cast<char*>("BM")), EFI_SUCCESS);
  f->Close(f);
  struct stat st;
  ASSERT_EQ(stat(dir.File("shot.bmp").c_str(), &st), 0);
  // The host's own clock would give another time. Both sides are whole seconds, so the emulated
  // clock must not move on between the write and this check.
  EXPECT_EQ(st.st_mtime, emu::EpochFromTime(m->devices().RtcNow()));
}

// The file does not hold a real program: its marker bytes name an image registered with the
// machine, and the loader finds that image through them. LoadImage gets no source buffer
// throughout, so the bytes must come from the volume.
TEST_F(VolumeTest, LoadImageReadsFilesAndTheRemovableMediaBootFile) {
  emu::storage::InstallImageLoader(*m);
  m->images().Register({"usb", "USB installer", emu::ImageKind::OsLoader, nullptr});
  auto marker = emu::MakeImageMarker("usb");
  // Replaces the plain text written in SetUp with the marker; the file's name stays the one used
  // for booting from removable media.
  Put(dir.File("EFI/BOOT/BOOTX64.EFI"), std::string(marker.begin(), marker.end()));
  EFI_HANDLE image = nullptr;
  // A path that ends at the volume loads the boot file with the boot policy only.
  EXPECT_EQ(m.bs()->LoadImage(FALSE, m->images().CoreHandle(), reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(path.data()),
                              nullptr, 0, &image),
            EFI_NOT_FOUND);
  ASSERT_EQ(m.bs()->LoadImage(TRUE, m->images().CoreHandle(), reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(path.data()),
                              nullptr, 0, &image),
            EFI_SUCCESS);
  EFI_LOADED_IMAGE_PROTOCOL* loaded = nullptr;
  ASSERT_EQ(m.bs()->HandleProtocol(image, fw::GuidPtr(kEfiLoadedImageProtocolGuid), reinterpret_cast<void**>(&loaded)),
            EFI_SUCCESS);
  EXPECT_EQ(loaded->DeviceHandle, handle);
  // The loaded image reports the file that was found, although the caller's path named only the
  // volume.
  EXPECT_EQ(emu::DevicePathToText(loaded->FilePath), "\\EFI\\BOOT\\BOOTX64.EFI");
  m.bs()->UnloadImage(image);
  // A file path, in two nodes, names the file itself.
  auto file = emu::DevicePathBuilder()
                  .Append(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(path.data()))
                  .FilePath(u"\\efi\\boot")
                  .FilePath(u"bootx64.efi")
                  .Build();
  // The two nodes are joined into one path with a separator between them, and lower case matches
  // here as it does in Open.
  EXPECT_EQ(m.bs()->LoadImage(FALSE, m->images().CoreHandle(), reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(file.data()),
                              nullptr, 0, &image),
            EFI_SUCCESS);
  m.bs()->UnloadImage(image);
  EXPECT_EQ(emu::storage::FilePathOf(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(file.data())), u"");
  auto missing = emu::DevicePathBuilder()
                     .Append(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(path.data()))
                     .FilePath(u"\\EFI\\none.efi")
                     .Build();
  // Even with the boot policy set, a path that names a file does not fall back to the boot file.
  EXPECT_EQ(m.bs()->LoadImage(TRUE, m->images().CoreHandle(),
                              reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(missing.data()), nullptr, 0, &image),
            EFI_NOT_FOUND);
  // A text file is no image.
  auto text = emu::DevicePathBuilder()
                  .Append(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(path.data()))
                  .FilePath(u"\\readme.txt")
                  .Build();
  // The file is found and read but holds no marker, so the result is EFI_LOAD_ERROR and not
  // EFI_NOT_FOUND.
  EXPECT_EQ(m.bs()->LoadImage(FALSE, m->images().CoreHandle(), reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(text.data()),
                              nullptr, 0, &image),
            EFI_LOAD_ERROR);
}

}  // namespace
