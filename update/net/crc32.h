// CRC-32 of the ZIP format and IEEE 802.3 (reflected polynomial
// 0xEDB88320, initial value and final XOR all ones): the value the boot
// service CalculateCrc32 computes, without a firmware service, so that the
// archive reader stays a pure function of its input.
#pragma once

#include "uefi/types.h"

namespace net {

// The CRC of `size` bytes, continued from `crc` (0 to start).
UINT32 Crc32(const VOID* data, UINTN size, UINT32 crc = 0);

}  // namespace net
