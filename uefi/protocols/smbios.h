// SMBIOS: the two entry points the system table points at (the 32-bit
// 2.1 form under kSmbiosTableGuid and the 64-bit 3.0 form under
// kSmbios3TableGuid) and the structures of the table.
//
// Each structure is its formatted area (Length bytes, starting with the
// four-byte header) followed by its strings, each NUL-terminated, and one
// more NUL; a structure without strings ends with two NULs. A string field
// holds the 1-based number of its string, 0 for none. The table ends with
// a type-127 structure.
#pragma once

#include "uefi/types.h"

#pragma pack(push, 1)

struct SMBIOS_TABLE_ENTRY_POINT {
  UINT8 AnchorString[4];  // "_SM_"
  UINT8 EntryPointStructureChecksum;
  UINT8 EntryPointLength;  // 0x1F
  UINT8 MajorVersion;
  UINT8 MinorVersion;
  UINT16 MaxStructureSize;
  UINT8 EntryPointRevision;
  UINT8 FormattedArea[5];
  UINT8 IntermediateAnchorString[5];  // "_DMI_"
  UINT8 IntermediateChecksum;         // of the 15 bytes from the intermediate anchor
  UINT16 TableLength;
  UINT32 TableAddress;
  UINT16 NumberOfSmbiosStructures;
  UINT8 SmbiosBcdRevision;
};
static_assert(sizeof(SMBIOS_TABLE_ENTRY_POINT) == 31, "SMBIOS 2.1 entry point");

struct SMBIOS_TABLE_3_0_ENTRY_POINT {
  UINT8 AnchorString[5];  // "_SM3_"
  UINT8 EntryPointStructureChecksum;
  UINT8 EntryPointLength;  // 0x18
  UINT8 MajorVersion;
  UINT8 MinorVersion;
  UINT8 DocRev;
  UINT8 EntryPointRevision;  // 1
  UINT8 Reserved;
  UINT32 TableMaximumSize;
  UINT64 TableAddress;
};
static_assert(sizeof(SMBIOS_TABLE_3_0_ENTRY_POINT) == 24, "SMBIOS 3.0 entry point");

typedef UINT8 SMBIOS_TABLE_STRING;
typedef UINT16 SMBIOS_HANDLE;

struct SMBIOS_STRUCTURE {
  UINT8 Type;
  UINT8 Length;  // of the formatted area
  SMBIOS_HANDLE Handle;
};
static_assert(sizeof(SMBIOS_STRUCTURE) == 4, "SMBIOS structure header");

#define SMBIOS_TYPE_BIOS_INFORMATION 0
#define SMBIOS_TYPE_SYSTEM_INFORMATION 1
#define SMBIOS_TYPE_BASEBOARD_INFORMATION 2
#define SMBIOS_TYPE_SYSTEM_ENCLOSURE 3
#define SMBIOS_TYPE_PROCESSOR_INFORMATION 4
#define SMBIOS_TYPE_CACHE_INFORMATION 7
#define SMBIOS_TYPE_SYSTEM_SLOTS 9
#define SMBIOS_TYPE_PHYSICAL_MEMORY_ARRAY 16
#define SMBIOS_TYPE_MEMORY_DEVICE 17
#define SMBIOS_TYPE_MEMORY_ARRAY_MAPPED_ADDRESS 19
#define SMBIOS_TYPE_SYSTEM_BOOT_INFORMATION 32
#define SMBIOS_TYPE_END_OF_TABLE 127

// Type 0.
struct SMBIOS_TABLE_TYPE0 {
  SMBIOS_STRUCTURE Hdr;
  SMBIOS_TABLE_STRING Vendor;
  SMBIOS_TABLE_STRING BiosVersion;
  UINT16 BiosSegment;
  SMBIOS_TABLE_STRING BiosReleaseDate;  // mm/dd/yyyy
  UINT8 BiosSize;                       // 64 KiB units minus one; 0xFF: see ExtendedBiosSize
  UINT64 BiosCharacteristics;
  UINT8 BiosCharacteristicsExtensionBytes[2];
  UINT8 SystemBiosMajorRelease;
  UINT8 SystemBiosMinorRelease;
  UINT8 EmbeddedControllerFirmwareMajorRelease;
  UINT8 EmbeddedControllerFirmwareMinorRelease;
  UINT16 ExtendedBiosSize;  // bits 0-13 size, bits 14-15 unit (0 MiB, 1 GiB)
};
static_assert(sizeof(SMBIOS_TABLE_TYPE0) == 0x1A, "SMBIOS type 0");

// Type 1.
struct SMBIOS_TABLE_TYPE1 {
  SMBIOS_STRUCTURE Hdr;
  SMBIOS_TABLE_STRING Manufacturer;
  SMBIOS_TABLE_STRING ProductName;
  SMBIOS_TABLE_STRING Version;
  SMBIOS_TABLE_STRING SerialNumber;
  EFI_GUID Uuid;
  UINT8 WakeUpType;
  SMBIOS_TABLE_STRING SKUNumber;
  SMBIOS_TABLE_STRING Family;
};
static_assert(sizeof(SMBIOS_TABLE_TYPE1) == 0x1B, "SMBIOS type 1");

// Type 2.
struct SMBIOS_TABLE_TYPE2 {
  SMBIOS_STRUCTURE Hdr;
  SMBIOS_TABLE_STRING Manufacturer;
  SMBIOS_TABLE_STRING ProductName;
  SMBIOS_TABLE_STRING Version;
  SMBIOS_TABLE_STRING SerialNumber;
  SMBIOS_TABLE_STRING AssetTag;
  UINT8 FeatureFlag;
  SMBIOS_TABLE_STRING LocationInChassis;
  UINT16 ChassisHandle;
  UINT8 BoardType;  // 0x0A motherboard
  UINT8 NumberOfContainedObjectHandles;
};
static_assert(sizeof(SMBIOS_TABLE_TYPE2) == 0x0F, "SMBIOS type 2");

