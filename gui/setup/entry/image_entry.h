// The entry point of the fwsetup driver image.
#pragma once

#include "uefi/uefi.h"

extern "C" EFI_STATUS EFIAPI FwSetupImageEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable);
