// The POST key service: this driver's interface for firmware modules that
// poll the POST hot keys themselves (the same poll as the POST timer's)
// or stop the POST key timer, and have the drives freeze-locked before
// they boot something themselves.
#pragma once

#include "uefi/status.h"
#include "uefi/types.h"

// {42544F90-B0C2-42F2-884D-2769AE6599C5}
inline constexpr EFI_GUID kPostKeyServiceProtocolGuid = {
    0x42544F90, 0xB0C2, 0x42F2, {0x88, 0x4D, 0x27, 0x69, 0xAE, 0x65, 0x99, 0xC5}};
struct PostKeyServiceProtocol {
  EFI_STATUS(EFIAPI* PollPostHotKeys)(UINT8* setupRequested, UINT32* bootFlow);
  EFI_STATUS(EFIAPI* StopPostKeyTimer)();
  // Freeze-locks every drive of the HDD-security service not frozen yet
  // (EFI_SUCCESS when all are).
  EFI_STATUS(EFIAPI* RunHddSecurityOnce)();
};
