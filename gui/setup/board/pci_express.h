// The board's PCI Express configuration space (ECAM at 0xF8000000), which
// the drive texts and the live memory values read through the hardware
// seam: one 4 KB block per function, extended registers included.
#pragma once

#include "uefi/types.h"

namespace gui {

inline constexpr UINT64 kPciExpressBase = 0xF8000000;

inline constexpr UINT64 PciExpressAddress(UINT8 bus, UINT8 device, UINT8 function, UINT16 reg) {
  return kPciExpressBase | UINT64(bus) << 20 | UINT64(device & 0x1F) << 15 | UINT64(function & 7) << 12 | (reg & 0xFFF);
}

}  // namespace gui
