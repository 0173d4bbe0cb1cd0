// Firmware volume layout (PI firmware storage): the volume header with its
// block map, the extended header and the volume attributes.
//
// A firmware volume starts with EFI_FIRMWARE_VOLUME_HEADER; its block map
// (pairs of block count and block length) ends with a {0, 0} entry, and
// HeaderLength covers the header and the whole map. The header's 16-bit
// words sum to zero. The optional extended header (at ExtHeaderOffset,
// 4-byte aligned) names the volume; the files of the firmware file
// system follow, each on an 8-byte boundary.
#pragma once

#include "uefi/types.h"

// File systems a volume can carry. Version 3 adds files and sections of
// 16 MiB and more.
inline constexpr EFI_GUID kEfiFirmwareFileSystem2Guid = {
    0x8C8CE578, 0x8A3D, 0x4F1C, {0x99, 0x35, 0x89, 0x61, 0x85, 0xC3, 0x2D, 0xD3}};
inline constexpr EFI_GUID kEfiFirmwareFileSystem3Guid = {
    0x5473C07A, 0x3DCB, 0x4DCA, {0xBD, 0x6F, 0x1E, 0x96, 0x89, 0xE7, 0x34, 0x9A}};

#define EFI_FVH_SIGNATURE 0x4856465Fu  // "_FVH"
#define EFI_FVH_REVISION 0x02

// Volume attributes (EFI_FVB_ATTRIBUTES_2).
typedef UINT32 EFI_FVB_ATTRIBUTES_2;
#define EFI_FVB2_READ_DISABLED_CAP 0x00000001u
#define EFI_FVB2_READ_ENABLED_CAP 0x00000002u
#define EFI_FVB2_READ_STATUS 0x00000004u
#define EFI_FVB2_WRITE_DISABLED_CAP 0x00000008u
#define EFI_FVB2_WRITE_ENABLED_CAP 0x00000010u
#define EFI_FVB2_WRITE_STATUS 0x00000020u
#define EFI_FVB2_LOCK_CAP 0x00000040u
#define EFI_FVB2_LOCK_STATUS 0x00000080u
#define EFI_FVB2_STICKY_WRITE 0x00000200u
#define EFI_FVB2_MEMORY_MAPPED 0x00000400u
#define EFI_FVB2_ERASE_POLARITY 0x00000800u
#define EFI_FVB2_READ_LOCK_CAP 0x00001000u
#define EFI_FVB2_READ_LOCK_STATUS 0x00002000u
#define EFI_FVB2_WRITE_LOCK_CAP 0x00004000u
#define EFI_FVB2_WRITE_LOCK_STATUS 0x00008000u
// Required alignment of the volume in memory: 2^n bytes, n in bits 16-20.
#define EFI_FVB2_ALIGNMENT 0x001F0000u
#define EFI_FVB2_ALIGNMENT_SHIFT 16
#define EFI_FVB2_WEAK_ALIGNMENT 0x80000000u

struct EFI_FV_BLOCK_MAP_ENTRY {
  UINT32 NumBlocks;
  UINT32 Length;
};
static_assert(sizeof(EFI_FV_BLOCK_MAP_ENTRY) == 8, "block map entry");

struct EFI_FIRMWARE_VOLUME_HEADER {
  UINT8 ZeroVector[16];
  EFI_GUID FileSystemGuid;
  UINT64 FvLength;  // the whole volume, header included
  UINT32 Signature;
  EFI_FVB_ATTRIBUTES_2 Attributes;
  UINT16 HeaderLength;  // header and block map
  UINT16 Checksum;
  UINT16 ExtHeaderOffset;  // 0: no extended header
  UINT8 Reserved[1];
  UINT8 Revision;
  EFI_FV_BLOCK_MAP_ENTRY BlockMap[1];  // ends with {0, 0}
};
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength) == 32, "volume header layout");
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature) == 40, "volume header layout");
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength) == 48, "volume header layout");
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, ExtHeaderOffset) == 52, "volume header layout");
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, BlockMap) == 56, "volume header layout");
// The header with a one-entry block map and its terminator.
#define EFI_FIRMWARE_VOLUME_HEADER_MIN_LENGTH 72

struct EFI_FIRMWARE_VOLUME_EXT_HEADER {
  EFI_GUID FvName;
  UINT32 ExtHeaderSize;  // this header and its entries
};
static_assert(sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER) == 20, "extended header");

struct EFI_FIRMWARE_VOLUME_EXT_ENTRY {
  UINT16 ExtEntrySize;
  UINT16 ExtEntryType;
};
static_assert(sizeof(EFI_FIRMWARE_VOLUME_EXT_ENTRY) == 4, "extended header entry");

#define EFI_FV_EXT_TYPE_OEM_TYPE 0x01
#define EFI_FV_EXT_TYPE_GUID_TYPE 0x02
#define EFI_FV_EXT_TYPE_USED_SIZE_TYPE 0x03
