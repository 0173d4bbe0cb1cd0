// Stand-ins for the services the setup driver expects of a board's
// firmware that a general-purpose UEFI firmware (OVMF) lacks: the key-code
// input service over Simple Text Input Ex, the GUI pointer protocol over
// the absolute or simple pointer, and console control. The launcher
// installs them before it hands the firmware volume to the dispatcher.
#pragma once

#include "uefi/uefi.h"

EFI_STATUS InstallPlatformStandIns(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable);
