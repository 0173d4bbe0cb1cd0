// ACPI: the root pointer the system table points at (kEfiAcpi20TableGuid),
// the common table header, the tables the firmware itself provides, and
// the ACPI Table protocol through which drivers add tables.
//
// Every table's bytes sum to zero (its Checksum field makes them so); the
// root pointer has a checksum over its first 20 bytes and an extended one
// over all 36.
#pragma once

#include "uefi/system_table.h"

#pragma pack(push, 1)

struct EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER {
  UINT64 Signature;  // "RSD PTR "
  UINT8 Checksum;    // of the first 20 bytes
  UINT8 OemId[6];
  UINT8 Revision;  // 2 for ACPI 2.0 and later
  UINT32 RsdtAddress;
  UINT32 Length;  // 36
  UINT64 XsdtAddress;
  UINT8 ExtendedChecksum;
  UINT8 Reserved[3];
};
static_assert(sizeof(EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER) == 36, "RSDP");
#define EFI_ACPI_RSDP_SIGNATURE 0x2052545020445352ULL  // "RSD PTR "

struct EFI_ACPI_DESCRIPTION_HEADER {
  UINT32 Signature;
  UINT32 Length;
  UINT8 Revision;
  UINT8 Checksum;
  UINT8 OemId[6];
  UINT64 OemTableId;
  UINT32 OemRevision;
  UINT32 CreatorId;
  UINT32 CreatorRevision;
};
static_assert(sizeof(EFI_ACPI_DESCRIPTION_HEADER) == 36, "ACPI table header");

#define EFI_ACPI_SIGNATURE(a, b, c, d) ((UINT32)(a) | ((UINT32)(b) << 8) | ((UINT32)(c) << 16) | ((UINT32)(d) << 24))
#define EFI_ACPI_RSDT_SIGNATURE EFI_ACPI_SIGNATURE('R', 'S', 'D', 'T')
#define EFI_ACPI_XSDT_SIGNATURE EFI_ACPI_SIGNATURE('X', 'S', 'D', 'T')
#define EFI_ACPI_FADT_SIGNATURE EFI_ACPI_SIGNATURE('F', 'A', 'C', 'P')
#define EFI_ACPI_FACS_SIGNATURE EFI_ACPI_SIGNATURE('F', 'A', 'C', 'S')
#define EFI_ACPI_DSDT_SIGNATURE EFI_ACPI_SIGNATURE('D', 'S', 'D', 'T')
#define EFI_ACPI_MADT_SIGNATURE EFI_ACPI_SIGNATURE('A', 'P', 'I', 'C')
#define EFI_ACPI_MCFG_SIGNATURE EFI_ACPI_SIGNATURE('M', 'C', 'F', 'G')
#define EFI_ACPI_BGRT_SIGNATURE EFI_ACPI_SIGNATURE('B', 'G', 'R', 'T')

// Generic address structure.
struct EFI_ACPI_GENERIC_ADDRESS_STRUCTURE {
  UINT8 AddressSpaceId;  // 0 memory, 1 system I/O
  UINT8 RegisterBitWidth;
  UINT8 RegisterBitOffset;
  UINT8 AccessSize;  // 1 byte, 2 word, 3 dword, 4 qword
  UINT64 Address;
};
static_assert(sizeof(EFI_ACPI_GENERIC_ADDRESS_STRUCTURE) == 12, "generic address");
#define EFI_ACPI_ADDRESS_SPACE_MEMORY 0
#define EFI_ACPI_ADDRESS_SPACE_IO 1

