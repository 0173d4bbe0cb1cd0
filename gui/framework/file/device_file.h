// Files on the UEFI Simple File System volumes, for the file port.
//
// A device file is opened by a path "fsN:\dir\file" (N the decimal index
// of the volume in the list LocateHandleBuffer gives, rebuilt on every
// open so that a drive plugged in since is found) or "LABEL:\dir\file",
// whose LABEL must equal a volume's label exactly (an underscore standing
// for a space). A numeric "fsN" always means the volume index, whatever the
// labels say. The record of an open file sits between two 32-bit tags
// that every operation checks.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "uefi/protocols/simple_file_system.h"
#include "uefi/uefi.h"

namespace gui {

inline constexpr uint32_t kDeviceFileHeadTag = 0x4B4D4641;  // "AFMK" in memory order
inline constexpr uint32_t kDeviceFileTailTag = 0x444D5A56;  // "VZMD"
// The longest path the port builds or takes, in bytes with its NUL.
inline constexpr size_t kMaxPortPath = 512;

struct DeviceFile {
  uint32_t kind;  // 3: a file on a Simple File System volume
  EFI_HANDLE device;
  uint64_t position;
  uint64_t size;
  EFI_FILE_SYSTEM_INFO* volumeInfo;
  EFI_FILE_INFO* fileInfo;
  EFI_FILE_PROTOCOL* file;
};

// The volumes that carry Simple File System, in LocateHandleBuffer order.
// Returns the count (0 when none); *handles is a pool block the caller
// frees.
size_t ListVolumes(EFI_HANDLE** handles);

// Opens a file (flags: bit 0 read, bit 1 write, passed as the open mode);
// null on any failure.
DeviceFile* OpenDeviceFile(const char* path, uint32_t flags);
// Reads up to `length` bytes at the position; *read gets what the volume
// read. EFI_END_OF_FILE when the position is at the end.
EFI_STATUS DeviceFileRead(DeviceFile* file, void* buffer, size_t length, size_t* read);
// Seeks (origin 0 start, 1 current, 2 end with offset 0); a position beyond
// the size gives EFI_NOT_FOUND.
EFI_STATUS DeviceFileSeek(DeviceFile* file, int64_t offset, int origin);
EFI_STATUS DeviceFileClose(DeviceFile* file);
// True when the record's tags are whole.
bool DeviceFileIntact(const DeviceFile* file);

}  // namespace gui
