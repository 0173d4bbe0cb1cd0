// The board's boot manager. When the setup engine's boot-UI protocol is
// installed, the boot manager hands the boot to it (member 0 runs the boot
// flow: timeout, hot keys, setup, boot options). When that returns, or
// without the protocol, it boots by itself: BootNext, then the active
// options of BootOrder, each loaded with the boot policy (a path that ends at a
// removable volume boots its \EFI\BOOT\BOOTX64.EFI) and started. A path
// that starts with a partition's media node (the short form) is completed
// with the disk whose partition has that number and signature. When no
// option starts, the boot ends with nothing to boot.
//
// Events: boot-ui-run and boot-ui-returned 0xSTATUS around the boot flow,
// boot-option NNNN "DESCRIPTION" as an option is tried,
// boot-option-failed NNNN 0xSTATUS when it cannot be loaded, and
// boot-option-returned NNNN 0xSTATUS when the image it started returns.
#include <cstdio>
#include <cstring>

#include "base/guid.h"
#include "platform/emu/board/parts.h"
#include "platform/emu/device_path_text.h"
#include "uefi/board/boot_prompt.h"
#include "uefi/fwsetup/boot_ui.h"
#include "uefi/protocols/block_io.h"
#include "uefi/system_table.h"

namespace emu::board {

namespace {

constexpr uint32_t kLoadOptionActive = 0x00000001;

struct LoadOption {
  uint32_t attributes = 0;
  std::u16string description;
  std::vector<uint8_t> path;
};

// Reads an EFI_LOAD_OPTION; false when it is malformed.
bool ParseLoadOption(const std::vector<uint8_t>& data, LoadOption* out) {
  if (data.size() < 6) return false;
  uint16_t pathLength;
  std::memcpy(&out->attributes, data.data(), 4);
  std::memcpy(&pathLength, data.data() + 4, 2);
  size_t off = 6;
  for (;; off += 2) {
    if (off + 2 > data.size()) return false;
    char16_t c = char16_t(data[off] | (data[off + 1] << 8));
    if (!c) break;
    out->description += c;
  }
  off += 2;
  if (pathLength > data.size() - off) return false;
  std::vector<uint8_t> path(data.begin() + long(off), data.begin() + long(off + pathLength));
  if (path.empty() || DevicePathBytes(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(path.data()), path.size()).empty())
    return false;
  out->path = std::move(path);
  return true;
}

const EFI_DEVICE_PATH_PROTOCOL* LastNode(const EFI_DEVICE_PATH_PROTOCOL* p) {
  const EFI_DEVICE_PATH_PROTOCOL* last = nullptr;
  for (; !IsDevicePathEnd(p); p = NextDevicePathNode(p)) last = p;
  return last;
}

// The full path of a short-form path that starts with a hard-drive node.
std::vector<uint8_t> ExpandShortForm(Machine& m, const std::vector<uint8_t>& path) {
  auto* first = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(path.data());
  if (first->Type != MEDIA_DEVICE_PATH || first->SubType != MEDIA_HARDDRIVE_DP ||
      DevicePathNodeLength(first) != sizeof(HARDDRIVE_DEVICE_PATH))
    return path;
  HARDDRIVE_DEVICE_PATH want;
  std::memcpy(&want, first, sizeof want);
  std::vector<EFI_HANDLE> handles;
  m.handles().Locate(ByProtocol, fw::GuidPtr(kEfiBlockIoProtocolGuid), nullptr, handles);
  for (EFI_HANDLE h : handles) {
    auto* dp = static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(m.handles().Get(h, kEfiDevicePathProtocolGuid));
    const EFI_DEVICE_PATH_PROTOCOL* last = dp ? LastNode(dp) : nullptr;
    if (!last || last->Type != MEDIA_DEVICE_PATH || last->SubType != MEDIA_HARDDRIVE_DP ||
        DevicePathNodeLength(last) != sizeof(HARDDRIVE_DEVICE_PATH))
      continue;
    HARDDRIVE_DEVICE_PATH have;
    std::memcpy(&have, last, sizeof have);
    if (have.PartitionNumber != want.PartitionNumber || have.SignatureType != want.SignatureType ||
        std::memcmp(have.Signature, want.Signature, sizeof want.Signature) != 0)
      continue;
    return DevicePathBuilder().Append(dp).Append(NextDevicePathNode(first)).Build();
  }
  return path;
}

std::string OptionName(uint16_t n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", n);
  return buf;
}

// What the boot manager holds while an image runs. Starting an OS loader
// ends the boot by unwinding past the boot manager's frames, so nothing
// that owns memory may live there: it lives here, with the machine.
struct BootState : public Component {
  std::vector<uint16_t> order;
  LoadOption option;
  std::vector<uint8_t> path;
};

std::vector<uint16_t> Numbers(const Variable* v) {
  std::vector<uint16_t> out;
  if (!v) return out;
  for (size_t i = 0; i + 1 < v->data.size(); i += 2) out.push_back(uint16_t(v->data[i] | (v->data[i + 1] << 8)));
  return out;
}

void TryOption(Machine& m, BootState& state, uint16_t number, bool requireActive) {
  {
    const Variable* v = m.nvram().Find(u"Boot" + Utf8ToUtf16(OptionName(number)), kEfiGlobalVariableGuid);
    state.option = LoadOption();
    if (!v || !ParseLoadOption(v->data, &state.option)) return;
    if (requireActive && !(state.option.attributes & kLoadOptionActive)) return;
    m.log().Write("boot-option " + OptionName(number) + " " + Quote(Utf16ToUtf8(state.option.description)));
    state.path = ExpandShortForm(m, state.option.path);
  }
  m.nvram().Set(u"BootCurrent", fw::GuidPtr(kEfiGlobalVariableGuid),
                EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, 2, &number);
  EFI_HANDLE image = nullptr;
  EFI_STATUS s = m.images().Load(TRUE, m.images().CoreHandle(),
                                 reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(state.path.data()), nullptr, 0, &image);
  if (EFI_ERROR(s)) {
    m.log().Write("boot-option-failed " + OptionName(number) + " " + HexValue(s));
  } else {
    s = m.images().Start(image, nullptr, nullptr);
    m.log().Write("boot-option-returned " + OptionName(number) + " " + HexValue(s));
  }
  m.nvram().Set(u"BootCurrent", fw::GuidPtr(kEfiGlobalVariableGuid), 0, 0, nullptr);
}

}  // namespace

void RunBootManager(Machine& m) {
  void* bootUi = nullptr;
  if (!EFI_ERROR(m.handles().LocateProtocol(kBootUiProtocolGuid, nullptr, &bootUi)) && bootUi &&
      static_cast<BootUiProtocol*>(bootUi)->RunBootFlow) {
    m.log().Write("boot-ui-run");
    EFI_STATUS s = static_cast<BootUiProtocol*>(bootUi)->RunBootFlow();
    m.log().Write("boot-ui-returned " + HexValue(s));
  }
  BootState& state = *m.Add<BootState>();
  state.order = Numbers(m.nvram().Find(u"BootNext", kEfiGlobalVariableGuid));
  if (!state.order.empty()) {
    uint16_t next = state.order[0];
    m.nvram().Set(u"BootNext", fw::GuidPtr(kEfiGlobalVariableGuid), 0, 0, nullptr);
    TryOption(m, state, next, false);
  }
  state.order = Numbers(m.nvram().Find(u"BootOrder", kEfiGlobalVariableGuid));
  for (size_t i = 0; i < state.order.size(); ++i) TryOption(m, state, state.order[i], true);
}

}  // namespace emu::board
