// DimmInfoProtocol: what the board's memory initialisation learnt of each
// DIMM slot. Member 0 fills a caller's record for a slot (0-based);
// EFI_NOT_FOUND for an empty or missing slot.
#pragma once

#include <stddef.h>

#include "uefi/status.h"
#include "uefi/types.h"

inline constexpr EFI_GUID kDimmInfoProtocolGuid = {
    0x0D1F9240, 0x9866, 0x492B, {0x9F, 0xB8, 0xD6, 0x5C, 0x0D, 0x0F, 0xAF, 0x74}};

inline constexpr UINTN kDimmPartTextChars = 52;

struct DimmInfoRecord {
  CHAR16 PartText[kDimmPartTextChars];  // maker and part number, terminated
  UINT64 SizeMb;
  UINT64 SpeedMhz;
};
static_assert(offsetof(DimmInfoRecord, SizeMb) == 104, "DIMM record layout");
static_assert(offsetof(DimmInfoRecord, SpeedMhz) == 112, "DIMM record layout");

struct DimmInfoProtocol;
typedef EFI_STATUS(EFIAPI* DIMM_INFO_GET)(DimmInfoProtocol* This, UINT8 Slot, DimmInfoRecord* Record);

struct DimmInfoProtocol {
  DIMM_INFO_GET GetDimm;  // member 0
};
