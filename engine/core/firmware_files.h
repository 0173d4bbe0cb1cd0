// Reading firmware-volume files: a raw section of a named file from the
// volumes the platform has (pictures, fonts), and the sections of the
// driver's own file (its setup data).
#pragma once

#include "uefi/uefi.h"

namespace engine {

// The raw section (instance 0) of a firmware file: tries the firmware
// volumes of the handle list in order; the first success gives a new pool
// buffer (the caller frees it) and its size. EFI_BUFFER_TOO_SMALL is
// returned at once, otherwise EFI_NOT_FOUND. The handle list (a pool
// buffer, as LocateHandleBuffer gives it) is freed in every case.
EFI_STATUS ReadFvRawSection(const EFI_GUID* file, VOID** buffer, UINTN* size, UINTN handleCount, EFI_HANDLE* handles);

// The raw section of a firmware file found in any firmware volume (a new
// pool buffer the caller frees).
EFI_STATUS ReadFirmwarePicture(const EFI_GUID* file, VOID** data, UINTN* size);

}  // namespace engine
