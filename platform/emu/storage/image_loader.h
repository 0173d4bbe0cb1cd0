// How LoadImage finds the file a device path names: a firmware-volume file
// (the volume's path and an FvFile node: its PE32 section), or a file on a
// Simple File System volume (the volume's path and file-path nodes). With
// BootPolicy set, a path that ends at a file system volume loads the
// removable-media boot file \EFI\BOOT\BOOTX64.EFI. Both go through the
// protocols on the handles, so any volume a driver installs works too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/emu/machine.h"

namespace emu::storage {

// Sets the machine's image file loader.
void InstallImageLoader(Machine& machine);

// The file-path nodes of a device path joined into one path, or empty
// when the path holds anything else before its end.
std::u16string FilePathOf(const EFI_DEVICE_PATH_PROTOCOL* path);

extern const char16_t kRemovableMediaBootFile[];  // \EFI\BOOT\BOOTX64.EFI

}  // namespace emu::storage
