// Firmware file system: file headers, file types, attributes and states,
// and the sections inside files.
//
// A file header is followed by the file's data. Its 8-bit header checksum
// makes the header bytes sum to zero with State and the file checksum
// taken as zero; the file checksum covers the data when FFS_ATTRIB_CHECKSUM
// is set and is FFS_FIXED_CHECKSUM otherwise. State bits are written by
// clearing erased flash, so on a volume with erase polarity 1 they are
// stored inverted. Files of 16 MiB and more set FFS_ATTRIB_LARGE_FILE,
// leave Size zero and use EFI_FFS_FILE_HEADER2.
//
// Sections follow each other on 4-byte boundaries from the start of the
// file data. A section of 16 MiB or more has Size 0xFFFFFF and uses
// EFI_COMMON_SECTION_HEADER2.
#pragma once

#include "uefi/types.h"

typedef UINT8 EFI_FV_FILETYPE;
typedef UINT8 EFI_FFS_FILE_ATTRIBUTES;
typedef UINT8 EFI_FFS_FILE_STATE;
typedef UINT8 EFI_SECTION_TYPE;

// File types.
#define EFI_FV_FILETYPE_ALL 0x00
#define EFI_FV_FILETYPE_RAW 0x01
#define EFI_FV_FILETYPE_FREEFORM 0x02
#define EFI_FV_FILETYPE_SECURITY_CORE 0x03
#define EFI_FV_FILETYPE_PEI_CORE 0x04
#define EFI_FV_FILETYPE_DXE_CORE 0x05
#define EFI_FV_FILETYPE_PEIM 0x06
#define EFI_FV_FILETYPE_DRIVER 0x07
#define EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER 0x08
#define EFI_FV_FILETYPE_APPLICATION 0x09
#define EFI_FV_FILETYPE_MM 0x0A
#define EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE 0x0B
#define EFI_FV_FILETYPE_COMBINED_MM_DXE 0x0C
#define EFI_FV_FILETYPE_MM_CORE 0x0D
#define EFI_FV_FILETYPE_MM_STANDALONE 0x0E
#define EFI_FV_FILETYPE_MM_CORE_STANDALONE 0x0F
#define EFI_FV_FILETYPE_OEM_MIN 0xC0
#define EFI_FV_FILETYPE_OEM_MAX 0xDF
#define EFI_FV_FILETYPE_DEBUG_MIN 0xE0
#define EFI_FV_FILETYPE_DEBUG_MAX 0xEF
#define EFI_FV_FILETYPE_FFS_PAD 0xF0
#define EFI_FV_FILETYPE_FFS_MIN 0xF0
#define EFI_FV_FILETYPE_FFS_MAX 0xFF

// File attributes.
#define FFS_ATTRIB_LARGE_FILE 0x01
#define FFS_ATTRIB_DATA_ALIGNMENT2 0x02
#define FFS_ATTRIB_FIXED 0x04
#define FFS_ATTRIB_DATA_ALIGNMENT 0x38
#define FFS_ATTRIB_DATA_ALIGNMENT_SHIFT 3
#define FFS_ATTRIB_CHECKSUM 0x40

// The file checksum of a file whose data is not checksummed.
#define FFS_FIXED_CHECKSUM 0xAA

// File state bits, in the order a file is written (before inversion).
#define EFI_FILE_HEADER_CONSTRUCTION 0x01
#define EFI_FILE_HEADER_VALID 0x02
#define EFI_FILE_DATA_VALID 0x04
#define EFI_FILE_MARKED_FOR_UPDATE 0x08
#define EFI_FILE_DELETED 0x10
#define EFI_FILE_HEADER_INVALID 0x20

struct EFI_FFS_INTEGRITY_CHECK {
  UINT8 Header;
  UINT8 File;
};

struct EFI_FFS_FILE_HEADER {
  EFI_GUID Name;
  EFI_FFS_INTEGRITY_CHECK IntegrityCheck;
  EFI_FV_FILETYPE Type;
  EFI_FFS_FILE_ATTRIBUTES Attributes;
  UINT8 Size[3];  // header and data
  EFI_FFS_FILE_STATE State;
};
static_assert(sizeof(EFI_FFS_FILE_HEADER) == 24, "file header");

struct EFI_FFS_FILE_HEADER2 {
  EFI_GUID Name;
  EFI_FFS_INTEGRITY_CHECK IntegrityCheck;
  EFI_FV_FILETYPE Type;
  EFI_FFS_FILE_ATTRIBUTES Attributes;
  UINT8 Size[3];  // zero
  EFI_FFS_FILE_STATE State;
  UINT64 ExtendedSize;  // header and data
};
static_assert(sizeof(EFI_FFS_FILE_HEADER2) == 32, "large file header");

