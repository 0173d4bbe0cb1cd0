// CpuNameProtocol: the processor's brand string as the board's CPU
// initialisation read it. Name points at a terminated ASCII text that
// lives as long as the interface.
#pragma once

#include "uefi/types.h"

inline constexpr EFI_GUID kCpuNameProtocolGuid = {
    0x6079A6D3, 0xA360, 0x4AFC, {0x85, 0xA4, 0xD2, 0xBB, 0xA5, 0x7E, 0x5E, 0x1C}};

struct CpuNameProtocol {
  const CHAR8* Name;
};
