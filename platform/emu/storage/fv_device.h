// A firmware volume as a device of the emulated board: a handle with the
// Firmware Volume 2 protocol over a parsed volume image, and a device path
// (Fv(name) for a named volume, else the memory range it occupies).
#pragma once

#include <memory>
#include <vector>

#include "platform/emu/machine.h"
#include "platform/emu/storage/firmware_volume.h"
#include "uefi/pi/firmware_volume2.h"

namespace emu::storage {

class FvDevice : public Component {
 public:
  // Installs the protocols on a new handle; check Status().
  FvDevice(Machine& machine, std::unique_ptr<FvImage> image);
  ~FvDevice() override;

  EFI_STATUS Status() const { return status_; }
  EFI_HANDLE Handle() const { return handle_; }
  const FvImage& Image() const { return *image_; }
  EFI_FIRMWARE_VOLUME2_PROTOCOL* Protocol() { return &iface_.protocol; }
  const std::vector<uint8_t>& DevicePath() const { return devicePath_; }

  // The device behind a protocol pointer this class made, or null.
  static FvDevice* From(const EFI_FIRMWARE_VOLUME2_PROTOCOL* protocol);

 private:
  struct Interface {
    EFI_FIRMWARE_VOLUME2_PROTOCOL protocol;
    uint64_t magic;
    FvDevice* owner;
  };

  static EFI_STATUS EFIAPI GetVolumeAttributes(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This,
                                               EFI_FV_ATTRIBUTES* attributes);
  static EFI_STATUS EFIAPI SetVolumeAttributes(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This,
                                               EFI_FV_ATTRIBUTES* attributes);
  static EFI_STATUS EFIAPI ReadFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This, const EFI_GUID* name, VOID** buffer,
                                    UINTN* bufferSize, EFI_FV_FILETYPE* foundType,
                                    EFI_FV_FILE_ATTRIBUTES* fileAttributes, UINT32* authStatus);
  static EFI_STATUS EFIAPI ReadSection(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This, const EFI_GUID* name,
                                       EFI_SECTION_TYPE type, UINTN instance, VOID** buffer, UINTN* bufferSize,
                                       UINT32* authStatus);
  static EFI_STATUS EFIAPI WriteFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This, UINT32 count,
                                     EFI_FV_WRITE_POLICY policy, EFI_FV_WRITE_FILE_DATA* data);
  static EFI_STATUS EFIAPI GetNextFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This, VOID* key, EFI_FV_FILETYPE* fileType,
                                       EFI_GUID* name, EFI_FV_FILE_ATTRIBUTES* attributes, UINTN* size);
  static EFI_STATUS EFIAPI GetInfo(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This, const EFI_GUID* type, UINTN* bufferSize,
                                   VOID* buffer);
  static EFI_STATUS EFIAPI SetInfo(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This, const EFI_GUID* type, UINTN bufferSize,
                                   const VOID* buffer);

  EFI_FV_FILE_ATTRIBUTES FileAttributes(const FvFile& file) const;
  // Hands out `size` bytes at `data` by the protocol's buffer rules.
  EFI_STATUS Deliver(const uint8_t* data, size_t size, VOID** buffer, UINTN* bufferSize);

  Machine& machine_;
  std::unique_ptr<FvImage> image_;
  Interface iface_{};
  std::vector<uint8_t> devicePath_;
  EFI_HANDLE handle_ = nullptr;
  EFI_STATUS status_ = EFI_NOT_STARTED;
};

}  // namespace emu::storage
