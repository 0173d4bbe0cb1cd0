// BoardClockProtocol: the board's clock and memory figures, read by the
// graphical setup's board information. The interface is a record of
// UINT32 values that the board keeps current (the setup reads them each
// time it shows them).
#pragma once

#include <stddef.h>

#include "uefi/types.h"

inline constexpr EFI_GUID kBoardClockProtocolGuid = {
    0x49079BF4, 0x022F, 0x4E13, {0xB4, 0x0F, 0x11, 0x51, 0x0A, 0x69, 0x49, 0xCF}};

struct BoardClockProtocol {
  UINT32 CpuMhz;         // processor clock, MHz
  UINT32 ApuTenthsMhz;   // integrated graphics clock, 0.1 MHz
  UINT32 CpuRatioMilli;  // processor ratio, thousandths (36250: 36.25x)
  UINT32 DramMhz;        // memory clock, MHz
  UINT32 InstalledMemoryMb;
};
static_assert(offsetof(BoardClockProtocol, CpuMhz) == 0, "board clock layout");
static_assert(offsetof(BoardClockProtocol, ApuTenthsMhz) == 4, "board clock layout");
static_assert(offsetof(BoardClockProtocol, CpuRatioMilli) == 8, "board clock layout");
static_assert(offsetof(BoardClockProtocol, DramMhz) == 12, "board clock layout");
static_assert(offsetof(BoardClockProtocol, InstalledMemoryMb) == 16, "board clock layout");
