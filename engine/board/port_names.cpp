/*
 * Works out which board connector a boot option's disk hangs on and rewrites the option's shown
 * text with it. AddPortNamesToBootOptions hands eligible options to PortDescription, which expands
 * the path, goes from the partition to the whole disk, and then looks up the controller's name and
 * the port independently. Parents are found by cutting nodes off a pool copy of a device path and
 * looking up what is left, so the firmware's own paths are not written. Ports are zero-based
 * inside and printed one higher, after the two special values have been sorted out.
 */
#include "engine/board/port_names.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/boot/boot_launch.h"
#include "engine/boot/boot_options.h"
#include "engine/core/util_devpath.h"
#include "engine/core/util_format.h"
#include "engine/core/util_services.h"
#include "engine/core/util_string.h"
#include "platform/hw.h"
#include "uefi/protocols/block_io.h"
#include "uefi/protocols/device_path.h"
#include "uefi/protocols/disk_info.h"
#include "uefi/protocols/simple_file_system.h"

namespace engine {

namespace {

constexpr UINTN kNameCapacity = 50;  // 100 bytes
constexpr UINTN kTextCapacity = 256;

// The handle whose path is the longest prefix of `path` and carries the
// protocol; *exact tells whether it covers the whole path.
EFI_HANDLE HandleOnPath(const EFI_GUID& protocol, const EFI_DEVICE_PATH_PROTOCOL* path, bool* exact = nullptr) {
  // LocateDevicePath advances the pointer it is given past the part it matched, so it works on a
  // local one and the caller's stays put.
  auto* remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL*>(path);
  EFI_HANDLE handle = nullptr;
  if (EFI_ERROR(fw::gBootServices->LocateDevicePath(fw::GuidPtr(protocol), &remaining, &handle))) return nullptr;
  // What remains is the unmatched tail. An end node there means the handle's path equals the whole
  // path; anything else means only an ancestor was found.
  if (exact) *exact = remaining && IsDevicePathEnd(remaining);
  return handle;
}

// The result is borrowed: the path still belongs to the handle, which is why callers that cut
// nodes duplicate it first.
EFI_DEVICE_PATH_PROTOCOL* PathOf(EFI_HANDLE handle) {
  VOID* p = nullptr;
  if (EFI_ERROR(fw::gBootServices->HandleProtocol(handle, fw::GuidPtr(kEfiDevicePathProtocolGuid), &p))) return nullptr;
  return static_cast<EFI_DEVICE_PATH_PROTOCOL*>(p);
}

// Cuts the last node before the end node of a pool path in place; false
// when the path has no node left to cut.
bool CutLastNode(EFI_DEVICE_PATH_PROTOCOL* path) {
  EFI_DEVICE_PATH_PROTOCOL* last = nullptr;
  UINTN walked = 0;
  for (EFI_DEVICE_PATH_PROTOCOL* n = path; !IsDevicePathEnd(n); n = NextDevicePathNode(n)) {
    // A length below the 4-byte node header would stall or misread the walk, and the running total
    // stops a path that has no end node.
    UINT16 length = DevicePathNodeLength(n);
    if (length < 4 || (walked += length) > kDevicePathMaxSize) return false;
    last = n;
  }
  if (!last) return false;
  // The last node becomes a 4-byte end node where it stands, so Pci/Sata/HD/End turns into
  // Pci/Sata/End. Repeated calls shorten the path one node at a time until only the end node is
  // left and the result is false, which ends the callers' loops.
  last->Type = END_DEVICE_PATH_TYPE;
  last->SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  SetDevicePathNodeLength(last, 4);
  return true;
}

bool IsPartition(EFI_HANDLE handle) {
  EFI_BLOCK_IO_PROTOCOL* io = nullptr;
  // A handle without Block I/O or media counts as no partition, so WholeDiskHandle gives it back
  // unchanged.
  if (EFI_ERROR(fw::gBootServices->HandleProtocol(handle, fw::GuidPtr(kEfiBlockIoProtocolGuid),
                                                  reinterpret_cast<VOID**>(&io))) ||
      !io || !io->Media)
    return false;
  return io->Media->LogicalPartition;
}

UINTN CopyName(const CHAR16* name, CHAR16* text, UINTN capacity) {
  UINTN length = EngineSPrint(text, capacity, u"%s", name);
  // kPrintError is a marker, not a length, and must be gone before the trim below uses the length
  // as an index.
  if (length == kPrintError) length = 0;
  while (length && text[length - 1] == u' ') text[--length] = 0;
  return length;
}

// The PCI identifier (vendor low, device high) of the controller named
// by the path's last PCI node, its bus found through the bridges before
// it; all ones when there is none.
UINT32 ControllerPciId(const EFI_DEVICE_PATH_PROTOCOL* path) {
  UINT8 bus = 0;
  const EFI_DEVICE_PATH_PROTOCOL* previous = nullptr;
  UINTN walked = 0;
  for (const EFI_DEVICE_PATH_PROTOCOL* n = path; !IsDevicePathEnd(n); n = NextDevicePathNode(n)) {
    UINT16 length = DevicePathNodeLength(n);
    if (length < 4 || (walked += length) > kDevicePathMaxSize) break;
    if (n->Type != HARDWARE_DEVICE_PATH || n->SubType != HW_PCI_DP || length < 6) continue;
    // A further PCI node means the one before it was a bridge. For Pci(1,2)/Pci(0,0), device 1
    // function 2 is read on bus 0, and its register 0x19 gives the bus on which device 0 function
    // 0 sits.
    if (previous) {
      const UINT8* p = reinterpret_cast<const UINT8*>(previous);
      bus = hw::PciRead8(bus, p[5], p[4], 0x19);  // the bridge's secondary bus
    }
    previous = n;
  }
  if (!previous) return 0xFFFFFFFF;
  // In a PCI node byte 4 is the function and byte 5 the device, the reverse of the order the
  // hardware call takes.
  const UINT8* p = reinterpret_cast<const UINT8*>(previous);
  return hw::PciRead32(bus, p[5], p[4], 0);
}

}  // namespace

EFI_HANDLE WholeDiskHandle(EFI_HANDLE handle) {
  if (!IsPartition(handle)) return handle;
  EFI_DEVICE_PATH_PROTOCOL* path = EngineDuplicateDevicePath(PathOf(handle));
  EFI_HANDLE disk = handle;
  while (path && CutLastNode(path)) {
    bool exact = false;
    EFI_HANDLE h = HandleOnPath(kEfiBlockIoProtocolGuid, path, &exact);
    // An inexact hit is an ancestor of the cut path. Skipping it loses nothing, since further cuts
    // reach that ancestor as an exact match.
    if (!h || !exact) continue;
    if (!IsPartition(h)) {
      disk = h;
      break;
    }
  }
  fw::PoolFree(path);
  return disk;
}

UINTN DiskControllerName(EFI_HANDLE disk, CHAR16* text, UINTN capacity) {
  if (!capacity) return 0;
  text[0] = 0;
  CHAR16* name = nullptr;
  if (EngineGetControllerName(disk, nullptr, &name, nullptr) && name) return CopyName(name, text, capacity);
  EFI_DEVICE_PATH_PROTOCOL* path = EngineDuplicateDevicePath(PathOf(disk));
  UINTN length = 0;
  while (path && CutLastNode(path)) {
    bool exact = false;
    // Searched by device path, not Block I/O, because a controller above the disk need not carry
    // Block I/O.
    EFI_HANDLE controller = HandleOnPath(kEfiDevicePathProtocolGuid, path, &exact);
    if (!controller || !exact) continue;
    // The disk is passed as the child, so the nearest ancestor that can name it wins and the walk
    // stops there.
    if (EngineGetControllerName(controller, disk, &name, nullptr) && name) {
      length = CopyName(name, text, capacity);
      break;
    }
  }
  fw::PoolFree(path);
  return length;
}

UINT8 SataPortOfDisk(EFI_HANDLE disk) {
  const EFI_DEVICE_PATH_PROTOCOL* path = PathOf(disk);
  if (!path) return kPortNone;
  UINT8 pciDevice = 0xFF, pciFunction = 0xFF;
  const EFI_DEVICE_PATH_PROTOCOL* messaging = nullptr;
  UINTN walked = 0;
  for (const EFI_DEVICE_PATH_PROTOCOL* n = path; !IsDevicePathEnd(n); n = NextDevicePathNode(n)) {
    UINT16 length = DevicePathNodeLength(n);
    if (length < 4 || (walked += length) > kDevicePathMaxSize) return kPortNone;
    if (n->Type == HARDWARE_DEVICE_PATH && n->SubType == HW_PCI_DP && length >= 6) {
      // Later PCI nodes overwrite earlier ones, leaving the controller closest to the disk.
      pciFunction = reinterpret_cast<const UINT8*>(n)[4];
      pciDevice = reinterpret_cast<const UINT8*>(n)[5];
    }
    if (n->Type == MESSAGING_DEVICE_PATH) messaging = n;
  }
  if (messaging && messaging->SubType == MSG_NVME_NAMESPACE_DP) return kPortNone;
  EFI_DISK_INFO_PROTOCOL* info = nullptr;
  if (EFI_ERROR(fw::gBootServices->HandleProtocol(disk, fw::GuidPtr(kEfiDiskInfoProtocolGuid),
                                                  reinterpret_cast<VOID**>(&info))) ||
      !info || !info->WhichIde)
    return kPortNone;
  UINT32 channel = 0, device = 0;
  if (EFI_ERROR(info->WhichIde(info, &channel, &device))) return kPortNone;
  if (messaging && messaging->SubType == MSG_ATAPI_DP) {
    static const UINT8 kIdePorts[6] = {0, 1, 2, 3, 4, 5};
    // Two channels per device, with function 5 starting two devices later: channel 1, device 0 on
    // function 5 gives 1 + 2 * 2 = 5, while channel 1, device 1 elsewhere gives 3. The sum is
    // 64-bit, so a huge device number cannot wrap into the table.
    UINT64 index = channel + 2ULL * (pciFunction == 5 ? device + 2ULL : device);
    return index < 6 ? kIdePorts[index] : kPortNone;
  }
  UINT32 id = ControllerPciId(path);
  UINT16 deviceId = static_cast<UINT16>(id >> 16);
  if (pciDevice == 0 && pciFunction == 1 &&
      (id == 0x43B51022 || id == 0x43B61022 || id == 0x43B71022 || id == 0x43B81022 || id == 0x43C81022)) {
    // Channels do not follow connector order here. The table is one-based and the result
    // zero-based: channel 4 gives 3 - 1 = 2, shown as SATA6G_3.
    static const UINT8 kChipsetPorts[8] = {1, 2, 5, 6, 3, 4, 7, 8};
    return channel < 8 ? static_cast<UINT8>(kChipsetPorts[channel] - 1) : kPortNone;
  }
  // Values of 255 and above become kPortNone before narrowing; otherwise channel 256 would turn
  // into port 0.
  auto clamp = [](UINT32 v) { return v < kPortNone ? static_cast<UINT8>(v) : kPortNone; };
  // The meaning of a channel depends on where the controller sits: channel 1 is the M.2 connector
  // here, but an ordinary port at device 0 function 2, where channel 3 is M.2.
  if (pciDevice == 0x11 && pciFunction == 0) return channel == 1 ? kPortM2 : clamp(channel);
  if (pciDevice == 0 && pciFunction == 2 && (deviceId == 0x7901 || deviceId == 0x7904))
    return channel == 3 ? kPortM2 : clamp(channel);
  if (pciDevice == 0 && pciFunction == 0 && (deviceId == 0x7901 || deviceId == 0x7904))
    return channel == 1 || channel == 5 ? kPortM2 : clamp(channel);
  return kPortNone;
}

CHAR16* PortDescription(const EFI_DEVICE_PATH_PROTOCOL* path, UINTN pathSize, const CHAR16* description) {
  if (!path || !description || !fw::gBootServices) return nullptr;
  // A path that starts at the hard-drive node does not say which controller it is behind, so it is
  // expanded before handles can be looked up on it.
  EFI_DEVICE_PATH_PROTOCOL* expanded = ExpandHardDrivePath(path, pathSize);
  if (!expanded) return nullptr;
  CHAR16 text[kTextCapacity] = {};
  // Stays at the error value on each route that prints nothing, and the exit below then returns
  // null.
  UINTN length = kPrintError;
  if (!HandleOnPath(kEfiSimpleFileSystemProtocolGuid, expanded)) {
    length = EngineSPrint(text, kTextCapacity, u"%s (Drive not present)", description);
  } else if (EFI_HANDLE partition = HandleOnPath(kEfiBlockIoProtocolGuid, expanded)) {
    EFI_HANDLE disk = WholeDiskHandle(partition);
    if (disk != partition) {
      CHAR16 name[kNameCapacity] = {};
      UINTN nameLength = DiskControllerName(disk, name, kNameCapacity);
      UINT8 port = SataPortOfDisk(disk);
      if (port == kPortNone)
        length = nameLength ? EngineSPrint(text, kTextCapacity, u"%s (%s)", description, name)
                            : EngineSPrint(text, kTextCapacity, u"%s", description);
      else if (port == kPortM2)
        length = EngineSPrint(text, kTextCapacity, u"%s (%s%s)", description, u"M.2: ", name);
      else
        length = nameLength ? EngineSPrint(text, kTextCapacity, u"%s (SATA6G_%d: %s)", description, port + 1, name)
                            : EngineSPrint(text, kTextCapacity, u"%s (SATA6G_%d)", description, port + 1);
    }
  }
  fw::PoolFree(expanded);
  if (length == kPrintError) return nullptr;
  return EngineStrDup(text);
}

void AddPortNamesToBootOptions() {
  for (UINTN i = 0; i < gBootOptionCount; ++i) {
    BootOptionInfo& option = gBootOptions[i];
    const auto* path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(option.FilePathList);
    if (!path || option.FilePathListLength < 4 || path->Type != MEDIA_DEVICE_PATH ||
        path->SubType != MEDIA_HARDDRIVE_DP || !option.Description)
      continue;
    CHAR16* text = PortDescription(path, option.FilePathListLength, option.Description);
    if (!text) continue;
    // Display only: the stored description stays what the variable holds.
    fw::PoolFree(option.Description);
    // The option now owns the new string. It had to be built before the old one was freed, because
    // PortDescription reads the old text.
    option.Description = text;
  }
}

}  // namespace engine