// The largest size the 24-bit fields hold.
#define MAX_FFS_SIZE 0x00FFFFFFu
#define MAX_SECTION_SIZE 0x00FFFFFFu

// Section types.
#define EFI_SECTION_ALL 0x00
#define EFI_SECTION_COMPRESSION 0x01
#define EFI_SECTION_GUID_DEFINED 0x02
#define EFI_SECTION_DISPOSABLE 0x03
#define EFI_SECTION_PE32 0x10
#define EFI_SECTION_PIC 0x11
#define EFI_SECTION_TE 0x12
#define EFI_SECTION_DXE_DEPEX 0x13
#define EFI_SECTION_VERSION 0x14
#define EFI_SECTION_USER_INTERFACE 0x15
#define EFI_SECTION_COMPATIBILITY16 0x16
#define EFI_SECTION_FIRMWARE_VOLUME_IMAGE 0x17
#define EFI_SECTION_FREEFORM_SUBTYPE_GUID 0x18
#define EFI_SECTION_RAW 0x19
#define EFI_SECTION_PEI_DEPEX 0x1B
#define EFI_SECTION_MM_DEPEX 0x1C

struct EFI_COMMON_SECTION_HEADER {
  UINT8 Size[3];  // header and data
  EFI_SECTION_TYPE Type;
};
static_assert(sizeof(EFI_COMMON_SECTION_HEADER) == 4, "section header");

struct EFI_COMMON_SECTION_HEADER2 {
  UINT8 Size[3];  // 0xFFFFFF
  EFI_SECTION_TYPE Type;
  UINT32 ExtendedSize;  // header and data
};
static_assert(sizeof(EFI_COMMON_SECTION_HEADER2) == 8, "large section header");

// Encapsulation: a section stream, possibly compressed.
#pragma pack(push, 1)
struct EFI_COMPRESSION_SECTION {
  EFI_COMMON_SECTION_HEADER CommonHeader;
  UINT32 UncompressedLength;
  UINT8 CompressionType;
};
#pragma pack(pop)
static_assert(sizeof(EFI_COMPRESSION_SECTION) == 9, "compression section");
#define EFI_NOT_COMPRESSED 0x00
#define EFI_STANDARD_COMPRESSION 0x01

// Encapsulation defined by a GUID; the encapsulated data starts at
// DataOffset from the section's start.
struct EFI_GUID_DEFINED_SECTION {
  EFI_COMMON_SECTION_HEADER CommonHeader;
  EFI_GUID SectionDefinitionGuid;
  UINT16 DataOffset;
  UINT16 Attributes;
};
static_assert(sizeof(EFI_GUID_DEFINED_SECTION) == 24, "GUID-defined section");
#define EFI_GUIDED_SECTION_PROCESSING_REQUIRED 0x01
#define EFI_GUIDED_SECTION_AUTH_STATUS_VALID 0x02

// A leaf of free-form data whose kind a GUID names.
struct EFI_FREEFORM_SUBTYPE_GUID_SECTION {
  EFI_COMMON_SECTION_HEADER CommonHeader;
  EFI_GUID SubTypeGuid;
  // data follows
};
static_assert(sizeof(EFI_FREEFORM_SUBTYPE_GUID_SECTION) == 20, "free-form section");

// The file's name for people: NUL-terminated UTF-16.
struct EFI_USER_INTERFACE_SECTION {
  EFI_COMMON_SECTION_HEADER CommonHeader;
  // CHAR16 FileNameString[] follows
};

// A build number and a NUL-terminated UTF-16 version text.
struct EFI_VERSION_SECTION {
  EFI_COMMON_SECTION_HEADER CommonHeader;
  UINT16 BuildNumber;
  // CHAR16 VersionString[] follows
};
static_assert(sizeof(EFI_VERSION_SECTION) == 6, "version section");

// Helpers for the 24-bit size fields.
inline UINT32 Ffs24BitSize(const UINT8 size[3]) {
  return (UINT32)size[0] | ((UINT32)size[1] << 8) | ((UINT32)size[2] << 16);
}
inline void FfsSet24BitSize(UINT8 size[3], UINT32 value) {
  size[0] = (UINT8)(value & 0xFF);
  size[1] = (UINT8)((value >> 8) & 0xFF);
  size[2] = (UINT8)((value >> 16) & 0xFF);
}
