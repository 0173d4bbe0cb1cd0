// EDID protocols on a Graphics Output handle: the display's identification
// block as read from the monitor (Discovered) and as in use (Active).
#pragma once

#include "uefi/types.h"

inline constexpr EFI_GUID kEfiEdidDiscoveredProtocolGuid = {
    0x1C0C34F6, 0xD380, 0x41FA, {0xA0, 0x49, 0x8A, 0xD0, 0x6C, 0x1A, 0x66, 0xAA}};
inline constexpr EFI_GUID kEfiEdidActiveProtocolGuid = {
    0xBD8C1056, 0x9F36, 0x44EC, {0x92, 0xA8, 0xA6, 0x33, 0x7F, 0x81, 0x79, 0x86}};

// Both protocols share this layout. SizeOfEdid is 0 and Edid null when the
// display gave no data; otherwise SizeOfEdid is a multiple of 128.
struct EFI_EDID_DISCOVERED_PROTOCOL {
  UINT32 SizeOfEdid;
  UINT8* Edid;
};
static_assert(sizeof(EFI_EDID_DISCOVERED_PROTOCOL) == 16, "EDID protocol");

typedef EFI_EDID_DISCOVERED_PROTOCOL EFI_EDID_ACTIVE_PROTOCOL;