// Fixed ACPI description table (revision 6).
struct EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE {
  EFI_ACPI_DESCRIPTION_HEADER Header;
  UINT32 FirmwareCtrl;
  UINT32 Dsdt;
  UINT8 Reserved0;
  UINT8 PreferredPmProfile;  // 1 desktop
  UINT16 SciInt;
  UINT32 SmiCmd;
  UINT8 AcpiEnable;
  UINT8 AcpiDisable;
  UINT8 S4BiosReq;
  UINT8 PstateCnt;
  UINT32 Pm1aEvtBlk;
  UINT32 Pm1bEvtBlk;
  UINT32 Pm1aCntBlk;
  UINT32 Pm1bCntBlk;
  UINT32 Pm2CntBlk;
  UINT32 PmTmrBlk;
  UINT32 Gpe0Blk;
  UINT32 Gpe1Blk;
  UINT8 Pm1EvtLen;
  UINT8 Pm1CntLen;
  UINT8 Pm2CntLen;
  UINT8 PmTmrLen;
  UINT8 Gpe0BlkLen;
  UINT8 Gpe1BlkLen;
  UINT8 Gpe1Base;
  UINT8 CstCnt;
  UINT16 PLvl2Lat;
  UINT16 PLvl3Lat;
  UINT16 FlushSize;
  UINT16 FlushStride;
  UINT8 DutyOffset;
  UINT8 DutyWidth;
  UINT8 DayAlrm;
  UINT8 MonAlrm;
  UINT8 Century;
  UINT16 IaPcBootArch;
  UINT8 Reserved1;
  UINT32 Flags;
  EFI_ACPI_GENERIC_ADDRESS_STRUCTURE ResetReg;
  UINT8 ResetValue;
  UINT16 ArmBootArch;
  UINT8 MinorVersion;
  UINT64 XFirmwareCtrl;
  UINT64 XDsdt;
  EFI_ACPI_GENERIC_ADDRESS_STRUCTURE XPm1aEvtBlk;
  EFI_ACPI_GENERIC_ADDRESS_STRUCTURE XPm1bEvtBlk;
  EFI_ACPI_GENERIC_ADDRESS_STRUCTURE XPm1aCntBlk;
  EFI_ACPI_GENERIC_ADDRESS_STRUCTURE XPm1bCntBlk;
  EFI_ACPI_GENERIC_ADDRESS_STRUCTURE XPm2CntBlk;
  EFI_ACPI_GENERIC_ADDRESS_STRUCTURE XPmTmrBlk;
  EFI_ACPI_GENERIC_ADDRESS_STRUCTURE XGpe0Blk;
  EFI_ACPI_GENERIC_ADDRESS_STRUCTURE XGpe1Blk;
  EFI_ACPI_GENERIC_ADDRESS_STRUCTURE SleepControlReg;
  EFI_ACPI_GENERIC_ADDRESS_STRUCTURE SleepStatusReg;
  UINT64 HypervisorVendorIdentity;
};
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, Flags) == 112, "FADT layout");
static_assert(offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, XDsdt) == 140, "FADT layout");
static_assert(sizeof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE) == 276, "FADT size");
#define EFI_ACPI_FADT_WBINVD 0x00000001u
#define EFI_ACPI_FADT_PWR_BUTTON 0x00000010u
#define EFI_ACPI_FADT_RTC_S4 0x00000080u
#define EFI_ACPI_FADT_RESET_REG_SUP 0x00000400u
#define EFI_ACPI_FADT_IA_PC_8042 0x0002u
#define EFI_ACPI_FADT_IA_PC_LEGACY_DEVICES 0x0001u

struct EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE {
  UINT32 Signature;
  UINT32 Length;  // 64
  UINT32 HardwareSignature;
  UINT32 FirmwareWakingVector;
  UINT32 GlobalLock;
  UINT32 Flags;
  UINT64 XFirmwareWakingVector;
  UINT8 Version;
  UINT8 Reserved0[3];
  UINT32 OspmFlags;
  UINT8 Reserved1[24];
};
static_assert(sizeof(EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE) == 64, "FACS");

// Multiple APIC description table: the header, then entries.
struct EFI_ACPI_MULTIPLE_APIC_DESCRIPTION_TABLE_HEADER {
  EFI_ACPI_DESCRIPTION_HEADER Header;
  UINT32 LocalApicAddress;
  UINT32 Flags;  // 1: dual 8259 PICs present
};
static_assert(sizeof(EFI_ACPI_MULTIPLE_APIC_DESCRIPTION_TABLE_HEADER) == 44, "MADT header");

