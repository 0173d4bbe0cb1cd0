// Outside services of the board that the engine's boot-time hook members
// call when the board has them (each absent on a board that does not):
// the OS loader redirection, the boot notification, the legacy-table
// copier, the TPM information record, the hash service, the SATA
// controller service and the board-kind register. Only the members named
// here are called; the rest of each interface belongs to its owner.
#pragma once

#include "uefi/image_security.h"
#include "uefi/status.h"
#include "uefi/types.h"

// {473A2909-ED0E-4A61-8792-DC3383C8C01A}: redirects the boot to an OS
// boot manager on a fixed disk. Member 1 is told that setup was entered,
// member 2 says whether the redirection is wanted, member 3 fills the
// redirection record.
inline constexpr EFI_GUID kOsLoaderRedirectProtocolGuid = {
    0x473A2909, 0xED0E, 0x4A61, {0x87, 0x92, 0xDC, 0x33, 0x83, 0xC8, 0xC0, 0x1A}};
inline constexpr UINTN kOsLoaderDirectoryMax = 100;  // characters
#pragma pack(push, 1)
struct OsLoaderRedirectRecord {
  UINT8 State;                              // 1: redirect
  CHAR16 Directory[kOsLoaderDirectoryMax];  // under \EFI, not necessarily terminated
};
#pragma pack(pop)
static_assert(sizeof(OsLoaderRedirectRecord) == 201, "redirect record");
struct OsLoaderRedirectProtocol {
  VOID* Member0;
  EFI_STATUS(EFIAPI* SetupEntered)();
  BOOLEAN(EFIAPI* RedirectWanted)();
  EFI_STATUS(EFIAPI* GetRecord)(OsLoaderRedirectRecord* record);
};

// {A33319B5-8EE1-45E0-8C9F-809F5B0902CC}: told before a UEFI boot option
// starts and after it returns.
inline constexpr EFI_GUID kBootNotifyProtocolGuid = {
    0xA33319B5, 0x8EE1, 0x45E0, {0x8C, 0x9F, 0x80, 0x9F, 0x5B, 0x09, 0x02, 0xCC}};
struct BootNotifyProtocol {
  EFI_STATUS(EFIAPI* BeforeBoot)();
  EFI_STATUS(EFIAPI* AfterBoot)();
};

// {01FA319E-C36C-4F19-9D9D-D0290DBEE928}: copies tables into the legacy
// region (member 1: the data, its alignment and size; the copy's address
// comes back). Its vendor GUID also names the variable "Exitflag", which
// says that the tables were placed already.
inline constexpr EFI_GUID kLegacyTableProtocolGuid = {
    0x01FA319E, 0xC36C, 0x4F19, {0x9D, 0x9D, 0xD0, 0x29, 0x0D, 0xBE, 0xE9, 0x28}};
struct LegacyTableProtocol {
  VOID* Member0;
  EFI_STATUS(EFIAPI* CopyToLegacyRegion)(const VOID* data, UINTN alignment, UINTN size, UINT64* address);
};

// {BB6CBEFF-E072-40D2-A6EB-BAB75BDE87E7}: the TPM information record
// (its interface is the record).
inline constexpr EFI_GUID kTpmInfoProtocolGuid = {
    0xBB6CBEFF, 0xE072, 0x40D2, {0xA6, 0xEB, 0xBA, 0xB7, 0x5B, 0xDE, 0x87, 0xE7}};
inline constexpr UINTN kTpmInfoSize = 28;
// "PCRBitmap": the active PCR banks (byte 0).
inline constexpr EFI_GUID kPcrBitmapGuid = {
    0x70FFF0FF, 0xA543, 0x45B9, {0x8B, 0xE3, 0x1B, 0xDB, 0x90, 0x41, 0x20, 0x80}};
inline constexpr UINTN kPcrBitmapSize = 20;
// The TPM's interface registers (locality 0).
inline constexpr UINT64 kTpmRegisterBase = 0xFED40000;

// {5F87BA17-957D-433D-9E15-C0E7C8798899}: hashing (member 2: one digest
// over `count` buffers).
inline constexpr EFI_GUID kHashServiceProtocolGuid = {
    0x5F87BA17, 0x957D, 0x433D, {0x9E, 0x15, 0xC0, 0xE7, 0xC8, 0x79, 0x88, 0x99}};
// SHA-256 (uefi/image_security.h).
inline constexpr const EFI_GUID& kHashAlgorithmSha256Guid = kEfiHashAlgorithmSha256Guid;
struct HashServiceProtocol;
struct HashServiceProtocol {
  VOID* Member0;
  VOID* Member1;
  EFI_STATUS(EFIAPI* Hash)
  (HashServiceProtocol* This, const EFI_GUID* algorithm, UINTN count, const UINT8* const* data, const UINTN* lengths,
   UINT8* digest);
};

// {B2FA4764-3B6E-43D3-91DF-87D15A3E5668}: a SATA controller with the
// devices attached to it and an ATA command pass-through.
inline constexpr EFI_GUID kSataControllerProtocolGuid = {
    0xB2FA4764, 0x3B6E, 0x43D3, {0x91, 0xDF, 0x87, 0xD1, 0x5A, 0x3E, 0x56, 0x68}};
struct SataDeviceRecord {
  SataDeviceRecord* Next;  // null ends the list
  UINT8 Present;
  UINT8 Reserved;
  UINT16 Port;
  UINT16 Identify[256];  // ATA IDENTIFY DEVICE
};
struct SataCommand {
  UINT8 Command;
  UINT8 Features;
  UINT8 SectorCount;
  UINT8 Reserved;
};
struct SataControllerProtocol;
struct SataControllerProtocol {
  SataDeviceRecord* Devices;
  EFI_STATUS(EFIAPI* ExecuteCommand)
  (SataControllerProtocol* This, SataDeviceRecord* device, const SataCommand* command);
};
inline constexpr UINT8 kAtaSetFeatures = 0xEF;
inline constexpr UINT8 kAtaDisableSataFeature = 0x90;
inline constexpr UINT8 kSataFeatureSettingsPreservation = 6;
// IDENTIFY words of the SATA features: supported (78) and enabled (79).
inline constexpr UINTN kIdentifySataFeaturesSupported = 78;
inline constexpr UINTN kIdentifySataFeaturesEnabled = 79;
inline constexpr UINT16 kSataSettingsPreservationBit = 1u << 6;

// {9851740C-22E0-440D-9090-EF2D71C251C9}: the board's registers (member 1
// reads one byte).
inline constexpr EFI_GUID kBoardRegisterProtocolGuid = {
    0x9851740C, 0x22E0, 0x440D, {0x90, 0x90, 0xEF, 0x2D, 0x71, 0xC2, 0x51, 0xC9}};
struct BoardRegisterProtocol;
struct BoardRegisterProtocol {
  VOID* Member0;
  EFI_STATUS(EFIAPI* ReadByte)(BoardRegisterProtocol* This, UINT32 reg, UINT8* value);
  VOID* Member2;
  VOID* Member3;
  // Member 4: whether ReadByte serves the board's hardware registers
  // (*available non-zero); an error or a null member means it does not.
  EFI_STATUS(EFIAPI* RegistersAvailable)(BoardRegisterProtocol* This, UINT8* available);
};
inline constexpr UINT32 kBoardKindRegister = 0x83B0;
// The CPU temperature offset (degrees) the fan presets subtract.
inline constexpr UINT32 kBoardCpuTemperatureOffsetRegister = 0x8290;
