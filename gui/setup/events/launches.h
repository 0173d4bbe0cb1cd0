// Boots and launches started from setup (a boot-now item, the boot
// override, the special controls that start a firmware-volume file or a
// file on a file system).
//
// Every image is loaded with LoadImage from a device path (the engine's
// LaunchBootOption), so that the platform's image verification decides
// it; nothing is loaded from a buffer or started unchecked. Around the
// launch the screen is saved, the GUI's pointer paused and the graphics
// mode remembered; afterwards all three come back and CurrentFrame is
// shown again with its texts refreshed.
#pragma once

#include "uefi/uefi.h"

namespace gui {

// Runs `launch` (a boot or an image start that may return) inside the
// save and restore above; its status.
using SetupLaunch = EFI_STATUS (*)(void* context);
EFI_STATUS RunFromSetup(SetupLaunch launch, void* context);

// What became of a launch.
enum class LaunchVerdict : UINT8 {
  Started,   // an image started (and has returned)
  Denied,    // the platform's security policy refused an image, none started
  NotFound,  // no image could be loaded
};
// The verdict of one attempt's status.
LaunchVerdict VerdictOf(EFI_STATUS status);

// Tries the firmware-volume file `file` on every volume (when given), then
// each path of `paths` (separated by "|"; null or empty for none) on every
// file system, until one starts. A refusal (EFI_SECURITY_VIOLATION or
// EFI_ACCESS_DENIED) at any attempt makes the verdict Denied unless a
// later attempt started.
LaunchVerdict LaunchImageFromSetup(const EFI_GUID* file, const CHAR16* paths);

}  // namespace gui
