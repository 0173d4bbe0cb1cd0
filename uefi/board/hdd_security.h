// The board's HDD-security service: one interface per drive that supports
// the ATA security feature set (IDE, AHCI and NVMe drives behind the
// platform's HDD-security driver), on the drive's device handle. Its
// ready protocol, installed on a handle of the driver once its drives are
// known, starts the engine's drive-password processing at POST.
//
// Passwords go to the service as 32 ASCII bytes and a NUL (the low bytes
// of the typed text, upper-cased, NUL-padded); the service never gets them
// in any other form. Control 0 names the user password, 1 the master.
//
// The drive's name comes from the bus driver's own record of the drive
// (DriveRecord): the engine reads a name table from it at the fixed
// offsets below, and only reads it. Those offsets are the contract between
// the bus drivers and this service.
#pragma once

#include <stddef.h>

#include "uefi/status.h"
#include "uefi/types.h"

// {F4F63529-281E-4040-A313-C1D6766384BE}
inline constexpr EFI_GUID kHddSecurityProtocolGuid = {
    0xF4F63529, 0x281E, 0x4040, {0xA3, 0x13, 0xC1, 0xD6, 0x76, 0x63, 0x84, 0xBE}};
// {AD77AE29-4C20-4FDD-8504-8176619B676A}: null interface.
inline constexpr EFI_GUID kHddSecurityReadyProtocolGuid = {
    0xAD77AE29, 0x4C20, 0x4FDD, {0x85, 0x04, 0x81, 0x76, 0x61, 0x9B, 0x67, 0x6A}};

// GetStatus bits.
enum HddSecurityStatusBits : UINT16 {
  kHddSecuritySupported = 0x01,
  kHddSecurityEnabled = 0x02,  // a user password is set
  kHddSecurityLocked = 0x04,
  kHddSecurityFrozen = 0x08,
  kHddSecurityCountExpired = 0x10,  // the attempt counter ran out: only a power cycle resets it
};
// GetPasswordFlags bits.
inline constexpr UINT32 kHddMasterPasswordUsable = 1u << 16;
inline constexpr UINT32 kHddUserPasswordSet = 1u << 17;

inline constexpr UINT16 kHddUserPassword = 0;
inline constexpr UINT16 kHddMasterPassword = 1;
inline constexpr UINTN kHddPasswordChars = 32;  // then the NUL

enum HddBusType : UINT32 { kHddBusIde = 0, kHddBusAhci = 1, kHddBusNvme = 2 };

struct HddSecurityProtocol;
using HddGetStatus = EFI_STATUS(EFIAPI*)(HddSecurityProtocol* This, UINT16* status);
using HddSetPassword = EFI_STATUS(EFIAPI*)(HddSecurityProtocol* This, UINT16 control, const UINT8* password,
                                           UINT16 revision);
using HddUsePassword = EFI_STATUS(EFIAPI*)(HddSecurityProtocol* This, UINT16 control, const UINT8* password);
using HddFreezeLock = EFI_STATUS(EFIAPI*)(HddSecurityProtocol* This);
using HddGetPasswordFlags = EFI_STATUS(EFIAPI*)(HddSecurityProtocol* This, UINT32* flags);

struct HddSecurityProtocol {
  HddGetStatus GetStatus;                // 0
  HddSetPassword SetPassword;            // 8: revision 0
  HddUsePassword Unlock;                 // 16
  HddUsePassword RemovePassword;         // 24: with the current password
  HddFreezeLock FreezeLock;              // 32
  VOID* Reserved;                        // 40
  HddGetPasswordFlags GetPasswordFlags;  // 48
  VOID* DriveRecord;                     // 56: the bus driver's record of the drive
  UINT32 BusType;                        // 64: HddBusType
  UINT32 Reserved2;
  // The engine stores here where its drive count (UINT16) and its array
  // of drive records are, so that the service can read them.
  UINT16* EngineDriveCount;  // 72
  VOID* EngineDriveRecords;  // 80
};
static_assert(offsetof(HddSecurityProtocol, FreezeLock) == 32 && offsetof(HddSecurityProtocol, GetPasswordFlags) == 48,
              "HDD security members");
static_assert(offsetof(HddSecurityProtocol, DriveRecord) == 56 && offsetof(HddSecurityProtocol, BusType) == 64,
              "HDD security fields");
static_assert(offsetof(HddSecurityProtocol, EngineDriveCount) == 72 &&
                  offsetof(HddSecurityProtocol, EngineDriveRecords) == 80,
              "HDD security engine fields");

// Where the bus driver's record of a drive keeps its name table (an array
// of {ASCII language, UTF-16 name} entries; the first entry's name is the
// drive's): IDE and AHCI records hold the table pointer directly; an NVMe
// record holds a pointer to the namespace's controller record, which
// holds it.
inline constexpr UINTN kIdeNameTableOffset = 672;
inline constexpr UINTN kAhciNameTableOffset = 552;
inline constexpr UINTN kNvmeControllerOffset = 40;
inline constexpr UINTN kNvmeNameTableOffset = 376;
inline constexpr UINTN kNameTableEntryNameOffset = 8;
