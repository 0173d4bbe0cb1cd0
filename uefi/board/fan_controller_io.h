// FanControllerIoProtocol: byte access to the board's fan controller (the
// super I/O's hardware-monitor banks). Read and Write sit in the fifth and
// sixth slots of the interface and take no interface pointer; the first
// four slots are the board's own.
#pragma once

#include <stddef.h>

#include "uefi/status.h"
#include "uefi/types.h"

inline constexpr EFI_GUID kFanControllerIoProtocolGuid = {
    0x6903637D, 0xEDB3, 0x4B98, {0xA0, 0xC3, 0xD4, 0xAC, 0x7E, 0x87, 0x8B, 0xC3}};

typedef EFI_STATUS(EFIAPI* FAN_CONTROLLER_READ)(UINT8 Bank, UINT8 Register, UINT8* Value);
typedef EFI_STATUS(EFIAPI* FAN_CONTROLLER_WRITE)(UINT8 Bank, UINT8 Register, UINT8 Value);

struct FanControllerIoProtocol {
  VOID* Reserved[4];
  FAN_CONTROLLER_READ Read;    // fifth slot
  FAN_CONTROLLER_WRITE Write;  // sixth slot
};
static_assert(offsetof(FanControllerIoProtocol, Read) == 32, "fan controller layout");
static_assert(offsetof(FanControllerIoProtocol, Write) == 40, "fan controller layout");
