// BoardPciInfoProtocol: the board's PCI layout record. The fourth word of
// the interface points at the record; its byte 29 is the index (into the
// board's bridge table) of the bridge that leads to the chipset, 255 when
// there is none.
#pragma once

#include <stddef.h>

#include "uefi/types.h"

inline constexpr EFI_GUID kBoardPciInfoProtocolGuid = {
    0xDB4A79AC, 0x5BBB, 0x4625, {0xA6, 0x9E, 0xFE, 0xBF, 0x9D, 0x6D, 0x95, 0xEB}};

inline constexpr UINTN kBoardPciChipsetBridgeByte = 29;
inline constexpr UINT8 kBoardPciNoChipsetBridge = 255;

struct BoardPciInfoProtocol {
  UINT64 Reserved[3];
  const UINT8* Record;  // the fourth word
};
static_assert(offsetof(BoardPciInfoProtocol, Record) == 24, "board PCI information layout");
