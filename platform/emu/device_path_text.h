// Device paths on the emulator's side: copying, building and the text
// form of the UEFI specification (for the event log and test messages).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uefi/uefi.h"

namespace emu {

// The bytes of a device path including its end node; empty when the path
// is malformed (a node shorter than its header or longer than `limit`).
std::vector<uint8_t> DevicePathBytes(const EFI_DEVICE_PATH_PROTOCOL* path, size_t limit = 65536);
std::string DevicePathToText(const EFI_DEVICE_PATH_PROTOCOL* path);
std::string GuidToText(const EFI_GUID& guid);
bool TextToGuid(const std::string& text, EFI_GUID* out);

// Builds a device path node by node.
class DevicePathBuilder {
 public:
  DevicePathBuilder& Node(uint8_t type, uint8_t subtype, const void* body, size_t bodySize);
  DevicePathBuilder& Append(const EFI_DEVICE_PATH_PROTOCOL* path);  // without its end
  DevicePathBuilder& AcpiPnp(uint32_t hid, uint32_t uid);
  DevicePathBuilder& Pci(uint8_t device, uint8_t function);
  DevicePathBuilder& Vendor(uint8_t type, const EFI_GUID& guid, const std::vector<uint8_t>& data = {});
  DevicePathBuilder& Sata(uint16_t port, uint16_t multiplier, uint16_t lun);
  DevicePathBuilder& Nvme(uint32_t namespaceId, uint64_t eui);
  DevicePathBuilder& Usb(uint8_t port, uint8_t interface);
  DevicePathBuilder& HardDrive(uint32_t partition, uint64_t start, uint64_t size, const EFI_GUID& signature);
  DevicePathBuilder& CdRom(uint32_t bootEntry, uint64_t start, uint64_t size);
  DevicePathBuilder& FilePath(const std::u16string& path);
  DevicePathBuilder& FvFile(const EFI_GUID& file);
  DevicePathBuilder& Fv(const EFI_GUID& volume);
  std::vector<uint8_t> Build() const;  // with the end node

 private:
  std::vector<uint8_t> bytes_;
};

std::string Utf16ToUtf8(const std::u16string& s);
std::u16string Utf8ToUtf16(const std::string& s);

}  // namespace emu
