// Block I/O and Disk I/O protocols: a disk or partition as numbered blocks,
// and the byte-addressed view over it.
#pragma once

#include "uefi/system_table.h"

// Describes a storage device to its callers through two tables of function pointers, each call
// taking the table itself as its first argument. A caller first reads the media record behind the
// block table to learn the block size, the last block and the current MediaId, then passes that
// MediaId with each read or write so that a request meant for a medium since swapped can be told
// apart. The disk table takes a byte offset instead of a block number: with 512-byte blocks,
// offset 1000 is byte 488 of block 1.
inline constexpr EFI_GUID kEfiBlockIoProtocolGuid = {
    0x964E5B21, 0x6459, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

#define EFI_BLOCK_IO_PROTOCOL_REVISION 0x00010000ULL
#define EFI_BLOCK_IO_PROTOCOL_REVISION2 0x00020001ULL
#define EFI_BLOCK_IO_PROTOCOL_REVISION3 0x0002001FULL

struct EFI_BLOCK_IO_MEDIA {
  UINT32 MediaId;  // changes when the medium changes
  BOOLEAN RemovableMedia;
  BOOLEAN MediaPresent;
  BOOLEAN LogicalPartition;  // a partition, not the whole device
  BOOLEAN ReadOnly;
  BOOLEAN WriteCaching;
  UINT32 BlockSize;
  UINT32 IoAlign;
  // Address of the last block, not a count: 2047 with 512-byte blocks means 2048 blocks, or 1 MiB.
  // Four bytes of padding after IoAlign put it at offset 24.
  EFI_LBA LastBlock;
  // Revision 2
  EFI_LBA LowestAlignedLba;
  UINT32 LogicalBlocksPerPhysicalBlock;
  // Revision 3
  UINT32 OptimalTransferLengthGranularity;
};
static_assert(offsetof(EFI_BLOCK_IO_MEDIA, BlockSize) == 12, "block I/O media layout");
static_assert(offsetof(EFI_BLOCK_IO_MEDIA, LastBlock) == 24, "block I/O media layout");
static_assert(sizeof(EFI_BLOCK_IO_MEDIA) == 48, "block I/O media size");

struct EFI_BLOCK_IO_PROTOCOL;

typedef EFI_STATUS(EFIAPI* EFI_BLOCK_RESET)(EFI_BLOCK_IO_PROTOCOL* This, BOOLEAN ExtendedVerification);
typedef EFI_STATUS(EFIAPI* EFI_BLOCK_READ)(EFI_BLOCK_IO_PROTOCOL* This, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize,
                                           VOID* Buffer);
typedef EFI_STATUS(EFIAPI* EFI_BLOCK_WRITE)(EFI_BLOCK_IO_PROTOCOL* This, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize,
                                            VOID* Buffer);
typedef EFI_STATUS(EFIAPI* EFI_BLOCK_FLUSH)(EFI_BLOCK_IO_PROTOCOL* This);

struct EFI_BLOCK_IO_PROTOCOL {
  UINT64 Revision;
  // Check Revision before reading the later fields of this record.
  EFI_BLOCK_IO_MEDIA* Media;
  EFI_BLOCK_RESET Reset;
  EFI_BLOCK_READ ReadBlocks;
  EFI_BLOCK_WRITE WriteBlocks;
  EFI_BLOCK_FLUSH FlushBlocks;
};
static_assert(sizeof(EFI_BLOCK_IO_PROTOCOL) == 48, "block I/O size");

inline constexpr EFI_GUID kEfiDiskIoProtocolGuid = {
    0xCE345171, 0xBA0B, 0x11D2, {0x8E, 0x4F, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
#define EFI_DISK_IO_PROTOCOL_REVISION 0x00010000ULL

struct EFI_DISK_IO_PROTOCOL;

typedef EFI_STATUS(EFIAPI* EFI_DISK_READ)(EFI_DISK_IO_PROTOCOL* This, UINT32 MediaId, UINT64 Offset, UINTN BufferSize,
                                          VOID* Buffer);
typedef EFI_STATUS(EFIAPI* EFI_DISK_WRITE)(EFI_DISK_IO_PROTOCOL* This, UINT32 MediaId, UINT64 Offset, UINTN BufferSize,
                                           VOID* Buffer);

struct EFI_DISK_IO_PROTOCOL {
  UINT64 Revision;
  EFI_DISK_READ ReadDisk;
  EFI_DISK_WRITE WriteDisk;
};
static_assert(sizeof(EFI_DISK_IO_PROTOCOL) == 24, "disk I/O size");
