/*
 * Keeps the board's disks in one constant table and turns its rows into what the firmware sees of
 * them. The path functions derive device paths from a row's slot, port and partitions, and the
 * seeding step writes starter files into host folders. Attaching adds the PCI controllers first,
 * then gives each disk and each partition a handle with its device path and block access and,
 * where the row names a folder, a volume on that folder. The controller setup repeats the PCI
 * nodes of the disk paths, so the two must change together.
 */
#include "platform/emu/board/disks.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/emu/board/board_hardware.h"
#include "platform/emu/board/parts.h"
#include "platform/emu/board/platform_services.h"
#include "platform/emu/device_path_text.h"
#include "platform/emu/storage/host_volume.h"

namespace emu::board {

using storage::DiskBus;

// Chipset (behind the processor's bridge 1.3): USB at function 0, SATA at
// function 1. The M.2 socket hangs off the processor's bridge 1.1.
const std::vector<DiskRow>& Disks() {
  // Built once and kept for the whole run, because attached disks hold pointers to these rows.
  // Partitions must not overlap or pass the end of the disk: on the first disk, 2048 + 1048576 =
  // 1050624 is where partition 2 starts, and it ends at 976771072 of 976773168 blocks.
  static const std::vector<DiskRow> disks = {
      {"SATA6G_1: Samsung SSD 860 EVO 500GB",
       DiskSlot::ChipsetSata,
       0,
       {DiskBus::Ahci, "Samsung SSD 860 EVO 500GB", "", "S3Z1NB0K512345X", "RVT03B6Q", 976773168, 0},
       {512, 976773168},
       {
           {1,
            2048,
            1048576,
            "2B10C00F-EAE3-4668-A0D5-518E79F81087",
            0,
            "sata0-esp",
            u"SYSTEM",
            {{"EFI/Microsoft/Boot/bootmgfw.efi", "windows-boot-manager"},
             {"EFI/Boot/bootx64.efi", "windows-boot-manager"}}},
           // Windows itself (NTFS): blocks only, no file system the firmware reads.
           {2, 1050624, 975720448, "6ED9E312-D4F9-4AA3-8040-6F9ABCD85FE5", 0, nullptr, nullptr, {}},
       }},
      {"M.2: WDC WDS250G2B0C-00PXH0",
       DiskSlot::CpuNvme,
       1,
       {DiskBus::Nvme, "WDC WDS250G2B0C-00PXH0", "", "191922800123", "211070WD", 488397168},
       {512, 488397168},
       {
           {1,
            2048,
            1048576,
            "39DF08BB-89F2-459E-8DEA-FCD0BF73F29B",
            0,
            "nvme0-esp",
            u"ESP",
            {{"EFI/ubuntu/shimx64.efi", "ubuntu"}, {"EFI/BOOT/BOOTX64.EFI", "ubuntu"}}},
           {2, 1050624, 487344128, "5EDB9AA7-957D-4669-85BD-9B3617DBD344", 0, nullptr, nullptr, {}},
       }},
      {"USB: SanDisk Ultra",
       DiskSlot::ChipsetUsb,
       5,
       {DiskBus::Usb, "Ultra", "SanDisk", "4C530001230112115253", "1.00", 30031872, 0, 0xFFFF, true},
       {512, 30031872, true},
       {
           {1, 2048, 30029824, nullptr, 0x4F9A61C2, "usb0", u"SANDISK", {{"EFI/BOOT/BOOTX64.EFI", "usb-installer"}}},
       }},
      {"SATA6G_3: HL-DT-ST DVDRAM GH24NSD1",
       DiskSlot::ChipsetSata,
       2,
       {DiskBus::AhciOptical, "HL-DT-ST DVDRAM GH24NSD1", "HL-DT-ST", "K8ME4CD2134", "LG00", 0, 2, 0xFFFF, true},
       {2048, 1300000, true, true},
       {
           // The El Torito boot image of the disc.
           {1, 2442, 10240, nullptr, 0, "dvd0-boot", u"UBUNTU", {{"EFI/BOOT/BOOTX64.EFI", "dvd-installer"}}},
       }},
  };
  return disks;
}

std::vector<uint8_t> DiskPath(const DiskRow& disk) {
  DevicePathBuilder b;
  b.AcpiPnp(0x0A03, 0);
  switch (disk.slot) {
    case DiskSlot::ChipsetSata: b.Pci(0x01, 0x03).Pci(0x00, 0x01).Sata(disk.port, 0xFFFF, 0); break;
    case DiskSlot::ChipsetUsb: b.Pci(0x01, 0x03).Pci(0x00, 0x00).Usb(uint8_t(disk.port), 0); break;
    // For NVMe the row's port is the namespace id, which counts from 1.
    case DiskSlot::CpuNvme: b.Pci(0x01, 0x01).Pci(0x00, 0x00).Nvme(disk.port, 0x001B448B44A1C1ABULL); break;
  }
  return b.Build();
}

namespace {
// The bus is tested before the GUID: a CD boot image has no GUID either and would otherwise get an
// MBR node.
void AppendPartitionNode(DevicePathBuilder& b, const DiskRow& disk, const PartitionRow& p) {
  if (disk.identity.bus == DiskBus::AhciOptical) {
    // Boot catalog entries count from 0 and the table's numbers from 1, so partition 1 becomes
    // entry 0.
    b.CdRom(p.number - 1, p.start, p.blocks);
  } else if (p.gptGuid) {
    EFI_GUID g;
    TextToGuid(p.gptGuid, &g);
    b.HardDrive(p.number, p.start, p.blocks, g);
  } else {
    // An MBR partition: the disk's 32-bit signature, MBR type.
    uint8_t body[38] = {};
    // The body is the hard drive node without its 4-byte header. The fields are copied by offset
    // since the 64-bit ones are not aligned; the signature field is 16 bytes, of which an MBR disk
    // fills 4 and the rest stay zero.
    std::memcpy(body, &p.number, 4);
    std::memcpy(body + 4, &p.start, 8);
    std::memcpy(body + 12, &p.blocks, 8);
    std::memcpy(body + 20, &p.mbrSignature, 4);
    body[36] = MBR_TYPE_PCAT;
    body[37] = SIGNATURE_TYPE_MBR;
    b.Node(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, body, sizeof body);
  }
}
}  // namespace

std::vector<uint8_t> PartitionPath(const DiskRow& disk, const PartitionRow& partition) {
  std::vector<uint8_t> whole = DiskPath(disk);
  DevicePathBuilder b;
  b.Append(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(whole.data()));
  AppendPartitionNode(b, disk, partition);
  return b.Build();
}

// Uses the same node builder as the full path, so the media node of a short boot option matches
// the one on the partition's handle byte for byte.
std::vector<uint8_t> PartitionNodePath(const DiskRow& disk, const PartitionRow& partition) {
  DevicePathBuilder b;
  AppendPartitionNode(b, disk, partition);
  return b.Build();
}

void SeedDiskFolders(const std::string& root) {
  if (root.empty()) return;
  std::error_code ec;
  for (const DiskRow& disk : Disks())
    for (const PartitionRow& p : disk.partitions) {
      if (!p.folder) continue;
      std::filesystem::path folder = std::filesystem::path(root) / p.folder;
      // The check covers the whole folder, so files deleted by the user do not come back and a
      // seed file added to the table does not reach folders that already exist.
      if (std::filesystem::exists(folder, ec)) continue;  // a disk the user has been using
      std::filesystem::create_directories(folder, ec);
      for (const SeedFile& f : p.files) {
        std::filesystem::path file = folder / f.path;
        std::filesystem::create_directories(file.parent_path(), ec);
        std::vector<uint8_t> marker = MakeImageMarker(f.image);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(marker.data()), std::streamsize(marker.size()));
      }
    }
}

