// The flash driver swap: the update file's own flash driver replaces the
// running one's FlashProtocol, only after the whole file is authenticated
// and only once the new driver runs.
//
// PrepareFlashDriver authenticates the file (update_file.h), finds the
// flash driver's PE32 section in its image (image_walk.h), loads and
// starts it, takes the new FlashProtocol from the new image's handle and
// only then removes every other FlashProtocol. Whatever fails on the way
// leaves the running driver installed. When the new driver later fails
// (it refuses the image, or the flash fails), RestoreFlashDriver puts the
// old instances back and removes the new driver.
#pragma once

#include "uefi/board/flash.h"
#include "uefi/status.h"
#include "uefi/types.h"
#include "update/flash/update_file.h"

namespace update {

inline constexpr UINTN kMaxFlashInstances = 8;

struct FlashDriverSwap {
  EFI_HANDLE newImage;
  FlashProtocol* flash;  // the new driver's, from its image handle
  UINTN oldCount;
  EFI_HANDLE oldHandles[kMaxFlashInstances];
  VOID* oldInterfaces[kMaxFlashInstances];
};

// EFI_SUCCESS: the new driver's FlashProtocol is the only one installed,
// *image describes the authenticated file. Otherwise nothing changed:
// the verdict's status when the file is refused (*verdict says why;
// kAccepted for the later steps), EFI_NOT_FOUND without a flash driver,
// LoadImage's or StartImage's error, EFI_NOT_FOUND when the driver
// installed no FlashProtocol on its handle, or the first uninstall's
// error.
EFI_STATUS PrepareFlashDriver(const UINT8* file, UINTN size, const UpdatePublicKey& key, const RunningFirmware& running,
                              FlashDriverSwap* swap, UpdateImage* image, UpdateFileVerdict* verdict);
// The same with the built-in key and this firmware's identity.
EFI_STATUS PrepareFlashDriver(const UINT8* file, UINTN size, FlashDriverSwap* swap, UpdateImage* image,
                              UpdateFileVerdict* verdict);

// After a failure of the new driver, or when the user declines the flash
// once the new driver runs: reinstalls the old FlashProtocol instances on
// their handles, removes the new one and unloads its image.
void RestoreFlashDriver(FlashDriverSwap* swap);

// The driver's Verify and Flash of the file (the option word written
// first). EFI_SUCCESS, or EFI_UNSUPPORTED when the driver refuses or
// fails.
EFI_STATUS VerifyWithDriver(FlashProtocol* flash, const UINT8* file);
EFI_STATUS FlashWithDriver(FlashProtocol* flash, const UINT8* file, FLASH_PROGRESS progress);

}  // namespace update
