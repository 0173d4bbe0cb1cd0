// Block I/O, Disk I/O and Disk Info of the emulated disks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/emu/storage/block_device.h"
#include "platform/emu/storage/disk_info.h"
#include "support/test_machine.h"

namespace {

using emu::storage::BlockDevice;
using emu::storage::BlockMedia;
using emu::storage::DiskBus;
using emu::storage::DiskIdentity;

// Puts a 1000-block disk and a 50-block partition starting at its block 100 on an emulated
// machine, then drives them through their UEFI protocols. The partition shares the disk's storage,
// so a write through one is visible through the other at a shifted block number. The later tests
// build their own machine and check a read-only medium and the identity data that a DiskIdentity
// turns into for its bus. Devices are attached to a handle that must exist first, which is why a
// dummy protocol is installed before Add.
class BlockTest : public fwtest::MachineTest {
 protected:
  void SetUp() override {
    BlockMedia media;
    media.blocks = 1000;
    disk = m->Add<BlockDevice>(*m, NewHandle(), media);
    part = m->Add<BlockDevice>(*m, NewHandle(), *disk, 100, 50);
  }
  EFI_HANDLE NewHandle() {
    // Static, because the handle database keeps this address as the interface after the function
    // has returned.
    static int tag;
    EFI_HANDLE h = nullptr;
    EFI_GUID g = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    // Installing on a null handle creates a new one, so each call gives a distinct handle.
    m->handles().Install(&h, g, &tag);
    return h;
  }
  BlockDevice* disk = nullptr;
  BlockDevice* part = nullptr;
};

TEST_F(BlockTest, APartitionIsAWindowOntoItsDisk) {
  EFI_BLOCK_IO_PROTOCOL* p = part->BlockIo();
  EFI_BLOCK_IO_PROTOCOL* d = disk->BlockIo();
  EXPECT_TRUE(p->Media->LogicalPartition);
  EXPECT_FALSE(d->Media->LogicalPartition);
  EXPECT_EQ(p->Media->LastBlock, 49u);
  EXPECT_EQ(d->Media->LastBlock, 999u);
  EXPECT_EQ(p->Revision, EFI_BLOCK_IO_PROTOCOL_REVISION3);
  std::vector<uint8_t> block(512, 0xA5);
  // Block 2 of the partition is block 100 + 2 = 102 of the disk.
  ASSERT_EQ(p->WriteBlocks(p, p->Media->MediaId, 2, block.size(), block.data()), EFI_SUCCESS);
  // Two blocks, so one read covers disk block 101 and block 102 behind it.
  std::vector<uint8_t> back(1024, 0);
  ASSERT_EQ(d->ReadBlocks(d, d->Media->MediaId, 101, back.size(), back.data()), EFI_SUCCESS);
  EXPECT_EQ(back[0], 0);       // block 101 was never written
  EXPECT_EQ(back[512], 0xA5);  // block 102 is the partition's block 2
  // Disk I/O reads bytes across blocks.
  uint8_t bytes[4];
  EFI_DISK_IO_PROTOCOL* io = disk->DiskIo();
  // Byte 52222 is two bytes before block 102: two zeros come from block 101 and two 0xA5 from
  // block 102.
  ASSERT_EQ(io->ReadDisk(io, d->Media->MediaId, 102 * 512 - 2, 4, bytes), EFI_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0, 0, 0xA5, 0xA5}));
}

