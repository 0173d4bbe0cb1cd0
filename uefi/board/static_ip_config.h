// The board's static IP configuration service: sets the NIC's address,
// mask and gateway from dotted texts.
#pragma once

#include "uefi/system_table.h"

inline constexpr EFI_GUID kStaticIpConfigProtocolGuid = {
    0x9E88D0A4, 0xC5AF, 0x49B6, {0x84, 0xD2, 0x6F, 0x0B, 0x38, 0x22, 0x27, 0x8C}};

// Member 0: Mode 1 (set), *Index all ones (the first NIC), the three
// dotted texts, Persist FALSE, and an empty text.
typedef EFI_STATUS(EFIAPI* STATIC_IP_CONFIG_SET)(UINTN Mode, UINTN* Index, CHAR16* Station, CHAR16* Mask,
                                                 CHAR16* Gateway, BOOLEAN Persist, CHAR16* Empty);

struct StaticIpConfigProtocol {
  STATIC_IP_CONFIG_SET Set;
};
