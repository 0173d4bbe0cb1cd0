#include "platform/emu/storage/disk_info.h"

#include <algorithm>
#include <cstring>

namespace emu::storage {

namespace {

void PutWord(std::vector<uint8_t>& d, size_t word, uint16_t v) {
  d[word * 2] = uint8_t(v & 0xFF);
  d[word * 2 + 1] = uint8_t(v >> 8);
}

// ATA strings: space-padded, two characters a word, the first in the high byte.
void PutAtaString(std::vector<uint8_t>& d, size_t firstWord, size_t words, const std::string& s) {
  std::string padded = s.substr(0, words * 2);
  padded.resize(words * 2, ' ');
  for (size_t i = 0; i < words; ++i) {
    d[(firstWord + i) * 2] = uint8_t(padded[i * 2 + 1]);
    d[(firstWord + i) * 2 + 1] = uint8_t(padded[i * 2]);
  }
}

void PutPadded(std::vector<uint8_t>& d, size_t at, size_t n, const std::string& s) {
  std::string padded = s.substr(0, n);
  padded.resize(n, ' ');
  std::memcpy(d.data() + at, padded.data(), n);
}

EFI_STATUS Deliver(const std::vector<uint8_t>& data, VOID* out, UINT32* size) {
  if (!size) return EFI_INVALID_PARAMETER;
  if (data.empty()) return EFI_NOT_FOUND;
  if (*size < data.size()) {
    *size = UINT32(data.size());
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!out) return EFI_INVALID_PARAMETER;
  std::memcpy(out, data.data(), data.size());
  *size = UINT32(data.size());
  return EFI_SUCCESS;
}

}  // namespace

std::vector<uint8_t> AtaIdentifyData(const DiskIdentity& disk) {
  std::vector<uint8_t> d(ATA_IDENTIFY_DATA_SIZE, 0);
  const bool packet = disk.bus == DiskBus::AhciOptical;
  // General configuration: a fixed ATA disk, or a removable CD/DVD packet device.
  PutWord(d, 0, packet ? 0x85C0 : 0x0040);
  PutAtaString(d, 10, 10, disk.serial);
  PutAtaString(d, 23, 4, disk.firmware);
  PutAtaString(d, 27, 20, disk.model);
  PutWord(d, 49, 0x0300);  // LBA and DMA
  if (!packet) {
    const uint64_t lba28 = std::min<uint64_t>(disk.sectors, 0x0FFFFFFF);
    PutWord(d, 60, uint16_t(lba28 & 0xFFFF));
    PutWord(d, 61, uint16_t(lba28 >> 16));
    PutWord(d, 75, 31);               // queue depth - 1
    PutWord(d, 76, 0x010E);           // SATA 1.5, 3 and 6 Gb/s; native command queuing
    PutWord(d, 80, 0x07F0);           // ATA/ATAPI-4 to ACS-3
    PutWord(d, 82, 0x746B);           // SMART, security, write cache, look-ahead ...
    PutWord(d, 83, 0x7400 | 0x4000);  // 48-bit addressing; the word is valid
    PutWord(d, 84, 0x4163);
    PutWord(d, 85, 0x7469);
    PutWord(d, 86, 0xB400);  // 48-bit addressing enabled
    PutWord(d, 87, 0x4163);
    PutWord(d, 89, 2);  // security erase: 4 minutes
    PutWord(d, 90, 2);
    for (int i = 0; i < 4; ++i) PutWord(d, 100 + i, uint16_t(disk.sectors >> (16 * i)));
    PutWord(d, 106, 0x4000);  // valid; one 512-byte logical sector a physical one
    PutWord(d, 128, 0x0001);  // security supported, not enabled, not frozen
    PutWord(d, 217, 1);       // no rotation: a solid-state disk
  }
  // Integrity word: signature 0xA5, then the byte that makes all 512 sum to zero.
  d[510] = 0xA5;
  uint8_t sum = 0;
  for (size_t i = 0; i < 511; ++i) sum = uint8_t(sum + d[i]);
  d[511] = uint8_t(-sum);
  return d;
}

std::vector<uint8_t> ScsiInquiryData(const DiskIdentity& disk) {
  std::vector<uint8_t> d(SCSI_INQUIRY_DATA_SIZE, 0);
  d[0] = disk.bus == DiskBus::AhciOptical ? 0x05 : 0x00;  // CD/DVD or direct access
  d[1] = disk.removable ? 0x80 : 0x00;
  d[2] = 0x06;  // SPC-4
  d[3] = 0x02;  // response data format
  d[4] = SCSI_INQUIRY_DATA_SIZE - 5;
  PutPadded(d, 8, 8, disk.vendor);
  PutPadded(d, 16, 16, disk.model);
  PutPadded(d, 32, 4, disk.firmware);
  return d;
}

std::vector<uint8_t> NvmeNamespaceData(const DiskIdentity& disk) {
  std::vector<uint8_t> d(NVME_IDENTIFY_DATA_SIZE, 0);
  for (int i = 0; i < 8; ++i) {
    d[0 + i] = uint8_t(disk.sectors >> (8 * i));   // namespace size
    d[8 + i] = uint8_t(disk.sectors >> (8 * i));   // capacity
    d[16 + i] = uint8_t(disk.sectors >> (8 * i));  // utilisation
  }
  d[25] = 0;       // one LBA format
  d[26] = 0;       // formatted with format 0
  d[128 + 2] = 9;  // format 0: 2^9-byte blocks, no metadata
  return d;
}

DiskInfoDevice::DiskInfoDevice(Machine& machine, EFI_HANDLE handle, DiskIdentity identity)
    : machine_(machine), handle_(handle), identity_(std::move(identity)) {
  switch (identity_.bus) {
    case DiskBus::Ahci:
      iface_.protocol.Interface = kEfiDiskInfoAhciInterfaceGuid;
      identify_ = AtaIdentifyData(identity_);
      break;
    case DiskBus::AhciOptical:
      iface_.protocol.Interface = kEfiDiskInfoAhciInterfaceGuid;
      identify_ = AtaIdentifyData(identity_);
      inquiry_ = ScsiInquiryData(identity_);
      break;
    case DiskBus::Nvme:
      iface_.protocol.Interface = kEfiDiskInfoNvmeInterfaceGuid;
      identify_ = NvmeNamespaceData(identity_);
      break;
    case DiskBus::Usb:
      iface_.protocol.Interface = kEfiDiskInfoUsbInterfaceGuid;
      inquiry_ = ScsiInquiryData(identity_);
      break;
  }
  iface_.protocol.Inquiry = Inquiry;
  iface_.protocol.Identify = Identify;
  iface_.protocol.SenseData = SenseData;
  iface_.protocol.WhichIde = WhichIde;
  iface_.owner = this;
  machine_.handles().Install(&handle_, kEfiDiskInfoProtocolGuid, &iface_.protocol);
}

DiskInfoDevice::~DiskInfoDevice() {
  if (machine_.handles().Lookup(handle_))
    machine_.handles().Uninstall(handle_, kEfiDiskInfoProtocolGuid, &iface_.protocol);
}

EFI_STATUS EFIAPI DiskInfoDevice::Inquiry(EFI_DISK_INFO_PROTOCOL* This, VOID* data, UINT32* size) {
  if (!This) return EFI_INVALID_PARAMETER;
  return Deliver(reinterpret_cast<Interface*>(This)->owner->inquiry_, data, size);
}

EFI_STATUS EFIAPI DiskInfoDevice::Identify(EFI_DISK_INFO_PROTOCOL* This, VOID* data, UINT32* size) {
  if (!This) return EFI_INVALID_PARAMETER;
  return Deliver(reinterpret_cast<Interface*>(This)->owner->identify_, data, size);
}

EFI_STATUS EFIAPI DiskInfoDevice::SenseData(EFI_DISK_INFO_PROTOCOL* This, VOID* data, UINT32* size, UINT8* number) {
  if (!This || !size || !number) return EFI_INVALID_PARAMETER;
  (void)data;
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI DiskInfoDevice::WhichIde(EFI_DISK_INFO_PROTOCOL* This, UINT32* channel, UINT32* device) {
  if (!This || !channel || !device) return EFI_INVALID_PARAMETER;
  const DiskIdentity& id = reinterpret_cast<Interface*>(This)->owner->identity_;
  if (id.bus != DiskBus::Ahci && id.bus != DiskBus::AhciOptical) return EFI_UNSUPPORTED;
  *channel = id.port;
  *device = id.portMultiplier;
  return EFI_SUCCESS;
}

}  // namespace emu::storage
