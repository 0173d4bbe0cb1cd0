// tarndownload end to end against nginx in the test network, as the
// online update calls it: the index is read, the newer release is
// downloaded with the progress meter running, unpacked, checked and copied
// to the board's USB stick; then what a lying server can send.
#include "update/net/download.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/pool.h"
#include "base/services.h"
#include "client_fixture.h"
#include "deflate_support.h"
#include "platform/emu/board/parts.h"
#include "platform/emu/device_path_text.h"
#include "platform/emu/storage/host_volume.h"
#include "support/firmware_like.h"
#include "update/net/download_meter.h"
#include "update/net/net_internal.h"
#include "update/net/update_index.h"
#include "update/net/usb_copy.h"

namespace fwtest {
namespace {

// The request path has a leading slash; the server's file table takes it without one, hence
// kIndexPath + 1 below.
const char kIndexPath[] = "/pub/TARN/mb/idx/Z2/K310P-OSPREY.idx";

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Three versions, of which only 2005 and 2007 count. They are listed oldest first, so finding 2007
// in entry 0 shows that the reader orders them.
std::string Index(const std::string& newPath) {
  return "<version> 2005\r\n<release-date> 01/02/2019\r\n<path> /pub/TARN/bios/K310P2005.zip\r\n"
         "<version> 9999\r\n<release-date> 01/01/2030\r\n"  // no path: not a release
         "<version> 2007\r\n<release-date> 13/11/2019\r\n<path> " +
         newPath + "\r\n";
}

class Download : public NetClientTest {
 protected:
  // The machine with the board's disks, the USB stick over `usb`.
  void Boot() {
    // The servers must be running before this, since the lease and the name lookup happen here. A
    // failed ASSERT in a helper only leaves that helper, so HasFatalFailure is checked after each
    // one.
    Attach(lab->CaFile());
    if (HasFatalFailure()) return;
    std::filesystem::create_directories(usb.File("EFI/BOOT"));
    // A file already on the stick, by which the tests see that no download overwrites it.
    std::ofstream(usb.File("EFI/BOOT/BOOTX64.EFI")) << "the stick's loader";
    emu::board::SeedDiskFolders(disks.path());
    emu::board::AttachDisks(**m, disks.path(), usb.path());
    LinkInfo link;
    LinkUp(&link);
    if (HasFatalFailure()) return;
    ASSERT_EQ(net::gHttpInterface->HTTPInit(net::gHttpInterface, &http, link.StationAddress, link.SubnetMask),
              EFI_SUCCESS);
    ASSERT_EQ(net::gHttpInterface->HTTPConnect(net::gHttpInterface, net->NicHandle(), &link, http), EFI_SUCCESS);
    // Download_File is given no HTTPptr, so the connection is set as the Instance of both
    // interfaces before any Get.
    net::gHttpInterface->Instance = net::gDownloadInterface->Instance = http;
  }
  EFI_STATUS Get(const std::string& path, bool unzip, bool copy, VOID** rom, UINTN* size) {
    // The interface takes a modifiable string, so it gets a copy that lives through the call.
    std::string p = path;
    return net::gDownloadInterface->Download_File(net::gDownloadInterface, host, p.data(), unzip, copy, rom, size);
  }
  std::u16string BackupName() { return net::gDownloadInterface->gStg2BackupFileNames1[0].FileName; }
  // Lists the top level only, so an untouched stick gives just "EFI". Sorted because directory
  // iteration has no fixed order.
  std::vector<std::string> StickFiles() {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(usb.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // 16 characters and the terminator.
  char host[17] = "update.tarn.test";
  TempDir disks, usb;
  HTTPptr* http = nullptr;
};

// Every percentage is kept, to check their order, but only the latest counters.
struct Painted {
  std::vector<UINTN> percents;
  UINT64 total = 0, received = 0;
};
void Paint(VOID* context, UINTN percent, UINT64 received, UINT64 total) {
  auto* p = static_cast<Painted*>(context);
  p->percents.push_back(percent);
  p->received = received;
  p->total = total;
}

TEST_F(Download, NewerReleaseToTheUsbStick) {
  const Bytes image = FirmwareLikeImage(2u << 20);
  const Bytes zip = MakeZip(Deflated(image, "K310P2007.CAP"));
  ASSERT_TRUE(lab->StartDnsmasq());
  // 1 MiB/s: the download takes about a second, long enough for the meter.
  ASSERT_TRUE(lab->StartNginx(
      {{kIndexPath + 1, Index("/pub/TARN/bios/K310P2007.zip")}, {"pub/TARN/bios/K310P2007.zip", Text(zip)}}, 1 << 20));
  Boot();
  if (HasFatalFailure()) return;

  // The index: entry 0 is the newest complete release, with its own file.
  char indexPath[sizeof kIndexPath];
  // HttpsGet takes a modifiable path; sizeof copies the terminator too.
  memcpy(indexPath, kIndexPath, sizeof kIndexPath);
  ASSERT_EQ(net::gHttpInterface->HttpsGet(net::gHttpInterface, http, host, indexPath), EFI_SUCCESS);
  // 2005 and 2007; the 9999 entry has no path and is dropped, or it would be taken as the newest.
  ASSERT_EQ(http->IndexCount, 2);
  const IdxRecord& newest = http->IdexDataptr[0];
  EXPECT_GT(newest.Version, net::kRunningFirmwareVersion);
  EXPECT_EQ(newest.Version, 2007u);
  // ROMPath holds the folder without its closing slash and Name the file, so the request path is
  // joined from both.
  std::u16string path = std::u16string(newest.ROMPath) + u"/" + newest.Name;
  EXPECT_EQ(path, u"/pub/TARN/bios/K310P2007.zip");

  // The user picks the stick; the meter runs while the GET blocks.
  EFI_HANDLE* drives = nullptr;
  UINTN count = 0;
  ASSERT_EQ(net::LocateUsbDrives(&drives, &count), EFI_SUCCESS);
  ASSERT_EQ(count, 1u) << "the stick, and neither the SSDs nor the DVD";
  net::SelectDownloadDrive(drives[0]);
  // The caller frees the handle array; the handle picked from it stays valid.
  fw::gBootServices->FreePool(drives);
  Painted painted;
  // Started before Get, which returns only when the download is over.
  ASSERT_EQ(net::StartDownloadMeter(Paint, &painted), EFI_SUCCESS);
  VOID* rom = nullptr;
  UINTN romSize = 0;
  EXPECT_EQ(Get(std::string(path.begin(), path.end()), true, true, &rom, &romSize), EFI_SUCCESS);
  net::StopDownloadMeter();

  ASSERT_EQ(romSize, image.size());
  EXPECT_EQ(memcmp(rom, image.data(), image.size()), 0);
  // zipRomSize is the archive's size as downloaded, romSize that of the unpacked image.
  EXPECT_EQ(http->zipRomSize, zip.size());
  UINT64 total = 0, received = 0;
  // The counters can still be read after the download and then both equal the archive's size.
  net::gDownloadInterface->DownloadFileProgress(net::gDownloadInterface, &total, &received);
  EXPECT_EQ(total, zip.size());
  EXPECT_EQ(received, zip.size());
  // Several paints in rising order, the first below 100, show that the meter ran during the
  // transfer and not just once at its end.
  ASSERT_GE(painted.percents.size(), 3u) << "the meter drew while the download ran";
  EXPECT_TRUE(std::is_sorted(painted.percents.begin(), painted.percents.end()));
  EXPECT_LT(painted.percents.front(), 100u);
  EXPECT_EQ(painted.total, zip.size());

  // The name comes from the archive's entry (.CAP), not from the requested path (.zip).
  EXPECT_EQ(BackupName(), u"K310P2007.CAP");
  EXPECT_EQ(std::u16string(http->outFileName), u"K310P2007.CAP");
  EXPECT_EQ(ReadFile(usb.File("K310P2007.CAP")), Text(image));
  EXPECT_EQ(ReadFile(usb.File("EFI/BOOT/BOOTX64.EFI")), "the stick's loader");
}

TEST_F(Download, WhatALyingServerSends) {
  const Bytes image = FirmwareLikeImage(200000, 9);
  ZipSpec badCrc = Deflated(image);
  // One bit of the stored CRC is flipped while the data still inflates well, so only the checksum
  // comparison can catch it.
  badCrc.crc ^= 0x10;
  ZipSpec bomb = Deflated(Bytes(16u << 20, 0));
  // The data inflates to 16 MiB while the header promises 1 MiB.
  bomb.size = 1u << 20;
  ZipSpec stored = Deflated(image, "stored.bin");
  // Size and CRC describe the uncompressed content, so they still hold once the raw image replaces
  // the deflated data.
  stored.method = 0;
  stored.data = image;
  ZipSpec escaping = Deflated(image, "../../EFI/BOOT/BOOTX64.EFI");
  ASSERT_TRUE(lab->StartDnsmasq());
  ASSERT_TRUE(lab->StartNginx({{"crc.zip", Text(MakeZip(badCrc))},
                               {"bomb.zip", Text(MakeZip(bomb))},
                               {"stored.zip", Text(MakeZip(stored))},
                               {"escape.zip", Text(MakeZip(escaping))},
                               {"notzip.zip", "<html>not an archive</html>"}}));
  Boot();
  if (HasFatalFailure()) return;
  EFI_HANDLE* drives = nullptr;
  UINTN count = 0;
  ASSERT_EQ(net::LocateUsbDrives(&drives, &count), EFI_SUCCESS);
  ASSERT_EQ(count, 1u);
  EFI_HANDLE stick = drives[0];
  fw::gBootServices->FreePool(drives);

  // Values no successful call would leave, so a write to either one shows.
  VOID* rom = reinterpret_cast<VOID*>(1);
  UINTN romSize = 7;
  // Before a drive is picked nothing is copied; the download still works.
  EXPECT_EQ(Get("/stored.zip", true, true, &rom, &romSize), EFI_SUCCESS) << "a stored entry is copied out";
  ASSERT_EQ(romSize, image.size());
  EXPECT_EQ(memcmp(rom, image.data(), image.size()), 0);
  EXPECT_EQ(StickFiles(), std::vector<std::string>{"EFI"});

  // From here a copy is possible, so a stick that stays unchanged proves that the failure itself
  // stopped it.
  net::SelectDownloadDrive(stick);
  struct Row {
    const char* path;
    EFI_STATUS expected;
    bool unpacked;  // the GET worked: *Rom is written
  };
  // The first three requests fetch a file that fails to unpack, which clears rom and romSize. A
  // missing file, or a path with a space or a line break, fails earlier and leaves rom at 1.
  for (const Row& r :
       {Row{"/crc.zip", EFI_CRC_ERROR, true}, Row{"/bomb.zip", EFI_VOLUME_CORRUPTED, true},
        Row{"/notzip.zip", EFI_VOLUME_CORRUPTED, true}, Row{"/none.zip", EFI_NOT_FOUND, false},
        Row{"/a b.zip", EFI_INVALID_PARAMETER, false}, Row{"/x.zip\r\nHost: evil", EFI_INVALID_PARAMETER, false}}) {
    SCOPED_TRACE(r.path);
    rom = reinterpret_cast<VOID*>(1);
    EXPECT_EQ(Get(r.path, true, true, &rom, &romSize), r.expected);
    if (r.unpacked) {
      EXPECT_EQ(rom, nullptr) << "no image after a failure";
      EXPECT_EQ(romSize, 0u);
    } else {
      EXPECT_EQ(rom, reinterpret_cast<VOID*>(1));
    }
  }
  EXPECT_EQ(StickFiles(), std::vector<std::string>{"EFI"}) << "nothing copied after a failure";

  // The entry's name from the server picks no folder.
  EXPECT_EQ(Get("/escape.zip", true, true, &rom, &romSize), EFI_SUCCESS);
  // Only the part after the last slash is kept, so the file lands in the stick's root and the
  // loader under EFI/BOOT keeps its content.
  EXPECT_EQ(BackupName(), u"BOOTX64.EFI");
  EXPECT_EQ(ReadFile(usb.File("BOOTX64.EFI")), Text(image));
  EXPECT_EQ(ReadFile(usb.File("EFI/BOOT/BOOTX64.EFI")), "the stick's loader");

  // Again: the copy on the stick stays, the new one gets a name of its own.
  EXPECT_EQ(Get("/escape.zip", true, true, &rom, &romSize), EFI_SUCCESS);
  EXPECT_EQ(BackupName(), u"BOOTX64~1.EFI");
  EXPECT_EQ(ReadFile(usb.File("BOOTX64~1.EFI")), Text(image));

  // Without unpacking, the archive is saved as what it is.
  EXPECT_EQ(Get("/stored.zip", false, true, nullptr, nullptr), EFI_SUCCESS);
  // With unzip off the entry's name is not used, so the file gets this fixed name; no image is
  // returned and both result pointers may be null.
  EXPECT_EQ(BackupName(), u"Download.zip");
  EXPECT_EQ(ReadFile(usb.File("Download.zip")), Text(MakeZip(stored)));
}

// UnzipRom and CopyFileToUSB on an archive already downloaded.
class Unpacked : public MachineTest {
 protected:
  void SetUp() override {
    // The picked drive is kept outside the fixture, so each test starts by clearing it.
    net::SelectDownloadDrive(nullptr);
    // zipRom borrows the fixture's vector. TearDown therefore frees only Rom, the buffer UnzipRom
    // allocates, and does so before the base class's teardown.
    http.zipRom = zip.data();
    http.zipRomSize = zip.size();
  }
  void TearDown() override {
    fw::PoolFree(http.Rom);
    MachineTest::TearDown();
  }
  EFI_HANDLE Stick(const std::string& folder, uint8_t port) {
    // The handle is given a pointer into this path, so the bytes must outlive the call. Growing
    // the outer vector moves the inner ones without moving their bytes. The port tells two sticks
    // apart.
    paths.push_back(emu::DevicePathBuilder().AcpiPnp(0x0A03, 0).Pci(0x14, 0).Usb(port, 0).Build());
    std::filesystem::create_directories(folder);
    EFI_HANDLE h = nullptr;
    m->handles().Install(&h, kEfiDevicePathProtocolGuid, paths.back().data());
    emu::storage::VolumeConfig c;
    c.folder = folder;
    m->Add<emu::storage::HostVolume>(*m, h, c);
    return h;
  }
  // Declared before zip, whose initializer reads it.
  const Bytes content = FirmwareLikeImage(5000, 4);
  Bytes zip = MakeZip(Deflated(content, "K310P-OSPREY2007.CAP"));
  HTTPptr http{};
  CHAR16 backup[net::kUsbFileNameSize] = u"\\Download.zip";
  std::vector<std::vector<uint8_t>> paths;
  TempDir dir;
};

TEST_F(Unpacked, NamesTheEntryWholeAndTheFileIn15Characters) {
  ASSERT_EQ(net::UnzipRom(&http, backup), EFI_SUCCESS);
  ASSERT_EQ(http.RomSize, content.size());
  EXPECT_EQ(memcmp(http.Rom, content.data(), content.size()), 0);
  EXPECT_EQ(std::u16string(http.outFileName), u"K310P-OSPREY2007.CAP");
  // The entry's 20 characters are cut to the first 15, which loses the last digit and the
  // extension; outFileName keeps all 20.
  EXPECT_EQ(std::u16string(backup), u"K310P-OSPREY200");
}

TEST_F(Unpacked, OnlyThePickedDriveGetsTheCopy) {
  EFI_HANDLE first = Stick(dir.File("a"), 1);
  Stick(dir.File("b"), 2);
  ASSERT_EQ(net::UnzipRom(&http, backup), EFI_SUCCESS);
  // Asked directly, the copy reports the missing drive, whereas Download_File succeeds without
  // one.
  EXPECT_EQ(net::CopyFileToUSB(&http, TRUE, backup), EFI_NOT_READY) << "no drive picked: no copy";
  net::SelectDownloadDrive(first);
  EXPECT_EQ(net::CopyFileToUSB(&http, TRUE, backup), EFI_SUCCESS);
  EXPECT_EQ(ReadFile(dir.File("a/K310P-OSPREY200")), Text(content));
  // The second stick is attached as well and must stay empty, so the copy follows the picked
  // handle and not whichever drive is found.
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("b")));
}

}  // namespace
}  // namespace fwtest