// Type 3 (no contained elements).
struct SMBIOS_TABLE_TYPE3 {
  SMBIOS_STRUCTURE Hdr;
  SMBIOS_TABLE_STRING Manufacturer;
  UINT8 Type;  // 0x03 desktop
  SMBIOS_TABLE_STRING Version;
  SMBIOS_TABLE_STRING SerialNumber;
  SMBIOS_TABLE_STRING AssetTag;
  UINT8 BootupState;
  UINT8 PowerSupplyState;
  UINT8 ThermalState;
  UINT8 SecurityStatus;
  UINT32 OemDefined;
  UINT8 Height;
  UINT8 NumberofPowerCords;
  UINT8 ContainedElementCount;
  UINT8 ContainedElementRecordLength;
  SMBIOS_TABLE_STRING SKUNumber;
};
static_assert(sizeof(SMBIOS_TABLE_TYPE3) == 0x16, "SMBIOS type 3");

// Type 4.
struct SMBIOS_TABLE_TYPE4 {
  SMBIOS_STRUCTURE Hdr;
  SMBIOS_TABLE_STRING Socket;
  UINT8 ProcessorType;    // 0x03 central processor
  UINT8 ProcessorFamily;  // 0xFE: see ProcessorFamily2
  SMBIOS_TABLE_STRING ProcessorManufacturer;
  UINT32 ProcessorIdEax;  // CPUID leaf 1
  UINT32 ProcessorIdEdx;
  SMBIOS_TABLE_STRING ProcessorVersion;
  UINT8 Voltage;
  UINT16 ExternalClock;  // MHz
  UINT16 MaxSpeed;
  UINT16 CurrentSpeed;
  UINT8 Status;
  UINT8 ProcessorUpgrade;
  UINT16 L1CacheHandle;
  UINT16 L2CacheHandle;
  UINT16 L3CacheHandle;
  SMBIOS_TABLE_STRING SerialNumber;
  SMBIOS_TABLE_STRING AssetTag;
  SMBIOS_TABLE_STRING PartNumber;
  UINT8 CoreCount;
  UINT8 EnabledCoreCount;
  UINT8 ThreadCount;
  UINT16 ProcessorCharacteristics;
  UINT16 ProcessorFamily2;
  UINT16 CoreCount2;
  UINT16 EnabledCoreCount2;
  UINT16 ThreadCount2;
};
static_assert(sizeof(SMBIOS_TABLE_TYPE4) == 0x30, "SMBIOS type 4");

// Type 16.
struct SMBIOS_TABLE_TYPE16 {
  SMBIOS_STRUCTURE Hdr;
  UINT8 Location;
  UINT8 Use;
  UINT8 MemoryErrorCorrection;
  UINT32 MaximumCapacity;  // KiB; 0x80000000: see ExtendedMaximumCapacity
  UINT16 MemoryErrorInformationHandle;
  UINT16 NumberOfMemoryDevices;
  UINT64 ExtendedMaximumCapacity;  // bytes
};
static_assert(sizeof(SMBIOS_TABLE_TYPE16) == 0x17, "SMBIOS type 16");

// Type 17 (the SMBIOS 2.8 fields).
struct SMBIOS_TABLE_TYPE17 {
  SMBIOS_STRUCTURE Hdr;
  UINT16 MemoryArrayHandle;
  UINT16 MemoryErrorInformationHandle;
  UINT16 TotalWidth;
  UINT16 DataWidth;
  UINT16 Size;  // MiB (bit 15 clear); 0x7FFF: see ExtendedSize; 0: no module
  UINT8 FormFactor;
  UINT8 DeviceSet;
  SMBIOS_TABLE_STRING DeviceLocator;
  SMBIOS_TABLE_STRING BankLocator;
  UINT8 MemoryType;  // 0x1A DDR4
  UINT16 TypeDetail;
  UINT16 Speed;  // MT/s
  SMBIOS_TABLE_STRING Manufacturer;
  SMBIOS_TABLE_STRING SerialNumber;
  SMBIOS_TABLE_STRING AssetTag;
  SMBIOS_TABLE_STRING PartNumber;
  UINT8 Attributes;  // rank in bits 0-3
  UINT32 ExtendedSize;
  UINT16 ConfiguredMemoryClockSpeed;
  UINT16 MinimumVoltage;  // mV
  UINT16 MaximumVoltage;
  UINT16 ConfiguredVoltage;
};
static_assert(sizeof(SMBIOS_TABLE_TYPE17) == 0x28, "SMBIOS type 17");

// Type 19.
struct SMBIOS_TABLE_TYPE19 {
  SMBIOS_STRUCTURE Hdr;
  UINT32 StartingAddress;  // KiB
  UINT32 EndingAddress;
  UINT16 MemoryArrayHandle;
  UINT8 PartitionWidth;
  UINT64 ExtendedStartingAddress;
  UINT64 ExtendedEndingAddress;
};
static_assert(sizeof(SMBIOS_TABLE_TYPE19) == 0x1F, "SMBIOS type 19");

// Type 32.
struct SMBIOS_TABLE_TYPE32 {
  SMBIOS_STRUCTURE Hdr;
  UINT8 Reserved[6];
  UINT8 BootStatus;  // 0: no errors
};
static_assert(sizeof(SMBIOS_TABLE_TYPE32) == 0x0B, "SMBIOS type 32");

#pragma pack(pop)
