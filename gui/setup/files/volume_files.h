// Files on the volumes of a UsbVolumeList (usb_volumes.h), named by paths
// "fsN:\dir\name": open, read whole, write whole, list a directory.
//
// Files returned open are the caller's to Close. Failures give null or 0
// and show nothing to the user: the callers say what failed.
#pragma once

#include "gui/setup/files/usb_volumes.h"
#include "uefi/protocols/simple_file_system.h"
#include "uefi/uefi.h"

namespace gui {

// Not a volume number: what ParseVolumeNumber gives for a path that does
// not start "fs<digits>:" (and for a number past 2^64 - 1).
inline constexpr UINT64 kNoVolume = ~UINT64(0);

// N of a path that starts "fsN:" ("fs3:\a.bin" gives 3; "FS3:" too).
UINT64 ParseVolumeNumber(const CHAR16* path);

// Removes a leading and a trailing run of c, in place.
void TrimChar(CHAR16* text, CHAR16 c);

// Opens the file the path names on its volume (the part from the first
// backslash), in EFI_FILE_MODE_* mode; a file opened to read is at
// position 0. Null when the list has no such volume, the volume or the
// file cannot be opened, or the path has no backslash.
EFI_FILE_PROTOCOL* OpenVolumeFile(const UsbVolumeList* list, const CHAR16* path, UINT64 openMode);

// Reads the whole file into a new pool buffer (*data, the caller frees
// it). infoSize is the first size tried for the file's information (0:
// 288 bytes). Files larger than maxSize are refused: the file is outside
// media and each caller knows how large its files can be. Returns the
// bytes read (also in *size), 0 on any failure (then *data is null).
UINT64 ReadWholeFile(EFI_FILE_PROTOCOL* file, void** data, UINT64* size, UINT64 infoSize, UINT64 maxSize);

// Writes `size` bytes from *data at the start of the file and cuts the
// file there, so that a longer file of that name keeps no old bytes
// after them. *written receives the bytes written (0 on failure).
// EFI_INVALID_PARAMETER for a null file, data or written; otherwise the
// first failing step's status.
EFI_STATUS WriteFileBytes(EFI_FILE_PROTOCOL* file, void* const* data, UINT64* written, UINT64 size);

// One directory's entries (owned by the caller: FreeDirectoryListing).
struct DirectoryListing {
  UINT64 count;
  CHAR16** names;
  UINT8* isDirectory;
  UINT64* fileSizes;  // files only (0 for directories)
  EFI_TIME* modified;
};

// The entries of the directory the path names, "." left out: every
// directory, and the files whose names contain either fragment (case
// sensitive; an empty fragment matches every name, a null one none).
// Null when the directory cannot be opened or memory runs out.
DirectoryListing* ListDirectory(const UsbVolumeList* list, const CHAR16* path, const CHAR16* const fragments[2]);
void FreeDirectoryListing(DirectoryListing* listing);

}  // namespace gui
