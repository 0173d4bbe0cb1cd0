/*
 * Finds a file's raw section by asking one firmware volume after another. ReadFirmwarePicture
 * collects the handles of all volumes and passes the list to ReadFvRawSection, which takes
 * ownership of it and returns the section in a pool buffer owned by the caller.
 */
#include "engine/core/firmware_files.h"

#include "base/guid.h"
#include "base/pool.h"
#include "base/services.h"
#include "uefi/pi/ffs.h"
#include "uefi/pi/firmware_volume2.h"

namespace engine {

EFI_STATUS ReadFvRawSection(const EFI_GUID* file, VOID** buffer, UINTN* size, UINTN handleCount, EFI_HANDLE* handles) {
  EFI_STATUS result = EFI_NOT_FOUND;
  if (file && buffer && size && fw::gBootServices) {
    *buffer = nullptr;
    *size = 0;
    for (UINTN i = 0; handles && i < handleCount; ++i) {
      EFI_FIRMWARE_VOLUME2_PROTOCOL* volume = nullptr;
      if (EFI_ERROR(fw::gBootServices->HandleProtocol(handles[i], fw::GuidPtr(kEfiFirmwareVolume2ProtocolGuid),
                                                      reinterpret_cast<VOID**>(&volume))) ||
          !volume)
        continue;
      // A null buffer pointer makes ReadSection allocate the buffer itself, so this must be reset
      // for each volume.
      VOID* data = nullptr;
      UINTN dataSize = 0;
      UINT32 authentication = 0;
      EFI_STATUS status = volume->ReadSection(volume, file, EFI_SECTION_RAW, 0, &data, &dataSize, &authentication);
      if (!EFI_ERROR(status)) {
        *buffer = data;
        *size = dataSize;
        result = EFI_SUCCESS;
        break;
      }
      // Ends the search, whereas any other error only moves on to the next volume.
      if (status == EFI_BUFFER_TOO_SMALL) {
        result = status;
        break;
      }
    }
  } else {
    result = EFI_INVALID_PARAMETER;
  }
  // Reached on invalid arguments too, so the caller must not touch the list afterwards.
  fw::PoolFree(handles);
  return result;
}

EFI_STATUS ReadFirmwarePicture(const EFI_GUID* file, VOID** data, UINTN* size) {
  if (!file || !data || !size || !fw::gBootServices) return EFI_INVALID_PARAMETER;
  *data = nullptr;
  *size = 0;
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  EFI_STATUS status = fw::gBootServices->LocateHandleBuffer(ByProtocol, fw::GuidPtr(kEfiFirmwareVolume2ProtocolGuid),
                                                            nullptr, &count, &handles);
  if (EFI_ERROR(status)) return status;
  // The handle list is not freed here because ReadFvRawSection does that.
  return ReadFvRawSection(file, data, size, count, handles);
}

}  // namespace engine
