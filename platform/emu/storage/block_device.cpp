/*
 * Presents one emulated medium through two firmware interfaces, block-wise and byte-wise, over a
 * sparse map of written blocks. A call enters a static function, which recovers the device from
 * the interface pointer, checks the request against the media record and hands a byte range to
 * ReadBytes or WriteBytes. A partition stores no data: those two shift the offset and forward to
 * its disk, so the disk must outlive its partitions, and data written through one is visible
 * through the other. Media ids come from one counter shared by the devices.
 */
#include "platform/emu/storage/block_device.h"
#include "uefi/protocols/block_io.h"

#include <algorithm>
#include <cstring>

namespace emu::storage {

namespace {
// A new whole disk and each medium change take the next value, so a caller still using the id from
// before a change gets EFI_MEDIA_CHANGED.
uint32_t gNextMediaId = 1;
}  // namespace

BlockDevice::BlockDevice(Machine& machine, EFI_HANDLE handle, const BlockMedia& media)
    : machine_(machine), handle_(handle) {
  media_.MediaId = gNextMediaId++;
  media_.RemovableMedia = media.removable;
  media_.MediaPresent = media.present;
  media_.LogicalPartition = FALSE;
  media_.ReadOnly = media.readOnly;
  media_.WriteCaching = FALSE;
  media_.BlockSize = media.blockSize;
  media_.IoAlign = 0;
  // LastBlock is an inclusive index: 1000 blocks give 999. The test for zero keeps the subtraction
  // from wrapping to the largest 64-bit value.
  media_.LastBlock = media.blocks ? media.blocks - 1 : 0;
  media_.LowestAlignedLba = 0;
  // For example, 4096-byte physical blocks over 512-byte logical ones give 8. A physical size of
  // 0, or one no larger than the logical size, gives 1.
  media_.LogicalBlocksPerPhysicalBlock =
      media.physicalBlockSize > media.blockSize ? media.physicalBlockSize / media.blockSize : 1;
  media_.OptimalTransferLengthGranularity = 0;
  Install();
}

BlockDevice::BlockDevice(Machine& machine, EFI_HANDLE handle, BlockDevice& disk, uint64_t start, uint64_t blocks)
    : machine_(machine), handle_(handle), disk_(&disk), start_(start) {
  // Block size, read-only state and the current media id are taken over from the disk, then the
  // fields that differ for a partition are overwritten. The copy must come first.
  media_ = disk.media_;
  media_.LogicalPartition = TRUE;
  media_.LastBlock = blocks ? blocks - 1 : 0;
  Install();
}

// The handle database gets pointers to members of this object, so the interfaces must be filled in
// first and the object must stay at its address until the destructor uninstalls them. Both
// constructors end here, once media_ is complete.
void BlockDevice::Install() {
  blockIo_.protocol.Revision = EFI_BLOCK_IO_PROTOCOL_REVISION3;
  blockIo_.protocol.Media = &media_;
  blockIo_.protocol.Reset = Reset;
  blockIo_.protocol.ReadBlocks = ReadBlocks;
  blockIo_.protocol.WriteBlocks = WriteBlocks;
  blockIo_.protocol.FlushBlocks = FlushBlocks;
  blockIo_.owner = this;
  diskIo_.protocol.Revision = EFI_DISK_IO_PROTOCOL_REVISION;
  diskIo_.protocol.ReadDisk = ReadDisk;
  diskIo_.protocol.WriteDisk = WriteDisk;
  diskIo_.owner = this;
  machine_.handles().Install(&handle_, kEfiBlockIoProtocolGuid, &blockIo_.protocol);
  machine_.handles().Install(&handle_, kEfiDiskIoProtocolGuid, &diskIo_.protocol);
}

BlockDevice::~BlockDevice() {
  // The handle may already be gone from the database by now; its interfaces are removed only if it
  // is still known.
  if (machine_.handles().Lookup(handle_)) {
    machine_.handles().Uninstall(handle_, kEfiDiskIoProtocolGuid, &diskIo_.protocol);
    machine_.handles().Uninstall(handle_, kEfiBlockIoProtocolGuid, &blockIo_.protocol);
  }
}

void BlockDevice::SetMediaPresent(bool present) {
  media_.MediaPresent = present;
  media_.MediaId = gNextMediaId++;
}

// Presence is tested before the id, so an empty drive answers EFI_NO_MEDIA even to an outdated id.
// A null buffer is refused even for a size of zero, while a zero size with a buffer passes if lba
// is in range.
EFI_STATUS BlockDevice::Check(UINT32 mediaId, EFI_LBA lba, UINTN size, const VOID* buffer) const {
  if (!buffer) return EFI_INVALID_PARAMETER;
  if (!media_.MediaPresent) return EFI_NO_MEDIA;
  if (mediaId != media_.MediaId) return EFI_MEDIA_CHANGED;
  if (size % media_.BlockSize) return EFI_BAD_BUFFER_SIZE;
  const uint64_t count = size / media_.BlockSize;
  // Comparing with the blocks left, rather than adding lba and count, cannot overflow. With
  // LastBlock 99 and lba 98, at most 2 blocks are accepted.
  if (lba > media_.LastBlock || count > media_.LastBlock - lba + 1) return EFI_INVALID_PARAMETER;
  return EFI_SUCCESS;
}

void BlockDevice::ReadBytes(uint64_t offset, uint8_t* out, size_t size) const {
  if (disk_) return disk_->ReadBytes(offset + start_ * media_.BlockSize, out, size);
  // Clearing the output first lets the loop visit only blocks that have been written; gaps between
  // them stay zero.
  std::memset(out, 0, size);
  const uint32_t bs = media_.BlockSize;
  // With 512-byte blocks, reading 100 bytes at 1000 starts at block 1 and copies its last 24
  // bytes, then takes the first 76 bytes of block 2 to out + 24.
  for (auto it = written_.lower_bound(offset / bs); it != written_.end() && it->first * bs < offset + size; ++it) {
    const uint64_t blockStart = it->first * bs;
    const uint64_t from = std::max(blockStart, offset), to = std::min(blockStart + bs, offset + size);
    std::memcpy(out + (from - offset), it->second.data() + (from - blockStart), size_t(to - from));
  }
}

void BlockDevice::WriteBytes(uint64_t offset, const uint8_t* data, size_t size) {
  if (disk_) return disk_->WriteBytes(offset + start_ * media_.BlockSize, data, size);
  const uint32_t bs = media_.BlockSize;
  for (uint64_t pos = offset; pos < offset + size;) {
    const uint64_t block = pos / bs, blockStart = block * bs;
    auto& contents = written_[block];
    // A block touched for the first time gets its full size in zeros before the copy, so a partial
    // write leaves the rest of it reading as zero.
    if (contents.empty()) contents.assign(bs, 0);
    const uint64_t to = std::min(blockStart + bs, offset + size);
    std::memcpy(contents.data() + (pos - blockStart), data + (pos - offset), size_t(to - pos));
    pos = to;
  }
}

EFI_STATUS EFIAPI BlockDevice::Reset(EFI_BLOCK_IO_PROTOCOL* This, BOOLEAN extended) {
  (void)extended;
  return This ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI BlockDevice::ReadBlocks(EFI_BLOCK_IO_PROTOCOL* This, UINT32 mediaId, EFI_LBA lba, UINTN size,
                                          VOID* buffer) {
  if (!This) return EFI_INVALID_PARAMETER;
  // The cast works because protocol is the first member of BlockIoInterface, so both have the same
  // address. It must stay first; the same holds for DiskIoInterface.
  BlockDevice* d = reinterpret_cast<BlockIoInterface*>(This)->owner;
  EFI_STATUS s = d->Check(mediaId, lba, size, buffer);
  if (EFI_ERROR(s)) return s;
  d->ReadBytes(lba * d->media_.BlockSize, static_cast<uint8_t*>(buffer), size);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BlockDevice::WriteBlocks(EFI_BLOCK_IO_PROTOCOL* This, UINT32 mediaId, EFI_LBA lba, UINTN size,
                                           VOID* buffer) {
  if (!This) return EFI_INVALID_PARAMETER;
  BlockDevice* d = reinterpret_cast<BlockIoInterface*>(This)->owner;
  EFI_STATUS s = d->Check(mediaId, lba, size, buffer);
  if (EFI_ERROR(s)) return s;
  // Write protection is tested after Check, so a malformed request to a read-only disk reports its
  // own error first.
  if (d->media_.ReadOnly) return EFI_WRITE_PROTECTED;
  d->WriteBytes(lba * d->media_.BlockSize, static_cast<const uint8_t*>(buffer), size);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BlockDevice::FlushBlocks(EFI_BLOCK_IO_PROTOCOL* This) {
  if (!This) return EFI_INVALID_PARAMETER;
  BlockDevice* d = reinterpret_cast<BlockIoInterface*>(This)->owner;
  return d->media_.MediaPresent ? EFI_SUCCESS : EFI_NO_MEDIA;
}

EFI_STATUS EFIAPI BlockDevice::ReadDisk(EFI_DISK_IO_PROTOCOL* This, UINT32 mediaId, UINT64 offset, UINTN size,
                                        VOID* buffer) {
  if (!This || (!buffer && size)) return EFI_INVALID_PARAMETER;
  BlockDevice* d = reinterpret_cast<DiskIoInterface*>(This)->owner;
  if (!d->media_.MediaPresent) return EFI_NO_MEDIA;
  if (mediaId != d->media_.MediaId) return EFI_MEDIA_CHANGED;
  const uint64_t total = (d->media_.LastBlock + 1) * d->media_.BlockSize;
  // Subtracting from total avoids overflow in offset + size. A zero-length read exactly at the end
  // succeeds, and it may pass a null buffer. Neither offset nor size has to be a multiple of the
  // block size.
  if (offset > total || size > total - offset) return EFI_INVALID_PARAMETER;
  if (size) d->ReadBytes(offset, static_cast<uint8_t*>(buffer), size);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BlockDevice::WriteDisk(EFI_DISK_IO_PROTOCOL* This, UINT32 mediaId, UINT64 offset, UINTN size,
                                         VOID* buffer) {
  if (!This || (!buffer && size)) return EFI_INVALID_PARAMETER;
  BlockDevice* d = reinterpret_cast<DiskIoInterface*>(This)->owner;
  if (!d->media_.MediaPresent) return EFI_NO_MEDIA;
  if (mediaId != d->media_.MediaId) return EFI_MEDIA_CHANGED;
  // Here write protection comes before the range test, so an out-of-range write to a read-only
  // medium answers EFI_WRITE_PROTECTED.
  if (d->media_.ReadOnly) return EFI_WRITE_PROTECTED;
  const uint64_t total = (d->media_.LastBlock + 1) * d->media_.BlockSize;
  if (offset > total || size > total - offset) return EFI_INVALID_PARAMETER;
  if (size) d->WriteBytes(offset, static_cast<const uint8_t*>(buffer), size);
  return EFI_SUCCESS;
}

}  // namespace emu::storage
