// Legacy BIOS protocol of a compatibility support module (CSM): the
// legacy boot devices (the BIOS Boot Specification table), the IDE
// information behind them, and the legacy boot itself.
//
// The layouts follow the public CSM specification. Only GetBbsInfo and
// LegacyBoot are called by the engine; the other members keep their
// places so that the interface has the layout a CSM installs.
//
// Two things the CSM specification leaves to the platform are fixed here
// for this firmware and its emulated board:
// - the device handle of a BBS entry: the 64-bit value in the two
//   "IBV" words at offset 61 (low half at 61, high half at 65);
// - the legacy drive node (type 5, subtype 9, below) that a Block I/O
//   handle of a legacy-only drive carries to name the BBS entry it
//   belongs to.
#pragma once

#include "uefi/protocols/device_path.h"
#include "uefi/status.h"
#include "uefi/types.h"

inline constexpr EFI_GUID kEfiLegacyBiosProtocolGuid = {
    0xDB9A1E3D, 0x45CB, 0x4ABB, {0x85, 0x3B, 0xE5, 0x38, 0x7F, 0xDB, 0x2E, 0x2D}};

// Boot priorities with a fixed meaning; 0, 1, 2 ... are boot priorities.
#define BBS_DO_NOT_BOOT_FROM 0xFFFC
#define BBS_LOWEST_PRIORITY 0xFFFD
#define BBS_UNPRIORITIZED_ENTRY 0xFFFE
#define BBS_IGNORE_ENTRY 0xFFFF

#pragma pack(push, 1)

// One legacy boot device (69 bytes). Strings are real-mode far pointers
// (segment:offset) into the legacy region below 1 MiB; 0:0 means none.
struct BBS_TABLE {
  UINT16 BootPriority;            // +0
  UINT32 Bus;                     // +2
  UINT32 Device;                  // +6
  UINT32 Function;                // +10
  UINT8 Class;                    // +14
  UINT8 SubClass;                 // +15
  UINT16 MfgStringOffset;         // +16
  UINT16 MfgStringSegment;        // +18
  UINT16 DeviceType;              // +20: BBS_TYPE_* (device_path.h)
  UINT16 StatusFlags;             // +22
  UINT16 BootHandlerOffset;       // +24
  UINT16 BootHandlerSegment;      // +26
  UINT16 DescStringOffset;        // +28: the device's description, ASCII
  UINT16 DescStringSegment;       // +30
  UINT32 InitPerReserved;         // +32
  UINT32 AdditionalIrq13Handler;  // +36
  UINT32 AdditionalIrq18Handler;  // +40
  UINT32 AdditionalIrq19Handler;  // +44
  UINT32 AdditionalIrq40Handler;  // +48
  UINT8 AssignedDriveNumber;      // +52
  UINT32 AdditionalIrq41Handler;  // +53
  UINT32 AdditionalIrq46Handler;  // +57
  UINT32 IBV1;                    // +61: device handle, low 32 bits
  UINT32 IBV2;                    // +65: device handle, high 32 bits
};
static_assert(sizeof(BBS_TABLE) == 69, "BBS table entry");
static_assert(offsetof(BBS_TABLE, DeviceType) == 20 && offsetof(BBS_TABLE, DescStringOffset) == 28 &&
                  offsetof(BBS_TABLE, AssignedDriveNumber) == 52 && offsetof(BBS_TABLE, IBV1) == 61,
              "BBS table layout");

inline constexpr UINTN kBbsHandleOffset = 61;

// The IDE channel pairs of the legacy BIOS (1045 bytes each): a 21-byte
// header, then the 512-byte IDENTIFY data of the master and of the slave.
struct HDD_INFO {
  UINT16 Status;
  UINT32 Bus;
  UINT32 Device;
  UINT32 Function;
  UINT16 CommandBaseAddress;
  UINT16 ControlBaseAddress;
  UINT16 BusMasterAddress;
  UINT8 HddIrq;
  UINT16 IdentifyDrive[2][256];  // master at +21, slave at +533
};
static_assert(sizeof(HDD_INFO) == 1045, "HDD information");
static_assert(offsetof(HDD_INFO, IdentifyDrive) == 21, "HDD information layout");

// The legacy drive node (type 5, subtype 9, 17 bytes): the PCI location
// and the drive number of the BBS entry a legacy-only drive belongs to.
#define BBS_LEGACY_DRIVE_DP 0x09
struct BBS_LEGACY_DRIVE_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 Bus;
  UINT32 Device;
  UINT32 Function;
  UINT8 AssignedDriveNumber;
};
static_assert(sizeof(BBS_LEGACY_DRIVE_DEVICE_PATH) == 17, "legacy drive node");

#pragma pack(pop)

// The BBS entry's device handle.
inline EFI_HANDLE BbsEntryHandle(const BBS_TABLE& entry) {
  return reinterpret_cast<EFI_HANDLE>((static_cast<UINTN>(entry.IBV2) << 32) | entry.IBV1);
}
inline void SetBbsEntryHandle(BBS_TABLE* entry, EFI_HANDLE handle) {
  UINTN v = reinterpret_cast<UINTN>(handle);
  entry->IBV1 = static_cast<UINT32>(v);
  entry->IBV2 = static_cast<UINT32>(v >> 32);
}

struct EFI_LEGACY_BIOS_PROTOCOL;

// Members the engine does not call, in their places.
typedef VOID(EFIAPI* EFI_LEGACY_BIOS_UNUSED)(VOID);

// The legacy boot of the BBS device path's device type, by the boot
// priorities of the BBS table. Returns only when the boot failed.
typedef EFI_STATUS(EFIAPI* EFI_LEGACY_BIOS_BOOT)(EFI_LEGACY_BIOS_PROTOCOL* This, BBS_BBS_DEVICE_PATH* BootOption,
                                                 UINT32 LoadOptionsSize, VOID* LoadOptions);
// The IDE information (HddCount channel pairs) and the BBS table
// (BbsCount entries); both stay owned by the legacy BIOS.
typedef EFI_STATUS(EFIAPI* EFI_LEGACY_BIOS_GET_BBS_INFO)(EFI_LEGACY_BIOS_PROTOCOL* This, UINT16* HddCount,
                                                         HDD_INFO** HddInfo, UINT16* BbsCount, BBS_TABLE** BbsTable);

struct EFI_LEGACY_BIOS_PROTOCOL {
  EFI_LEGACY_BIOS_UNUSED Int86;
  EFI_LEGACY_BIOS_UNUSED FarCall86;
  EFI_LEGACY_BIOS_UNUSED CheckPciRom;
  EFI_LEGACY_BIOS_UNUSED InstallPciRom;
  EFI_LEGACY_BIOS_BOOT LegacyBoot;
  EFI_LEGACY_BIOS_UNUSED UpdateKeyboardLedStatus;
  EFI_LEGACY_BIOS_GET_BBS_INFO GetBbsInfo;
  EFI_LEGACY_BIOS_UNUSED ShadowAllLegacyOproms;
  EFI_LEGACY_BIOS_UNUSED PrepareToBootEfi;
  EFI_LEGACY_BIOS_UNUSED GetLegacyRegion;
  EFI_LEGACY_BIOS_UNUSED CopyLegacyRegion;
  EFI_LEGACY_BIOS_UNUSED BootUnconventionalDevice;
};
static_assert(offsetof(EFI_LEGACY_BIOS_PROTOCOL, LegacyBoot) == 32 &&
                  offsetof(EFI_LEGACY_BIOS_PROTOCOL, GetBbsInfo) == 48,
              "legacy BIOS layout");
