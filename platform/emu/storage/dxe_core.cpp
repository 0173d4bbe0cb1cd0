/*
 * Publishes firmware volumes and starts the drivers found in them, behind a DXE services table
 * that guest code can call. The table's static functions take no context, so they find the
 * instance through Of and the current machine. ProcessFirmwareVolume parses a volume, makes a
 * device for it and appends it to volumes_; Dispatch walks that list and loads the drivers by
 * device path. Volumes therefore have to be processed before their drivers can be found, though a
 * running driver may add more. seen_ persists between calls, so a driver file is considered once
 * in the life of the core.
 */
#include "platform/emu/storage/dxe_core.h"

#include <cstring>

#include "platform/emu/device_path_text.h"
#include "uefi/pi/hob.h"

namespace emu {
uint32_t EmuCrc32(const void* data, size_t size);
}

namespace emu::storage {

namespace {

// One stub can fill table slots with differing parameter lists because it reads no arguments.
EFI_STATUS EFIAPI Unsupported() { return EFI_UNSUPPORTED; }

// The name used in log lines: the file's user interface text, or its GUID when that is missing or
// empty.
std::string FileLabel(const FvImage& image, const FvFile& file) {
  std::u16string ui = image.UiName(file);
  return ui.empty() ? GuidToText(file.name) : Utf16ToUtf8(ui);
}
}  // namespace

DxeCore::DxeCore(Machine& machine) : machine_(machine) {
  table_.Hdr.Signature = DXE_SERVICES_SIGNATURE;
  table_.Hdr.Revision = (1u << 16) | 70u;  // PI 1.7
  table_.Hdr.HeaderSize = sizeof table_;
  void* unsupported = reinterpret_cast<void*>(&Unsupported);
  for (void** p :
       {&table_.AddMemorySpace, &table_.AllocateMemorySpace, &table_.FreeMemorySpace, &table_.RemoveMemorySpace,
        &table_.GetMemorySpaceDescriptor, &table_.SetMemorySpaceAttributes, &table_.GetMemorySpaceMap,
        &table_.AddIoSpace, &table_.AllocateIoSpace, &table_.FreeIoSpace, &table_.RemoveIoSpace,
        &table_.GetIoSpaceDescriptor, &table_.GetIoSpaceMap, &table_.SetMemorySpaceCapabilities})
    *p = unsupported;
  table_.Dispatch = DispatchService;
  table_.Schedule = ScheduleService;
  table_.Trust = TrustService;
  table_.ProcessFirmwareVolume = ProcessFirmwareVolumeService;
  // The checksum covers the whole table with its own field at zero, so it must be computed after
  // the last pointer is set. A later change to the table would need it computed again.
  table_.Hdr.CRC32 = 0;
  table_.Hdr.CRC32 = EmuCrc32(&table_, sizeof table_);
  machine_.InstallConfigurationTable(kEfiDxeServicesTableGuid, &table_);
}

DxeCore::~DxeCore() {
  // The entry is withdrawn only while it still points at this table, so one installed later by
  // someone else is left alone.
  if (machine_.FindConfigurationTable(kEfiDxeServicesTableGuid) == &table_)
    machine_.InstallConfigurationTable(kEfiDxeServicesTableGuid, nullptr);
}

DxeCore& DxeCore::Of(Machine& machine) {
  if (DxeCore* core = machine.Get<DxeCore>()) return *core;
  return *machine.Add<DxeCore>(machine);
}

// Returns a handle only on success. A volume that fails to parse is logged and refused; one whose
// device reports an error never enters volumes_, so Dispatch does not see it.
EFI_STATUS DxeCore::ProcessFirmwareVolume(const void* data, size_t size, EFI_HANDLE* handle) {
  if (!data || !handle) return EFI_INVALID_PARAMETER;
  std::string error;
  std::unique_ptr<FvImage> image = FvImage::Parse(data, size, &error);
  if (!image) {
    machine_.log().Write("firmware-volume-refused " + Quote(error));
    return EFI_VOLUME_CORRUPTED;
  }
  // The image moves into the device here, so it has to be reached through device->Image() from now
  // on.
  FvDevice* device = machine_.Add<FvDevice>(machine_, std::move(image));
  if (EFI_ERROR(device->Status())) return device->Status();
  volumes_.push_back(device);
  *handle = device->Handle();
  machine_.log().Write(
      "firmware-volume " +
      DevicePathToText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(device->DevicePath().data())) + " " +
      std::to_string(device->Image().Bytes().size()));
  return EFI_SUCCESS;
}

