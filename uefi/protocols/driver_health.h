// Driver Health protocol (UEFI specification, driver health): a driver
// reports the health of the controllers it manages (and of their
// children), with HII messages and, where the controller needs it, a
// configuration form; it can repair a controller that asks for repair.
#pragma once

#include "uefi/protocols/hii_database.h"
#include "uefi/status.h"
#include "uefi/types.h"

inline constexpr EFI_GUID kEfiDriverHealthProtocolGuid = {
    0x2A534210, 0x9280, 0x41D8, {0xAE, 0x79, 0xCA, 0xDA, 0x01, 0xA2, 0xB1, 0x27}};

enum EFI_DRIVER_HEALTH_STATUS : UINT32 {
  EfiDriverHealthStatusHealthy,
  EfiDriverHealthStatusRepairRequired,
  EfiDriverHealthStatusConfigurationRequired,
  EfiDriverHealthStatusFailed,
  EfiDriverHealthStatusReconnectRequired,
  EfiDriverHealthStatusRebootRequired,
};
static_assert(sizeof(EFI_DRIVER_HEALTH_STATUS) == 4, "driver health status is 32-bit");

// One message of a list ended by an entry whose HiiHandle is null.
struct EFI_DRIVER_HEALTH_HII_MESSAGE {
  EFI_HII_HANDLE HiiHandle;
  EFI_STRING_ID StringId;
  UINT64 MessageCode;
};
static_assert(sizeof(EFI_DRIVER_HEALTH_HII_MESSAGE) == 24, "driver health message");

struct EFI_DRIVER_HEALTH_PROTOCOL;

// Progress of a repair: Value of Limit steps done.
typedef EFI_STATUS(EFIAPI* EFI_DRIVER_HEALTH_REPAIR_NOTIFY)(UINTN Value, UINTN Limit);

// With no controller: the driver's overall health. With a controller (and
// optionally a child): that one's; EFI_UNSUPPORTED for a controller the
// driver does not manage. MessageList (pool, caller frees) and
// FormHiiHandle are optional outputs.
typedef EFI_STATUS(EFIAPI* EFI_DRIVER_HEALTH_GET_HEALTH_STATUS)(EFI_DRIVER_HEALTH_PROTOCOL* This,
                                                                EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle,
                                                                EFI_DRIVER_HEALTH_STATUS* HealthStatus,
                                                                EFI_DRIVER_HEALTH_HII_MESSAGE** MessageList,
                                                                EFI_HII_HANDLE* FormHiiHandle);
typedef EFI_STATUS(EFIAPI* EFI_DRIVER_HEALTH_REPAIR)(EFI_DRIVER_HEALTH_PROTOCOL* This, EFI_HANDLE ControllerHandle,
                                                     EFI_HANDLE ChildHandle,
                                                     EFI_DRIVER_HEALTH_REPAIR_NOTIFY RepairNotify);

struct EFI_DRIVER_HEALTH_PROTOCOL {
  EFI_DRIVER_HEALTH_GET_HEALTH_STATUS GetHealthStatus;
  EFI_DRIVER_HEALTH_REPAIR Repair;
};
static_assert(sizeof(EFI_DRIVER_HEALTH_PROTOCOL) == 16, "driver health protocol");
