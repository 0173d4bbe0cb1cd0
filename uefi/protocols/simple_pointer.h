// Simple Pointer protocol: a relative pointing device (mouse) with up to
// two buttons and a wheel (Z axis).
#pragma once

#include "uefi/status.h"
#include "uefi/types.h"

inline constexpr EFI_GUID kEfiSimplePointerProtocolGuid = {
    0x31878C87, 0x0B75, 0x11D5, {0x9A, 0x4F, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};

struct EFI_SIMPLE_POINTER_STATE {
  INT32 RelativeMovementX;  // counts since the last GetState
  INT32 RelativeMovementY;
  INT32 RelativeMovementZ;  // wheel: positive away from the user
  BOOLEAN LeftButton;
  BOOLEAN RightButton;
};
static_assert(sizeof(EFI_SIMPLE_POINTER_STATE) == 16, "simple pointer state");

struct EFI_SIMPLE_POINTER_MODE {
  UINT64 ResolutionX;  // counts per millimetre; 0 when the axis is absent
  UINT64 ResolutionY;
  UINT64 ResolutionZ;
  BOOLEAN LeftButton;  // the device has this button
  BOOLEAN RightButton;
};
static_assert(sizeof(EFI_SIMPLE_POINTER_MODE) == 32, "simple pointer mode");

struct EFI_SIMPLE_POINTER_PROTOCOL;

typedef EFI_STATUS(EFIAPI* EFI_SIMPLE_POINTER_RESET)(EFI_SIMPLE_POINTER_PROTOCOL* This, BOOLEAN ExtendedVerification);
// EFI_NOT_READY when the state did not change since the last call.
typedef EFI_STATUS(EFIAPI* EFI_SIMPLE_POINTER_GET_STATE)(EFI_SIMPLE_POINTER_PROTOCOL* This,
                                                         EFI_SIMPLE_POINTER_STATE* State);

struct EFI_SIMPLE_POINTER_PROTOCOL {
  EFI_SIMPLE_POINTER_RESET Reset;
  EFI_SIMPLE_POINTER_GET_STATE GetState;
  EFI_EVENT WaitForInput;
  EFI_SIMPLE_POINTER_MODE* Mode;
};
static_assert(sizeof(EFI_SIMPLE_POINTER_PROTOCOL) == 32, "simple pointer");
