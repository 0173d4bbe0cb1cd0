// The DXE services table (a configuration table): the global coherency
// domain services, the dispatcher services and ProcessFirmwareVolume.
// Members in the table's order; the memory and I/O space services are
// kept as untyped pointers since nothing here calls them.
#pragma once

#include "uefi/system_table.h"

inline constexpr EFI_GUID kEfiDxeServicesTableGuid = {
    0x05AD34BA, 0x6F02, 0x4214, {0x95, 0x2E, 0x4D, 0xA0, 0x39, 0x8E, 0x2B, 0xB9}};

#define DXE_SERVICES_SIGNATURE 0x565245535F455844ULL  // "DXE_SERV"

// Runs the drivers of every firmware volume whose dependencies are met.
// EFI_SUCCESS: one or more drivers ran; EFI_NOT_FOUND: none did;
// EFI_ALREADY_STARTED: called from a driver the dispatcher runs.
typedef EFI_STATUS(EFIAPI* EFI_DISPATCH)(VOID);
typedef EFI_STATUS(EFIAPI* EFI_SCHEDULE)(EFI_HANDLE FirmwareVolumeHandle, const EFI_GUID* FileName);
typedef EFI_STATUS(EFIAPI* EFI_TRUST)(EFI_HANDLE FirmwareVolumeHandle, const EFI_GUID* FileName);
// Publishes a firmware volume held in memory: a new handle with the
// firmware volume protocols and a device path. The memory must stay
// allocated for as long as the volume is used.
typedef EFI_STATUS(EFIAPI* EFI_PROCESS_FIRMWARE_VOLUME)(const VOID* FirmwareVolumeHeader, UINTN Size,
                                                        EFI_HANDLE* FirmwareVolumeHandle);

struct EFI_DXE_SERVICES {
  EFI_TABLE_HEADER Hdr;
  // Global coherency domain services
  VOID* AddMemorySpace;
  VOID* AllocateMemorySpace;
  VOID* FreeMemorySpace;
  VOID* RemoveMemorySpace;
  VOID* GetMemorySpaceDescriptor;
  VOID* SetMemorySpaceAttributes;
  VOID* GetMemorySpaceMap;
  VOID* AddIoSpace;
  VOID* AllocateIoSpace;
  VOID* FreeIoSpace;
  VOID* RemoveIoSpace;
  VOID* GetIoSpaceDescriptor;
  VOID* GetIoSpaceMap;
  // Dispatcher services
  EFI_DISPATCH Dispatch;
  EFI_SCHEDULE Schedule;
  EFI_TRUST Trust;
  // A firmware volume found in a capsule or elsewhere in memory
  EFI_PROCESS_FIRMWARE_VOLUME ProcessFirmwareVolume;
  // Extension of the global coherency domain services
  VOID* SetMemorySpaceCapabilities;
};
static_assert(offsetof(EFI_DXE_SERVICES, Dispatch) == 128, "DXE services layout");
static_assert(offsetof(EFI_DXE_SERVICES, ProcessFirmwareVolume) == 152, "DXE services layout");
static_assert(sizeof(EFI_DXE_SERVICES) == 168, "DXE services size");