namespace {
// The controllers the disks' device paths pass through, in PCI
// configuration space: the processor's bridges 1.1 (to the M.2 socket) and
// 1.3 (to the chipset), the NVMe controller behind the first, the
// chipset's USB and SATA controllers behind the second.
void AddStorageControllers(Machine& machine) {
  // The secondary and subordinate bus numbers are equal, so exactly one bus lies behind each
  // bridge.
  auto bridge = [&](uint8_t device, uint8_t function, uint8_t secondary) {
    PciFunction& f = machine.devices().AddPciFunction(0, device, function, 0x1022, 0x1483, 0x060400);
    f.config[0x0E] = 0x01;  // a PCI-to-PCI bridge header
    f.config[0x18] = 0;
    f.config[0x19] = secondary;
    f.config[0x1A] = secondary;
  };
  // Buses 1 and 3 are the ones the controllers below are placed on.
  bridge(0x01, 0x01, 1);
  bridge(0x01, 0x03, 3);
  machine.devices().AddPciFunction(1, 0, 0, 0x15B7, 0x5009, 0x010802);  // NVM Express
  machine.devices().AddPciFunction(3, 0, 0, 0x1022, 0x43D5, 0x0C0330);  // xHCI
  machine.devices().AddPciFunction(3, 0, 1, 0x1022, 0x43C8, 0x010601);  // AHCI
  // The PCI bus driver's handles of the three controllers.
  auto controller = [&](uint8_t bridgeFunction, uint8_t function, uint8_t bus) {
    // The same nodes DiskPath puts before its last one, so a disk's path begins with the path of
    // its controller's handle.
    DevicePathBuilder b;
    b.AcpiPnp(0x0A03, 0).Pci(0x01, bridgeFunction).Pci(0x00, function);
    machine.Add<PciIoDevice>(machine, b.Build(), bus, 0, function);
  };
  controller(0x01, 0, 1);
  controller(0x03, 0, 3);
  controller(0x03, 1, 3);
}
}  // namespace

