// The USB stick's USB I/O and the partition driver's opens.
#include <cstring>

#include "platform/emu/board/parts.h"
#include "platform/emu/device_path_text.h"
#include "uefi/protocols/block_io.h"

namespace emu::board {

namespace {
// Marks the partition driver's handle, the agent of its opens.
const EFI_GUID kPartitionDriverGuid = {0x1B7A0C4E, 0x52D3, 0x4E0B, {0xA1, 0x6C, 0x3D, 0x90, 0x8E, 0x27, 0x45, 0xF1}};
// One stub serves every slot the stick does not support: it takes no parameters, so a caller's out
// parameters stay as they were.
EFI_STATUS EFIAPI Unused() { return EFI_UNSUPPORTED; }
}  // namespace

PartitionDriver::PartitionDriver(Machine& machine) : machine_(machine) {
  // Bind passes agent_ as the agent of its opens, so the driver's handle has to exist before the
  // first Bind.
  machine_.handles().Install(&agent_, kPartitionDriverGuid, this);
}

// Finds the machine's driver or adds it, so the partitions of one machine share one agent handle
// and one list of bound disks.
PartitionDriver& PartitionDriver::Of(Machine& machine) {
  if (PartitionDriver* d = machine.Get<PartitionDriver>()) return *d;
  return *machine.Add<PartitionDriver>(machine);
}

// A disk with two partitions ends up with one by-driver open, made at the first call, and two
// by-child-controller opens, one for each partition handle.
void PartitionDriver::Bind(EFI_HANDLE disk, EFI_HANDLE partition) {
  void* io = nullptr;
  bool known = false;
  for (EFI_HANDLE h : bound_) known = known || h == disk;
  if (!known) {
    machine_.handles().Open(disk, kEfiDiskIoProtocolGuid, &io, agent_, disk, EFI_OPEN_PROTOCOL_BY_DRIVER);
    bound_.push_back(disk);
  }
  machine_.handles().Open(disk, kEfiDiskIoProtocolGuid, &io, agent_, partition, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
}

// The disk handle arrives by value and Install takes its address, so USB I/O joins the protocols
// already on that handle.
UsbStick::UsbStick(Machine& machine, EFI_HANDLE disk, const storage::DiskIdentity& identity) : machine_(machine) {
  serial_ = Utf8ToUtf16(identity.serial);
  product_ = Utf8ToUtf16(identity.model);
  vendor_ = Utf8ToUtf16(identity.vendor);
  EFI_USB_IO_PROTOCOL& p = iface_.protocol;
  EFI_USB_IO_UNUSED unused = Unused;
  p.UsbControlTransfer = p.UsbBulkTransfer = p.UsbAsyncInterruptTransfer = p.UsbSyncInterruptTransfer = unused;
  p.UsbIsochronousTransfer = p.UsbAsyncIsochronousTransfer = p.UsbGetConfigDescriptor = unused;
  p.UsbGetEndpointDescriptor = p.UsbGetSupportedLanguages = p.UsbPortReset = unused;
  p.UsbGetDeviceDescriptor = GetDevice;
  p.UsbGetInterfaceDescriptor = GetInterface;
  p.UsbGetStringDescriptor = GetString;
  // GetString casts `This` back to the record to reach the owner, so the protocol has to stay the
  // record's first member.
  iface_.owner = this;
  machine_.handles().Install(&disk, kEfiUsbIoProtocolGuid, &iface_.protocol);
}

EFI_STATUS EFIAPI UsbStick::GetDevice(EFI_USB_IO_PROTOCOL*, EFI_USB_DEVICE_DESCRIPTOR* d) {
  if (!d) return EFI_INVALID_PARAMETER;
  std::memset(d, 0, sizeof *d);
  d->Length = sizeof *d;
  d->DescriptorType = 1;
  d->BcdUSB = 0x0300;
  d->DeviceClass = 0;  // given by the interface
  // From USB 3.0 on this field is an exponent: 9 means 2^9 = 512 bytes.
  d->MaxPacketSize0 = 9;
  d->IdVendor = kVendor;
  d->IdProduct = kProduct;
  d->BcdDevice = 0x0100;
  // These three numbers are the ids that GetString resolves: 1 the vendor, 2 the model, 3 the
  // serial number. Change both places together.
  d->StrManufacturer = 1;
  d->StrProduct = 2;
  d->StrSerialNumber = 3;
  d->NumConfigurations = 1;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UsbStick::GetInterface(EFI_USB_IO_PROTOCOL*, EFI_USB_INTERFACE_DESCRIPTOR* d) {
  if (!d) return EFI_INVALID_PARAMETER;
  std::memset(d, 0, sizeof *d);
  d->Length = sizeof *d;
  d->DescriptorType = 4;
  d->NumEndpoints = 2;
  d->InterfaceClass = USB_CLASS_MASS_STORAGE;
  d->InterfaceSubClass = 0x06;  // SCSI
  d->InterfaceProtocol = 0x50;  // bulk only
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UsbStick::GetString(EFI_USB_IO_PROTOCOL* This, UINT16 language, UINT8 id, CHAR16** text) {
  UsbStick* self = reinterpret_cast<Interface*>(This)->owner;
  if (!text) return EFI_INVALID_PARAMETER;
  if (language != USB_LANGUAGE_ENGLISH_US) return EFI_NOT_FOUND;
  const std::u16string* s = id == 1 ? &self->vendor_ : id == 2 ? &self->product_ : id == 3 ? &self->serial_ : nullptr;
  if (!s) return EFI_NOT_FOUND;
  VOID* buffer = nullptr;
  EFI_BOOT_SERVICES* bs = self->machine_.BootServices();
  // Taken from the boot services pool because the caller releases the string with FreePool. The
  // extra unit holds the terminator: an 8-unit serial needs (8 + 1) * 2 = 18 bytes.
  if (EFI_ERROR(bs->AllocatePool(EfiBootServicesData, (s->size() + 1) * 2, &buffer))) return EFI_OUT_OF_RESOURCES;
  std::memcpy(buffer, s->c_str(), (s->size() + 1) * 2);
  *text = static_cast<CHAR16*>(buffer);
  return EFI_SUCCESS;
}

}  // namespace emu::board