void DxeCore::ProcessHobVolumes() {
  auto* hob = static_cast<const uint8_t*>(machine_.FindConfigurationTable(kEfiHobListGuid));
  // The list is the board's own; the walk is bounded all the same.
  for (int n = 0; hob && n < 4096; ++n) {
    EFI_HOB_GENERIC_HEADER h;
    std::memcpy(&h, hob, sizeof h);
    // A length below the header size ends the walk as well; a zero length would otherwise keep it
    // on the same entry.
    if (h.HobType == EFI_HOB_TYPE_END_OF_HOB_LIST || h.HobLength < sizeof h) break;
    if (h.HobType == EFI_HOB_TYPE_FV && h.HobLength >= sizeof(EFI_HOB_FIRMWARE_VOLUME)) {
      EFI_HOB_FIRMWARE_VOLUME fv;
      std::memcpy(&fv, hob, sizeof fv);
      EFI_HANDLE handle = nullptr;
      // The result is dropped on purpose of the walk: one refused volume does not keep those after
      // it from being published.
      ProcessFirmwareVolume(reinterpret_cast<const void*>(uintptr_t(fv.BaseAddress)), size_t(fv.Length), &handle);
    }
    hob += h.HobLength;
  }
}

EFI_STATUS DxeCore::Dispatch() {
  // A driver that calls Dispatch from its entry point gets this answer instead of a nested walk,
  // which would overwrite label_, path_ and description_ while they are in use.
  if (dispatching_) return EFI_ALREADY_STARTED;
  dispatching_ = true;
  size_t started = 0;
  // Drivers may publish further volumes; walk until nothing new turns up.
  for (bool progress = true; progress;) {
    progress = false;
    // Start can append to volumes_, which may move its storage, so the loop uses an index and
    // reads the size afresh each time. A volume added by a driver is reached in the same pass.
    for (size_t v = 0; v < volumes_.size(); ++v) {
      FvDevice* device = volumes_[v];
      const FvImage& image = device->Image();
      for (size_t i = 0; i < image.Files().size(); ++i) {
        const FvFile& file = image.Files()[i];
        // The device and file index are recorded before loading, so a driver that is skipped or
        // fails is not tried again. The type test comes first, which keeps other files out of
        // seen_.
        if (file.type != EFI_FV_FILETYPE_DRIVER || !seen_.insert({device, i}).second) continue;
        progress = true;
        // A driver may end the boot (a reset) by unwinding past this frame:
        // what owns memory is kept in members, not locals.
        label_ = FileLabel(image, file);
        // The search includes sections nested in readable encapsulations, since the parser lists
        // those with the file's own.
        if (image.FindSection(file, EFI_SECTION_DXE_DEPEX, 0)) {
          machine_.log().Write("driver-not-dispatched " + Quote(label_) +
                               " \"dependency expressions are not evaluated\"");
          continue;
        }
        path_ = DevicePathBuilder()
                    .Append(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(device->DevicePath().data()))
                    .FvFile(file.name)
                    .Build();
        EFI_HANDLE imageHandle = nullptr;
        // No source buffer is passed, so the image has to be located through the path alone. The
        // core's handle is given as the parent.
        EFI_STATUS s =
            machine_.images().Load(FALSE, machine_.images().CoreHandle(),
                                   reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(path_.data()), nullptr, 0, &imageHandle);
        if (EFI_ERROR(s)) {
          machine_.log().Write("driver-load-failed " + Quote(label_) + " " + HexValue(s));
          continue;
        }
        // Copied before Start so that the failure message does not depend on the image still being
        // registered afterwards.
        description_ = machine_.images().Find(imageHandle)->definition->description;
        // Counted before the entry point runs: a driver that loads but returns an error still
        // makes Dispatch return EFI_SUCCESS.
        ++started;
        s = machine_.images().Start(imageHandle, nullptr, nullptr);
        if (EFI_ERROR(s)) machine_.log().Write("driver-failed " + Quote(description_) + " " + HexValue(s));
      }
    }
  }
  dispatching_ = false;
  return started ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI DxeCore::ProcessFirmwareVolumeService(const VOID* header, UINTN size, EFI_HANDLE* handle) {
  return Of(Machine::Current()).ProcessFirmwareVolume(header, size, handle);
}

EFI_STATUS EFIAPI DxeCore::DispatchService() { return Of(Machine::Current()).Dispatch(); }

EFI_STATUS EFIAPI DxeCore::ScheduleService(EFI_HANDLE volume, const EFI_GUID* file) {
  // No driver is ever held back on request, so there is none to schedule.
  (void)volume;
  // A null file name is a caller error; any other is simply not found.
  return file ? EFI_NOT_FOUND : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI DxeCore::TrustService(EFI_HANDLE volume, const EFI_GUID* file) {
  // No driver is ever held back as untrusted.
  (void)volume;
  return file ? EFI_NOT_FOUND : EFI_INVALID_PARAMETER;
}

}  // namespace emu::storage