TEST_F(BlockTest, RequestsTheProtocolForbidsAreRefused) {
  EFI_BLOCK_IO_PROTOCOL* p = part->BlockIo();
  const UINT32 id = p->Media->MediaId;
  std::vector<uint8_t> buf(1024);
  // Five rows break one rule apiece, while the last shows that block 49 itself can be read. The
  // row "past the end" starts inside the partition but would need block 50 too.
  struct Case {
    const char* what;
    UINT32 media;
    EFI_LBA lba;
    UINTN size;
    void* buffer;
    EFI_STATUS expected;
  } cases[] = {
      {"another medium", id + 1000, 0, 512, buf.data(), EFI_MEDIA_CHANGED},
      {"part of a block", id, 0, 100, buf.data(), EFI_BAD_BUFFER_SIZE},
      {"past the end", id, 49, 1024, buf.data(), EFI_INVALID_PARAMETER},
      {"beyond the last block", id, 50, 512, buf.data(), EFI_INVALID_PARAMETER},
      {"no buffer", id, 0, 512, nullptr, EFI_INVALID_PARAMETER},
      {"the last block", id, 49, 512, buf.data(), EFI_SUCCESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(p->ReadBlocks(p, c.media, c.lba, c.size, c.buffer), c.expected);
  }
  EFI_DISK_IO_PROTOCOL* io = part->DiskIo();
  // Byte 25599 is the partition's last one, so the second byte lies outside and the whole read is
  // refused, although the disk goes on there.
  EXPECT_EQ(io->ReadDisk(io, id, 50 * 512 - 1, 2, buf.data()), EFI_INVALID_PARAMETER);
  // A removed medium, then a new one with a new id.
  disk->SetMediaPresent(false);
  EFI_BLOCK_IO_PROTOCOL* d = disk->BlockIo();
  // The id passed is the current one, so the refusal can come only from the missing medium.
  EXPECT_EQ(d->ReadBlocks(d, d->Media->MediaId, 0, 512, buf.data()), EFI_NO_MEDIA);
  // The id must change when a medium returns: a caller that still uses another id is then told
  // EFI_MEDIA_CHANGED, as in the first row above.
  disk->SetMediaPresent(true);
  EXPECT_NE(d->Media->MediaId, id);
}

TEST(BlockReadOnly, AReadOnlyMediumRefusesWrites) {
  fwtest::TestMachine m;
  BlockMedia media;
  media.blockSize = 2048;
  media.blocks = 10;
  media.readOnly = true;
  media.removable = true;
  EFI_HANDLE h = nullptr;
  int tag;
  EFI_GUID g = {0x87654321, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  m->handles().Install(&h, g, &tag);
  auto* cd = m->Add<BlockDevice>(*m, h, media);
  EFI_BLOCK_IO_PROTOCOL* b = cd->BlockIo();
  std::vector<uint8_t> buf(2048);
  // Size, id and block are valid, which leaves the read-only flag as the reason for the refusal.
  EXPECT_EQ(b->WriteBlocks(b, b->Media->MediaId, 0, buf.size(), buf.data()), EFI_WRITE_PROTECTED);
  EXPECT_EQ(cd->DiskIo()->WriteDisk(cd->DiskIo(), b->Media->MediaId, 0, 1, buf.data()), EFI_WRITE_PROTECTED);
  EXPECT_TRUE(b->Media->RemovableMedia);
  EXPECT_EQ(b->Media->BlockSize, 2048u);
}

std::string AtaString(const std::vector<uint8_t>& d, int word, int words) {
  std::string s;
  // ATA text keeps the first character of a pair in the high byte of a little-endian word, so the
  // odd byte is read first: for "Sa" at word 27, 'S' is d[55] and 'a' is d[54].
  for (int i = 0; i < words; ++i) {
    s += char(d[(word + i) * 2 + 1]);
    s += char(d[(word + i) * 2]);
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  // The fields have a fixed width and are padded with spaces, which are gone by now so that the
  // caller can compare plain text.
  return s;
}

uint16_t Word(const std::vector<uint8_t>& d, int w) { return uint16_t(d[w * 2] | (d[w * 2 + 1] << 8)); }

TEST(DiskInfo, AnAhciDiskAnswersWithItsIdentifyDataAndPort) {
  fwtest::TestMachine m;
  DiskIdentity id{DiskBus::Ahci, "Samsung SSD 860 EVO 500GB", "", "S3Z1NB0K512345X", "RVT03B6Q", 976773168, 3};
  EFI_HANDLE h = nullptr;
  int tag;
  EFI_GUID g = {0x11223344, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  m->handles().Install(&h, g, &tag);
  auto* info = m->Add<emu::storage::DiskInfoDevice>(*m, h, id);
  EFI_DISK_INFO_PROTOCOL* p = info->Protocol();
  EXPECT_EQ(p->Interface, kEfiDiskInfoAhciInterfaceGuid);
  UINT32 size = 0;
  // The first call has no buffer and serves to learn the size, which the service writes back even
  // though it fails.
  EXPECT_EQ(p->Identify(p, nullptr, &size), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 512u);
  std::vector<uint8_t> d(size);
  ASSERT_EQ(p->Identify(p, d.data(), &size), EFI_SUCCESS);
  EXPECT_EQ(AtaString(d, 27, 20), "Samsung SSD 860 EVO 500GB");
  EXPECT_EQ(AtaString(d, 10, 10), "S3Z1NB0K512345X");
  EXPECT_EQ(AtaString(d, 23, 4), "RVT03B6Q");
  EXPECT_FALSE(Word(d, 0) & 0x8000);  // an ATA device
  EXPECT_TRUE(Word(d, 83) & 0x0400);  // 48-bit sectors
  uint64_t sectors = 0;
  // Words 100 to 103 hold the count with the lowest word first, so the loop starts at the top:
  // 0x3A38 from word 101, then 0x6030 from word 100, give 0x3A386030 = 976773168.
  for (int i = 3; i >= 0; --i) sectors = (sectors << 16) | Word(d, 100 + i);
  EXPECT_EQ(sectors, 976773168u);
  // The disk has more sectors than 28 bits can count, so the old field holds its maximum,
  // 268435455.
  EXPECT_EQ(uint32_t(Word(d, 60) | (Word(d, 61) << 16)), 0x0FFFFFFFu);  // 28-bit count saturates
  uint8_t sum = 0;
  // Byte 511 is chosen so that the 512 bytes, with the 0xA5 mark at 510 included, add up to 0
  // modulo 256.
  for (uint8_t b : d) sum = uint8_t(sum + b);
  EXPECT_EQ(d[510], 0xA5);
  EXPECT_EQ(sum, 0);  // the integrity word
  UINT32 channel = 0, device = 0;
  EXPECT_EQ(p->WhichIde(p, &channel, &device), EFI_SUCCESS);
  // The port from the identity is reported as the channel.
  EXPECT_EQ(channel, 3u);
  EXPECT_EQ(device, 0xFFFFu);
  // INQUIRY and sense data are SCSI notions, which an ATA disk does not provide.
  EXPECT_EQ(p->Inquiry(p, nullptr, &size), EFI_NOT_FOUND);
  UINT8 count = 0;
  EXPECT_EQ(p->SenseData(p, nullptr, &size, &count), EFI_NOT_FOUND);
}

TEST(DiskInfo, UsbNvmeAndOpticalDrivesAnswerAsTheirBusesDo) {
  DiskIdentity usb{DiskBus::Usb, "Ultra", "SanDisk", "4C53", "1.00", 30031872, 0, 0xFFFF, true};
  auto inquiry = emu::storage::ScsiInquiryData(usb);
  ASSERT_EQ(inquiry.size(), 36u);
  EXPECT_EQ(inquiry[0], 0x00);
  EXPECT_EQ(inquiry[1], 0x80);  // removable
  EXPECT_EQ(std::string(inquiry.begin() + 8, inquiry.begin() + 16), "SanDisk ");
  // Fixed-width fields without a terminator: 8 characters for the vendor and 16 for the product,
  // filled up with spaces.
  EXPECT_EQ(std::string(inquiry.begin() + 16, inquiry.begin() + 32), "Ultra           ");
  DiskIdentity dvd{DiskBus::AhciOptical, "HL-DT-ST DVDRAM GH24NSD1", "HL-DT-ST", "K8", "LG00", 0, 2, 0xFFFF, true};
  // The low bits of byte 0 give the device type, which is 5 for optical drives and 0 for disks.
  EXPECT_EQ(emu::storage::ScsiInquiryData(dvd)[0], 0x05);
  auto packet = emu::storage::AtaIdentifyData(dvd);
  EXPECT_TRUE(Word(packet, 0) & 0x8000);  // a packet device
  DiskIdentity nvme{DiskBus::Nvme, "WDC WDS250G2B0C-00PXH0", "", "1919", "211070WD", 488397168};
  auto ns = emu::storage::NvmeNamespaceData(nvme);
  ASSERT_EQ(ns.size(), 4096u);
  uint64_t size;
  std::memcpy(&size, ns.data(), 8);
  EXPECT_EQ(size, 488397168u);
  // The block size is stored as a power of two: 2^9 = 512.
  EXPECT_EQ(ns[130], 9);  // 512-byte blocks

  fwtest::TestMachine m;
  EFI_HANDLE h = nullptr;
  int tag;
  EFI_GUID g = {0x55667788, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  m->handles().Install(&h, g, &tag);
  auto* info = m->Add<emu::storage::DiskInfoDevice>(*m, h, nvme);
  EFI_DISK_INFO_PROTOCOL* p = info->Protocol();
  UINT32 channel, device;
  // NVMe has no IDE channel to name, so the question itself is unsupported.
  EXPECT_EQ(p->WhichIde(p, &channel, &device), EFI_UNSUPPORTED);
}

}  // namespace
