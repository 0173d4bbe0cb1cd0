// The file-system volumes, with the USB flash drives told apart: the
// screen capture, the user profiles and the flash utility pick a volume
// from this list and name files on it as "fsN:\path".
//
// N is the volume's position among all Simple File System handles in the
// order the firmware returns them (not necessarily the shell's mapping).
// A volume is a USB flash drive when its device path, walked from the
// start, reaches a USB messaging node (type 3, subtype 5) before any other
// messaging node, and no CD-ROM media node (type 4, subtype 2) follows.
//
// The list (gUsbVolumes) is filled by RefreshUsbVolumes and emptied by
// FreeUsbVolumes, both by the caller that uses it; it owns every array
// and string. Display names are "fsN:\ [S MB]" and, for USB volumes,
// "fsN:\ [USB S MB]" (S the size in MiB), or the plain name when the size
// cannot be read (also when the volume cannot be opened).
#pragma once

#include "uefi/protocols/device_path.h"
#include "uefi/uefi.h"

namespace gui {

struct UsbVolumeList {
  UINT64 volumeCount;
  UINT64 usbCount;
  UINT64* usbIndexMap;  // per USB volume: its N
  UINT8* isUsb;         // per volume
  EFI_HANDLE* handles;  // per volume
  CHAR16** names;       // per volume: "fsN:\"
  CHAR16** displayNames;
  CHAR16** usbNames;  // per USB volume
  CHAR16** usbDisplayNames;
};
extern UsbVolumeList gUsbVolumes;

// Clears the list (without freeing: callers free a list they filled
// first) and builds it. EFI_SUCCESS, also with no USB volume;
// EFI_UNSUPPORTED when there is no file system or memory runs out.
EFI_STATUS RefreshUsbVolumes();
// Frees everything the list holds and zeroes it. Returns 0.
UINT64 FreeUsbVolumes();

// The names a drive list shows, one copy per volume (the caller's: free
// with FreeVolumeNames): every volume's display name, or the USB volumes'
// plain or display names; a display name that is missing (the volume
// could not be read) falls back to the plain name. At most `max` names;
// null (and *count 0) for none or when memory runs out.
enum class VolumeNames : UINT8 { kAllDisplay, kUsbPlain, kUsbDisplay };
CHAR16** CopyVolumeNames(const UsbVolumeList& list, VolumeNames which, UINT64 max, UINT32* count);
void FreeVolumeNames(CHAR16** names, UINT32 count);

// The USB rule above, for a path of at most the engine's device-path
// limit.
bool IsUsbFlashDrivePath(const EFI_DEVICE_PATH_PROTOCOL* path);

}  // namespace gui
