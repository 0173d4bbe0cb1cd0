// The UEFI Shell: its protocol, and the older shell interface that EFI 1.1
// shells install on their image handle. The boot path watches for either
// to tidy the screen before a shell starts.
#pragma once

#include "uefi/types.h"

inline constexpr EFI_GUID kEfiShellProtocolGuid = {
    0x6302D008, 0x7F9B, 0x4F30, {0x87, 0xAC, 0x60, 0xC9, 0xFE, 0xF5, 0xDA, 0x4E}};
inline constexpr EFI_GUID kEfiShellInterfaceGuid = {
    0x47C7B223, 0xC42A, 0x11D2, {0x8E, 0x57, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
