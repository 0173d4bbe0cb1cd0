// Absolute Pointer protocol: a pointing device that reports positions in
// a fixed range (touch screen, digitizer, a virtual machine's tablet).
#pragma once

#include "uefi/status.h"
#include "uefi/types.h"

inline constexpr EFI_GUID kEfiAbsolutePointerProtocolGuid = {
    0x8D59D32B, 0xC655, 0x4AE9, {0x9B, 0x15, 0xF2, 0x59, 0x04, 0x99, 0x2A, 0x43}};

// Mode attributes.
#define EFI_ABSP_SupportsAltActive 0x00000001
#define EFI_ABSP_SupportsPressureAsZ 0x00000002

struct EFI_ABSOLUTE_POINTER_MODE {
  UINT64 AbsoluteMinX;
  UINT64 AbsoluteMinY;
  UINT64 AbsoluteMinZ;
  UINT64 AbsoluteMaxX;  // 0 when the axis is absent
  UINT64 AbsoluteMaxY;
  UINT64 AbsoluteMaxZ;
  UINT32 Attributes;
};
static_assert(sizeof(EFI_ABSOLUTE_POINTER_MODE) == 56, "absolute pointer mode");

// Active buttons.
#define EFI_ABSP_TouchActive 0x00000001
#define EFI_ABS_AltActive 0x00000002

struct EFI_ABSOLUTE_POINTER_STATE {
  UINT64 CurrentX;
  UINT64 CurrentY;
  UINT64 CurrentZ;
  UINT32 ActiveButtons;
};
static_assert(sizeof(EFI_ABSOLUTE_POINTER_STATE) == 32, "absolute pointer state");

struct EFI_ABSOLUTE_POINTER_PROTOCOL;

typedef EFI_STATUS(EFIAPI* EFI_ABSOLUTE_POINTER_RESET)(EFI_ABSOLUTE_POINTER_PROTOCOL* This,
                                                       BOOLEAN ExtendedVerification);
// EFI_NOT_READY when the state did not change since the last call.
typedef EFI_STATUS(EFIAPI* EFI_ABSOLUTE_POINTER_GET_STATE)(EFI_ABSOLUTE_POINTER_PROTOCOL* This,
                                                           EFI_ABSOLUTE_POINTER_STATE* State);

struct EFI_ABSOLUTE_POINTER_PROTOCOL {
  EFI_ABSOLUTE_POINTER_RESET Reset;
  EFI_ABSOLUTE_POINTER_GET_STATE GetState;
  EFI_EVENT WaitForInput;
  EFI_ABSOLUTE_POINTER_MODE* Mode;
};
static_assert(sizeof(EFI_ABSOLUTE_POINTER_PROTOCOL) == 32, "absolute pointer");
