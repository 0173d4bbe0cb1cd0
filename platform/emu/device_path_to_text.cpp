// The Device Path To Text protocol of the emulated platform: the text form
// of device_path_text.h, handed out as pool strings the caller frees.
#include <cstring>

#include "platform/emu/device_path_text.h"
#include "platform/emu/machine.h"
#include "uefi/protocols/device_path_to_text.h"

namespace emu {

namespace {

// Allocates one unit more than the text for the terminator, so "ABC" takes (3 + 1) * 2 = 8 bytes.
// A failed allocation comes back as null.
CHAR16* PoolText(const std::string& text) {
  std::u16string wide = Utf8ToUtf16(text);
  Machine& m = Machine::Current();
  auto* out = static_cast<CHAR16*>(m.pool().Allocate(EfiBootServicesData, (wide.size() + 1) * sizeof(CHAR16)));
  if (!out) return nullptr;
  std::memcpy(out, wide.data(), wide.size() * sizeof(CHAR16));
  out[wide.size()] = 0;
  return out;
}

// DevicePathToText walks to an end node, which a lone node lacks, so the node is copied and an end
// node added. Both display flags are ignored.
CHAR16* EFIAPI NodeToText(CONST EFI_DEVICE_PATH_PROTOCOL* node, BOOLEAN, BOOLEAN) {
  if (!node) return nullptr;
  size_t length = size_t(node->Length[0]) | (size_t(node->Length[1]) << 8);
  // The header alone is 4 bytes; a smaller length cannot be a node.
  if (length < 4) return nullptr;
  std::vector<uint8_t> path(reinterpret_cast<const uint8_t*>(node), reinterpret_cast<const uint8_t*>(node) + length);
  path.insert(path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  return PoolText(DevicePathToText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(path.data())));
}

CHAR16* EFIAPI PathToText(CONST EFI_DEVICE_PATH_PROTOCOL* path, BOOLEAN, BOOLEAN) {
  // DevicePathBytes serves only as the validity check here, so a malformed path gives null, not
  // partial text.
  if (!path || DevicePathBytes(path).empty()) return nullptr;
  return PoolText(DevicePathToText(path));
}

struct DevicePathToTextService : Component {
  // Installed by address, so the component must outlive every use of the protocol.
  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL protocol{NodeToText, PathToText};
  EFI_HANDLE handle = nullptr;
};

}  // namespace

void InstallDevicePathToText(Machine& m) {
  auto* service = m.Add<DevicePathToTextService>();
  m.handles().Install(&service->handle, kEfiDevicePathToTextProtocolGuid, &service->protocol);
}

}  // namespace emu
