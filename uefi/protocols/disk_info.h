// Disk Info protocol: the identification data of a disk (ATA IDENTIFY,
// SCSI INQUIRY, NVMe identify) and, for IDE and AHCI, where it is
// attached. Interface names the kind of bus.
#pragma once

#include "uefi/system_table.h"

// Lets a caller fetch a disk's raw identification record without knowing which bus driver produced
// it. The caller compares the Interface GUID with the constants below, which tells it whether
// Inquiry or Identify applies and which record format to expect. It then passes a buffer of the
// matching size. WhichIde adds the attachment point where the bus has one.
inline constexpr EFI_GUID kEfiDiskInfoProtocolGuid = {
    0xD432A67F, 0x14DC, 0x484B, {0xB3, 0xBB, 0x3F, 0x02, 0x91, 0x84, 0x93, 0x27}};

inline constexpr EFI_GUID kEfiDiskInfoIdeInterfaceGuid = {
    0x5E948FE3, 0x26D3, 0x42B5, {0xAF, 0x17, 0x61, 0x02, 0x87, 0x18, 0x8D, 0xEC}};
inline constexpr EFI_GUID kEfiDiskInfoScsiInterfaceGuid = {
    0x08F74BAA, 0xEA36, 0x41D9, {0x95, 0x21, 0x21, 0xA7, 0x0F, 0x87, 0x80, 0xBC}};
inline constexpr EFI_GUID kEfiDiskInfoUsbInterfaceGuid = {
    0xCB871572, 0xC11A, 0x47B5, {0xB4, 0x92, 0x67, 0x5E, 0xAF, 0xA7, 0x77, 0x27}};
inline constexpr EFI_GUID kEfiDiskInfoAhciInterfaceGuid = {
    0x9E498932, 0x4ABC, 0x45AF, {0xA3, 0x4D, 0x02, 0x47, 0x78, 0x7B, 0xE7, 0xC6}};
inline constexpr EFI_GUID kEfiDiskInfoNvmeInterfaceGuid = {
    0x3AB14680, 0x5D3F, 0x4A4D, {0xBC, 0xDC, 0xCC, 0x38, 0x00, 0x18, 0xC7, 0xF7}};
inline constexpr EFI_GUID kEfiDiskInfoUfsInterfaceGuid = {
    0x4B3029CC, 0x6B98, 0x47FB, {0xBC, 0x96, 0x76, 0xDC, 0xB8, 0x04, 0x41, 0xF0}};
inline constexpr EFI_GUID kEfiDiskInfoSdMmcInterfaceGuid = {
    0x8DEEC992, 0xD39C, 0x4A5C, {0xAB, 0x6B, 0x98, 0x6E, 0x14, 0x24, 0x2B, 0x9D}};

struct EFI_DISK_INFO_PROTOCOL;

typedef EFI_STATUS(EFIAPI* EFI_DISK_INFO_INQUIRY)(EFI_DISK_INFO_PROTOCOL* This, VOID* InquiryData,
                                                  UINT32* InquiryDataSize);
// IdentifyDataSize holds the buffer's size on input and the data's size on output, so it must be
// set again before each call. In ATA data the text fields, such as the model, have the two bytes
// of each word swapped.
typedef EFI_STATUS(EFIAPI* EFI_DISK_INFO_IDENTIFY)(EFI_DISK_INFO_PROTOCOL* This, VOID* IdentifyData,
                                                   UINT32* IdentifyDataSize);
typedef EFI_STATUS(EFIAPI* EFI_DISK_INFO_SENSE_DATA)(EFI_DISK_INFO_PROTOCOL* This, VOID* SenseData,
                                                     UINT32* SenseDataSize, UINT8* SenseDataNumber);
typedef EFI_STATUS(EFIAPI* EFI_DISK_INFO_WHICH_IDE)(EFI_DISK_INFO_PROTOCOL* This, UINT32* IdeChannel,
                                                    UINT32* IdeDevice);

struct EFI_DISK_INFO_PROTOCOL {
  // Held by value rather than by pointer, so the first method pointer sits at offset 16 and the
  // structure is 16 + 4 * 8 = 48 bytes.
  EFI_GUID Interface;
  EFI_DISK_INFO_INQUIRY Inquiry;
  EFI_DISK_INFO_IDENTIFY Identify;
  EFI_DISK_INFO_SENSE_DATA SenseData;
  EFI_DISK_INFO_WHICH_IDE WhichIde;
};
static_assert(sizeof(EFI_DISK_INFO_PROTOCOL) == 48, "disk info size");

// Sizes of the identification records.
#define ATA_IDENTIFY_DATA_SIZE 512
// Covers the standard INQUIRY data through the 4-byte product revision at offset 32; longer vendor
// data is cut off.
#define SCSI_INQUIRY_DATA_SIZE 36
#define NVME_IDENTIFY_DATA_SIZE 4096