void AttachDisks(Machine& machine, const std::string& root, const std::string& usb) {
  AddStorageControllers(machine);
  auto* attached = machine.Add<AttachedDisks>();
  for (const DiskRow& disk : Disks()) {
    // The device paths must outlive the handles: the board keeps them.
    auto* paths = machine.Add<HeldBytes>(DiskPath(disk));
    // A null handle asks for a new one; everything else about the disk is then installed on it.
    EFI_HANDLE diskHandle = nullptr;
    machine.handles().Install(&diskHandle, kEfiDevicePathProtocolGuid, paths->bytes.data());
    auto* blocks = machine.Add<storage::BlockDevice>(machine, diskHandle, disk.media);
    machine.Add<storage::DiskInfoDevice>(machine, diskHandle, disk.identity);
    AttachedDisk record{&disk, diskHandle, {}};
    // The USB stick is a USB device: the bus driver's USB I/O on its handle.
    if (disk.slot == DiskSlot::ChipsetUsb) machine.Add<UsbStick>(machine, diskHandle, disk.identity);
    for (const PartitionRow& p : disk.partitions) {
      auto* ppath = machine.Add<HeldBytes>(PartitionPath(disk, p));
      EFI_HANDLE partHandle = nullptr;
      machine.handles().Install(&partHandle, kEfiDevicePathProtocolGuid, ppath->bytes.data());
      machine.Add<storage::BlockDevice>(machine, partHandle, *blocks, p.start, p.blocks);
      // Recorded before the folder test, so the handles stay in step with the row's partitions
      // even where there is no file system.
      record.partitions.push_back(partHandle);
      PartitionDriver::Of(machine).Bind(diskHandle, partHandle);
      if (!p.folder) continue;
      storage::VolumeConfig v;
      const bool isUsb = disk.slot == DiskSlot::ChipsetUsb;
      // A folder given for the USB stick replaces only that disk's folder; the other disks stay
      // under the root.
      v.folder = isUsb && !usb.empty() ? usb : root + "/" + p.folder;
      v.label = p.label ? p.label : u"";
      v.readOnly = disk.media.readOnly;
      // In bytes: the first disk's system partition is 1048576 * 512 = 512 MiB, the DVD's boot
      // image 10240 * 2048 = 20 MiB.
      v.size = p.blocks * disk.media.blockSize;
      // A cluster cannot be smaller than a block: one 2048-byte block on the DVD, eight 512-byte
      // blocks elsewhere.
      v.clusterSize = disk.media.blockSize >= 2048 ? 2048 : 4096;
      machine.Add<storage::HostVolume>(machine, partHandle, v);
      machine.log().Write("volume " + Quote(Utf16ToUtf8(v.label)) + " " +
                          DevicePathToText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(ppath->bytes.data())));
    }
    // Stored last because the list takes a copy, which must already hold the partition handles.
    attached->disks.push_back(record);
  }
}

}  // namespace emu::board
