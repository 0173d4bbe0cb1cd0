// The boot options a new NVRAM store starts with: the operating systems on
// the fixed disks by their partitions' short-form paths, as their
// installers write them, and the removable drives by their full paths, as
// the board's own enumeration writes them.
#include <cstring>

#include "platform/emu/board/disks.h"
#include "platform/emu/board/parts.h"
#include "platform/emu/device_path_text.h"
#include "uefi/system_table.h"

namespace emu::board {

namespace {

constexpr uint32_t kLoadOptionActive = 0x00000001;
constexpr uint32_t kNvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// EFI_LOAD_OPTION: attributes, FilePathListLength, the description, the
// device path list, optional data.
std::vector<uint8_t> LoadOption(uint32_t attributes, const std::u16string& description,
                                const std::vector<uint8_t>& path) {
  std::vector<uint8_t> out(6);
  uint16_t pathLength = uint16_t(path.size());
  std::memcpy(out.data(), &attributes, 4);
  std::memcpy(out.data() + 4, &pathLength, 2);
  for (char16_t c : description + u'\0') {
    out.push_back(uint8_t(c & 0xFF));
    out.push_back(uint8_t(c >> 8));
  }
  out.insert(out.end(), path.begin(), path.end());
  return out;
}

std::vector<uint8_t> WithFile(const std::vector<uint8_t>& device, const std::u16string& file) {
  return DevicePathBuilder()
      .Append(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(device.data()))
      .FilePath(file)
      .Build();
}

const DiskRow& DiskNamed(const char* prefix) {
  for (const DiskRow& d : Disks())
    if (std::strncmp(d.name, prefix, std::strlen(prefix)) == 0) return d;
  return Disks().front();
}

}  // namespace

void PutBootOptions(Nvram& nvram) {
  const DiskRow& sata = DiskNamed("SATA6G_1");
  const DiskRow& nvme = DiskNamed("M.2");
  const DiskRow& usb = DiskNamed("USB");
  const DiskRow& dvd = DiskNamed("SATA6G_3");
  struct Option {
    std::u16string description;
    std::vector<uint8_t> path;
  };
  const Option options[] = {
      {u"Windows Boot Manager",
       WithFile(PartitionNodePath(sata, sata.partitions[0]), u"\\EFI\\Microsoft\\Boot\\bootmgfw.efi")},
      {u"ubuntu", WithFile(PartitionNodePath(nvme, nvme.partitions[0]), u"\\EFI\\ubuntu\\shimx64.efi")},
      {u"UEFI: SanDisk Ultra, Partition 1", PartitionPath(usb, usb.partitions[0])},
      {u"UEFI: HL-DT-ST DVDRAM GH24NSD1", PartitionPath(dvd, dvd.partitions[0])},
  };
  std::vector<uint8_t> order;
  for (uint16_t n = 0; n < sizeof options / sizeof options[0]; ++n) {
    static const char16_t hex[] = u"0123456789ABCDEF";
    std::u16string text = u"Boot";
    for (int shift = 12; shift >= 0; shift -= 4) text += hex[(n >> shift) & 0xF];
    nvram.Put(text, kEfiGlobalVariableGuid, kNvBsRt,
              LoadOption(kLoadOptionActive, options[n].description, options[n].path));
    order.push_back(uint8_t(n & 0xFF));
    order.push_back(uint8_t(n >> 8));
  }
  nvram.Put(u"BootOrder", kEfiGlobalVariableGuid, kNvBsRt, order);
}

}  // namespace emu::board
