// The emulated board's DXE services: the DXE services table (a
// configuration table) with ProcessFirmwareVolume and the dispatcher.
//
// ProcessFirmwareVolume checks and publishes a volume held in memory as a
// handle with Firmware Volume 2 and a device path. Dispatch walks every
// published volume and starts its driver files in volume order, each
// loaded through its device path (the volume's path and the file's
// FvFile node) as a board's dispatcher loads them, so that the driver's
// Loaded Image names the volume's handle and the file. A driver that
// carries a dependency expression is not started: this dispatcher does
// not evaluate them.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/emu/machine.h"
#include "platform/emu/storage/fv_device.h"
#include "uefi/pi/dxe_services.h"

namespace emu::storage {

class DxeCore : public Component {
 public:
  explicit DxeCore(Machine& machine);
  ~DxeCore() override;

  // The machine's DXE core, made and installed on first use.
  static DxeCore& Of(Machine& machine);

  EFI_STATUS ProcessFirmwareVolume(const void* data, size_t size, EFI_HANDLE* handle);
  EFI_STATUS Dispatch();
  // Publishes every firmware volume the HOB list names (EFI_HOB_TYPE_FV).
  void ProcessHobVolumes();

  const std::vector<FvDevice*>& Volumes() const { return volumes_; }
  EFI_DXE_SERVICES* Table() { return &table_; }

 private:
  static EFI_STATUS EFIAPI ProcessFirmwareVolumeService(const VOID* header, UINTN size, EFI_HANDLE* handle);
  static EFI_STATUS EFIAPI DispatchService();
  static EFI_STATUS EFIAPI ScheduleService(EFI_HANDLE volume, const EFI_GUID* file);
  static EFI_STATUS EFIAPI TrustService(EFI_HANDLE volume, const EFI_GUID* file);

  Machine& machine_;
  EFI_DXE_SERVICES table_{};
  std::vector<FvDevice*> volumes_;
  std::set<std::pair<const FvDevice*, size_t>> seen_;  // driver files already considered
  bool dispatching_ = false;
  std::string label_, description_;  // of the driver being started
  std::vector<uint8_t> path_;
};

}  // namespace emu::storage
