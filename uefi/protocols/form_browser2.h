// Form Browser 2 protocol: the platform's form browser, which drivers call
// (SendForm) to show their HII forms. This driver installs its own and
// removes every other instance.
#pragma once

#include "uefi/types.h"

inline constexpr EFI_GUID kEfiFormBrowser2ProtocolGuid = {
    0xB9D4C360, 0xBCFB, 0x4F9B, {0x92, 0x98, 0x53, 0xC1, 0x36, 0x98, 0x22, 0x58}};
