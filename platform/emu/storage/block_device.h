// Disks and partitions of the emulated board as Block I/O and Disk I/O:
// a whole disk, or a logical partition that is a window onto its disk.
// Blocks hold zeros until written; what is written lives as long as the
// machine. Reads and writes check the media id, the medium's presence,
// the block range and the buffer size as the protocol requires.
#pragma once

#include <map>
#include <vector>

#include "platform/emu/machine.h"
#include "uefi/protocols/block_io.h"

namespace emu::storage {

struct BlockMedia {
  uint32_t blockSize = 512;
  uint64_t blocks = 0;
  bool removable = false;
  bool readOnly = false;
  bool present = true;
  uint32_t physicalBlockSize = 0;  // 0: the same as blockSize
};

class BlockDevice : public Component {
 public:
  // A whole disk on `handle`, which carries its device path.
  BlockDevice(Machine& machine, EFI_HANDLE handle, const BlockMedia& media);
  // A partition of `disk`: `blocks` blocks from `start`.
  BlockDevice(Machine& machine, EFI_HANDLE handle, BlockDevice& disk, uint64_t start, uint64_t blocks);
  ~BlockDevice() override;

  EFI_HANDLE Handle() const { return handle_; }
  EFI_BLOCK_IO_PROTOCOL* BlockIo() { return &blockIo_.protocol; }
  EFI_DISK_IO_PROTOCOL* DiskIo() { return &diskIo_.protocol; }
  const EFI_BLOCK_IO_MEDIA& Media() const { return media_; }
  // Takes the medium out or puts one in (a new media id).
  void SetMediaPresent(bool present);

 private:
  struct BlockIoInterface {
    EFI_BLOCK_IO_PROTOCOL protocol;
    BlockDevice* owner;
  };
  struct DiskIoInterface {
    EFI_DISK_IO_PROTOCOL protocol;
    BlockDevice* owner;
  };

  void Install();
  EFI_STATUS Check(UINT32 mediaId, EFI_LBA lba, UINTN size, const VOID* buffer) const;
  void ReadBytes(uint64_t offset, uint8_t* out, size_t size) const;
  void WriteBytes(uint64_t offset, const uint8_t* data, size_t size);

  static EFI_STATUS EFIAPI Reset(EFI_BLOCK_IO_PROTOCOL* This, BOOLEAN extended);
  static EFI_STATUS EFIAPI ReadBlocks(EFI_BLOCK_IO_PROTOCOL* This, UINT32 mediaId, EFI_LBA lba, UINTN size,
                                      VOID* buffer);
  static EFI_STATUS EFIAPI WriteBlocks(EFI_BLOCK_IO_PROTOCOL* This, UINT32 mediaId, EFI_LBA lba, UINTN size,
                                       VOID* buffer);
  static EFI_STATUS EFIAPI FlushBlocks(EFI_BLOCK_IO_PROTOCOL* This);
  static EFI_STATUS EFIAPI ReadDisk(EFI_DISK_IO_PROTOCOL* This, UINT32 mediaId, UINT64 offset, UINTN size,
                                    VOID* buffer);
  static EFI_STATUS EFIAPI WriteDisk(EFI_DISK_IO_PROTOCOL* This, UINT32 mediaId, UINT64 offset, UINTN size,
                                     VOID* buffer);

  Machine& machine_;
  EFI_HANDLE handle_;
  EFI_BLOCK_IO_MEDIA media_{};
  BlockIoInterface blockIo_{};
  DiskIoInterface diskIo_{};
  BlockDevice* disk_ = nullptr;                       // the whole disk, for a partition
  uint64_t start_ = 0;                                // first block on the disk, for a partition
  std::map<uint64_t, std::vector<uint8_t>> written_;  // whole disks: block -> contents
};

}  // namespace emu::storage
