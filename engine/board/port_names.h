// Boot options on fixed disks named after the board's connector: when
// setup is entered, a boot option whose path starts with a hard-drive
// media node gets the connector ("SATA6G_1", "M.2") and the disk's
// controller name appended to the description it shows, or
// " (Drive not present)" when no file system lies on its path.
//
// The decorated text is display-only: it replaces BootOptionInfo's
// Description, while StoredDescription (what anything writing the load
// option back uses) keeps the variable's own text, so the suffix never
// reaches NVRAM and never piles up from boot to boot.
#pragma once

#include "uefi/uefi.h"

namespace engine {

inline constexpr UINT8 kPortNone = 255;
inline constexpr UINT8 kPortM2 = 4;

// EnterSetupHook: decorates every such boot option's shown description.
void AddPortNamesToBootOptions();

// The decorated text for one option (a new pool string), or null when it
// stays as it is: a path that expands to no partition, or a disk that is
// not a partition's.
CHAR16* PortDescription(const EFI_DEVICE_PATH_PROTOCOL* path, UINTN pathSize, const CHAR16* description);

// The whole disk of a partition's Block I/O handle (the handle itself
// when anything fails).
EFI_HANDLE WholeDiskHandle(EFI_HANDLE handle);

// The disk's controller name printed into `text` (capacity characters,
// trailing blanks removed); returns its length, 0 when none is found.
UINTN DiskControllerName(EFI_HANDLE disk, CHAR16* text, UINTN capacity);

// The board connector of a disk: 0-3 and 5+ SATA ports, kPortM2, or
// kPortNone (NVMe, an unknown controller, no Disk Info).
UINT8 SataPortOfDisk(EFI_HANDLE disk);

}  // namespace engine