#define EFI_ACPI_MADT_PROCESSOR_LOCAL_APIC 0x00
#define EFI_ACPI_MADT_IO_APIC 0x01
#define EFI_ACPI_MADT_INTERRUPT_SOURCE_OVERRIDE 0x02

struct EFI_ACPI_MADT_PROCESSOR_LOCAL_APIC_STRUCTURE {
  UINT8 Type;
  UINT8 Length;  // 8
  UINT8 AcpiProcessorUid;
  UINT8 ApicId;
  UINT32 Flags;  // 1: enabled
};
static_assert(sizeof(EFI_ACPI_MADT_PROCESSOR_LOCAL_APIC_STRUCTURE) == 8, "local APIC entry");

struct EFI_ACPI_MADT_IO_APIC_STRUCTURE {
  UINT8 Type;
  UINT8 Length;  // 12
  UINT8 IoApicId;
  UINT8 Reserved;
  UINT32 IoApicAddress;
  UINT32 GlobalSystemInterruptBase;
};
static_assert(sizeof(EFI_ACPI_MADT_IO_APIC_STRUCTURE) == 12, "I/O APIC entry");

struct EFI_ACPI_MADT_INTERRUPT_SOURCE_OVERRIDE_STRUCTURE {
  UINT8 Type;
  UINT8 Length;  // 10
  UINT8 Bus;
  UINT8 Source;
  UINT32 GlobalSystemInterrupt;
  UINT16 Flags;
};
static_assert(sizeof(EFI_ACPI_MADT_INTERRUPT_SOURCE_OVERRIDE_STRUCTURE) == 10, "override entry");

// PCI Express memory-mapped configuration space.
struct EFI_ACPI_MCFG_HEADER {
  EFI_ACPI_DESCRIPTION_HEADER Header;
  UINT64 Reserved;
};
struct EFI_ACPI_MCFG_ALLOCATION {
  UINT64 BaseAddress;
  UINT16 PciSegmentGroupNumber;
  UINT8 StartBusNumber;
  UINT8 EndBusNumber;
  UINT32 Reserved;
};
static_assert(sizeof(EFI_ACPI_MCFG_HEADER) == 44, "MCFG header");
static_assert(sizeof(EFI_ACPI_MCFG_ALLOCATION) == 16, "MCFG entry");

// Boot graphics resource table: where the firmware drew its logo.
struct EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE {
  EFI_ACPI_DESCRIPTION_HEADER Header;
  UINT16 Version;   // 1
  UINT8 Status;     // bit 0: displayed
  UINT8 ImageType;  // 0: BMP
  UINT64 ImageAddress;
  UINT32 ImageOffsetX;
  UINT32 ImageOffsetY;
};
static_assert(sizeof(EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE) == 56, "BGRT");

#pragma pack(pop)

// ACPI Table protocol: drivers add and remove tables; the firmware keeps
// the root tables and checksums up to date.
inline constexpr EFI_GUID kEfiAcpiTableProtocolGuid = {
    0xFFE06BDD, 0x6107, 0x46A6, {0x7B, 0xB2, 0x5A, 0x9C, 0x7E, 0xC5, 0x27, 0x5C}};

struct EFI_ACPI_TABLE_PROTOCOL;

typedef EFI_STATUS(EFIAPI* EFI_ACPI_TABLE_INSTALL_ACPI_TABLE)(EFI_ACPI_TABLE_PROTOCOL* This, VOID* AcpiTableBuffer,
                                                              UINTN AcpiTableBufferSize, UINTN* TableKey);
typedef EFI_STATUS(EFIAPI* EFI_ACPI_TABLE_UNINSTALL_ACPI_TABLE)(EFI_ACPI_TABLE_PROTOCOL* This, UINTN TableKey);

struct EFI_ACPI_TABLE_PROTOCOL {
  EFI_ACPI_TABLE_INSTALL_ACPI_TABLE InstallAcpiTable;
  EFI_ACPI_TABLE_UNINSTALL_ACPI_TABLE UninstallAcpiTable;
};
