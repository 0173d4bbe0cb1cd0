// The copy of a download to a USB drive: which file-system volumes are
// USB drives, the name a file is saved under, and the write into a
// drive's root.
//
// A volume is a USB drive when its device path, walked from the start,
// holds a USB node (messaging, subtype 5) before any other messaging node
// and no CD-ROM node after it: wherever the controller sits (on this
// board the chipset's xHCI is behind a PCI bridge).
//
// The file name comes from the server (the archive's entry): it is cut
// down to a plain FAT name of the drive's root before anything is opened.
// A file is never replaced without being asked for: the caller who asked
// the user says so; otherwise a free name is taken.
#pragma once

#include "uefi/protocols/device_path.h"
#include "uefi/status.h"
#include "uefi/types.h"

namespace net {

bool IsUsbDrivePath(const EFI_DEVICE_PATH_PROTOCOL* path);

// The Simple File System handles that are USB drives, in the firmware's
// order, as a new pool array (the caller frees it; null when there is
// none). EFI_SUCCESS, with *count possibly 0; EFI_NOT_FOUND when there is
// no file-system volume at all; EFI_INVALID_PARAMETER.
EFI_STATUS LocateUsbDrives(EFI_HANDLE** drives, UINTN* count);

inline constexpr UINTN kUsbFileNameSize = 16;  // characters, terminator included

// The name a file called `name` (`length` bytes, from a server) is saved
// as: its last part (after any '/' or '\'), cut to 15 characters, each
// character other than a letter, digit, '-', '_', '~' or '.' made '_',
// and so are a leading dot, a dot after a dot and a final dot (no "..",
// no hidden or empty stem). False, `out` empty, when nothing is left.
bool MakeUsbFileName(const CHAR8* name, UINTN length, CHAR16 out[kUsbFileNameSize]);

enum class UsbCopyMode {
  NewName,  // a name that is taken: "STEM~N.EXT" with the first free N of 1-99
  Replace,  // the user agreed: the old file is deleted first, nothing of it stays
};

// Writes `size` bytes as `name` into the root of `drive` (a USB drive's
// handle), the name used into `written`. A write that fails removes what
// it wrote. EFI_SUCCESS; EFI_INVALID_PARAMETER for a drive that is no USB
// drive or a name MakeUsbFileName would change; EFI_ACCESS_DENIED when no
// free name is left or the old file cannot be removed; else the file
// system's status (EFI_VOLUME_FULL, EFI_WRITE_PROTECTED, ...).
EFI_STATUS CopyToUsbDrive(EFI_HANDLE drive, const CHAR16* name, const VOID* data, UINTN size, UsbCopyMode mode,
                          CHAR16 written[kUsbFileNameSize]);

}  // namespace net
