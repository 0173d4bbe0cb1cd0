#include "gui/setup/board/storage_info.h"

#include "base/guid.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/core/util_format.h"
#include "engine/core/util_services.h"
#include "gui/setup/board/board_info.h"
#include "gui/setup/board/pci_express.h"
#include "platform/hw.h"
#include "uefi/board/board_pci_info.h"
#include "uefi/protocols/device_path.h"
#include "uefi/protocols/disk_info.h"
#include "uefi/protocols/pci_io.h"
#include "uefi/protocols/pci_root_bridge_io.h"

namespace gui {

namespace {

constexpr UINTN kIdentifyBytes = 512;
constexpr UINTN kMaxPathBytes = 4096;  // a longer path is malformed

// Chipset SATA port to connector number (1-based).
constexpr UINT8 kChipsetPortMap[8] = {1, 2, 5, 6, 3, 4, 7, 8};

struct DevFn {
  UINT8 device, function;
};
// The board's bridges by the layout record's index.
constexpr DevFn kBridges[16] = {{2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {1, 1}, {1, 2}, {1, 3},
                                {1, 4}, {1, 5}, {1, 6}, {1, 7}, {3, 1}, {3, 2}, {3, 3}, {3, 4}};

// The processors whose SATA wiring the board knows.
struct ProcessorRow {
  UINT32 signature;
  DevFn cpuSata;      // the CPU's SATA bridge (family 15h: the controller itself)
  DevFn chipsetLink;  // the bridge to the chipset
  DevFn controller;   // the SATA controller behind the CPU's bridge (bus 0 for 15h)
  UINT8 m2Port;       // the CPU port wired to the M.2 socket
  bool direct;        // family 15h: the controller sits on bus 0
};
constexpr ProcessorRow kProcessors[] = {
    {0x660F00, {17, 0}, {2, 4}, {17, 0}, 1, true},
    {0x800F00, {8, 1}, {1, 3}, {0, 2}, 3, false},
    {0x810F00, {8, 2}, {1, 2}, {0, 0}, 1, false},
    {0x870F00, {8, 3}, {1, 3}, {0, 0}, 5, false},
};
constexpr UINT32 kPackageAm4 = 2;

// Chipset SATA controllers (device 0 function 1 behind the chipset link)
// that are the chipset's own, not add-on cards.
constexpr UINT32 kChipsetSataIds[] = {0x43B51022, 0x43B61022, 0x43B71022, 0x43B81022, 0x43BD1022, 0x43C81022};

CHAR16* gSlots[kStorageSlotCount];

UINT8 RootBridgeRead8(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL* rb, UINT8 bus, DevFn at, UINT8 reg) {
  UINT8 v = 0xFF;
  if (rb && rb->Pci.Read) rb->Pci.Read(rb, EfiPciWidthUint8, EfiPciAddress(bus, at.device, at.function, reg), 1, &v);
  return v;
}

UINT8 SecondaryBus(DevFn bridge) { return hw::MmioRead8(PciExpressAddress(0, bridge.device, bridge.function, 0x19)); }

UINTN NodeLength(const EFI_DEVICE_PATH_PROTOCOL* n) { return UINTN(n->Length[0]) | UINTN(n->Length[1]) << 8; }

// What the path says of a disk: whether it crosses a SATA node and its
// first PCI node. False for a malformed path (a node shorter than its
// header, or no end within bounds).
struct PathFacts {
  bool sata = false, pci = false;
  DevFn pciNode{};
};
bool ReadPath(const EFI_DEVICE_PATH_PROTOCOL* path, PathFacts* facts) {
  const UINT8* p = reinterpret_cast<const UINT8*>(path);
  for (UINTN at = 0; at + 4 <= kMaxPathBytes;) {
    const auto* node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(p + at);
    const UINTN length = NodeLength(node);
    if (length < 4 || at + length > kMaxPathBytes) return false;
    if (node->Type == 0x7F) return true;
    if (node->Type == 3 && node->SubType == 0x12) facts->sata = true;
    if (node->Type == 1 && node->SubType == 1 && !facts->pci && length >= 6) {
      facts->pci = true;
      facts->pciNode = {p[at + 5], p[at + 4]};
    }
    at += length;
  }
  return false;
}

void PrintLabel(CHAR16* text, UINTN slot, const CHAR16* value) {
  if (slot == kStorageSlotM2)
    engine::EngineSPrint(text, kStorageSlotChars, u"%sM.2: %s%s", kColourLabel, kColourValue, value);
  else
    engine::EngineSPrint(text, kStorageSlotChars, u"%sSATA6G_%d: %s%s", kColourLabel, UINT32(slot + 1), kColourValue,
                         value);
}

UINT16 Word(const UINT8* identify, UINTN bytes, UINTN word) {
  return 2 * word + 1 < bytes ? UINT16(identify[2 * word] | identify[2 * word + 1] << 8) : 0;
}

// The disk's IDENTIFY data in a buffer of at least 512 bytes (zeroed past
// what the disk gave); null when it cannot be read.
UINT8* ReadIdentify(EFI_DISK_INFO_PROTOCOL* info, UINTN* bytes) {
  UINT32 size = kIdentifyBytes;
  auto* data = static_cast<UINT8*>(fw::PoolAllocZero(size));
  if (!data) return nullptr;
  EFI_STATUS status = info->Identify(info, data, &size);
  if (status == EFI_BUFFER_TOO_SMALL && size > kIdentifyBytes) {
    fw::PoolFree(data);
    const UINT32 reported = size;
    data = static_cast<UINT8*>(fw::PoolAllocZero(reported));
    if (!data) return nullptr;
    status = info->Identify(info, data, &size);
    if (size > reported) size = reported;
  }
  if (EFI_ERROR(status)) {
    fw::PoolFree(data);
    return nullptr;
  }
  *bytes = size < kIdentifyBytes ? kIdentifyBytes : size;
  return data;
}

// The connector slot of a disk on the chipset's or the CPU's SATA
// controller; kStorageSlotCount when it has none. `stop` is set when the
// board's PCI layout is missing (the scan ends).
UINTN SlotOfDisk(EFI_DISK_INFO_PROTOCOL* info, const EFI_DEVICE_PATH_PROTOCOL* path, const PathFacts& facts,
                 const ProcessorRow& cpu, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL* rb, bool* stop) {
  const DevFn node = facts.pciNode;
  const bool chipset = node.device == cpu.chipsetLink.device && node.function == cpu.chipsetLink.function;
  const bool cpuPort = node.device == cpu.cpuSata.device && node.function == cpu.cpuSata.function;
  UINT8 subClass = 0;
  if (chipset) {
    if (IsAddOnStorageController(path)) return kStorageSlotCount;
    BoardPciInfoProtocol* layout = nullptr;
    engine::LocateProtocolAs(kBoardPciInfoProtocolGuid, &layout);
    const UINT8 index =
        layout && layout->Record ? layout->Record[kBoardPciChipsetBridgeByte] : kBoardPciNoChipsetBridge;
    if (index >= sizeof kBridges / sizeof kBridges[0]) {  // none (255) or one the board does not have
      *stop = true;
      return kStorageSlotCount;
    }
    subClass = RootBridgeRead8(rb, SecondaryBus(kBridges[index]), {0, 1}, 0x0A);
  } else if (cpuPort) {
    const UINT8 bus = cpu.direct ? 0 : SecondaryBus(cpu.cpuSata);
    subClass = RootBridgeRead8(rb, bus, cpu.controller, 0x0A);
  } else {
    return kStorageSlotCount;
  }
  UINT32 channel = 0, device = 0;
  if (!info->WhichIde || EFI_ERROR(info->WhichIde(info, &channel, &device))) return kStorageSlotCount;
  UINT32 port;
  if (subClass == 1) {  // IDE mode: two channels of two devices
    port = channel * 2 + device;
    if (port == 1 || port == 2) port = 3 - port;
    if (node.function == 5) port += 4;
  } else {
    port = channel;
  }
  if (chipset) {
    if (port >= sizeof kChipsetPortMap) return kStorageSlotCount;
    return UINTN(kChipsetPortMap[port] - 1);
  }
  return port == cpu.m2Port ? kStorageSlotM2 : port;
}

}  // namespace

void FormatIdentifyText(const UINT8* identify, UINTN bytes, CHAR16* text, UINTN capacity) {
  // Words 27-46: the model, two characters a word, high byte first.
  CHAR8 model[41] = {};
  for (UINTN i = 0; i < 20; ++i) {
    const UINT16 w = Word(identify, bytes, 27 + i);
    model[2 * i] = CHAR8(w >> 8);
    model[2 * i + 1] = CHAR8(w & 0xFF);
  }
  for (UINTN n = 40; n > 0 && (model[n - 1] == ' ' || model[n - 1] == 0); --n) model[n - 1] = 0;
  if (Word(identify, bytes, 0) & 0x8000) {
    engine::EngineSPrint(text, capacity, u"%a ATAPI", model);
    return;
  }
  UINT64 sectors, sectorSize = 512;
  if (Word(identify, bytes, 83) & (1u << 10)) {
    sectors = 0;
    for (UINTN i = 0; i < 4; ++i) sectors |= UINT64(Word(identify, bytes, 100 + i)) << (16 * i);
    const UINT16 w106 = Word(identify, bytes, 106);
    if ((w106 & 0xD000) == 0x5000)  // valid, with a logical sector longer than 256 words
      sectorSize = (UINT64(Word(identify, bytes, 118)) << 16 | Word(identify, bytes, 117)) * 2;
  } else {
    sectors = UINT64(Word(identify, bytes, 61)) << 16 | Word(identify, bytes, 60);
  }
  UINT64 total = 0;
  if (__builtin_mul_overflow(sectors, sectorSize, &total)) total = ~UINT64(0);
  engine::EngineSPrint(text, capacity, u"%a (%ld.%dGB)", model, total / 1000000000ULL,
                       UINT32(total % 1000000000ULL / 100000000ULL));
}

bool IsAddOnStorageController(const EFI_DEVICE_PATH_PROTOCOL* path) {
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  if (!bs || !path) return false;
  auto* remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL*>(path);
  EFI_HANDLE handle = nullptr;
  EFI_PCI_IO_PROTOCOL* pci = nullptr;
  if (EFI_ERROR(bs->LocateDevicePath(fw::GuidPtr(kEfiPciIoProtocolGuid), &remaining, &handle)) ||
      EFI_ERROR(bs->HandleProtocol(handle, fw::GuidPtr(kEfiPciIoProtocolGuid), reinterpret_cast<VOID**>(&pci))) ||
      !pci || !pci->GetLocation)
    return false;
  UINTN segment = 0, bus = 0, device = 0, function = 0;
  if (EFI_ERROR(pci->GetLocation(pci, &segment, &bus, &device, &function))) return false;
  const UINT8 b = UINT8(bus), d = UINT8(device), f = UINT8(function);
  const UINT16 classWord = hw::MmioRead16(PciExpressAddress(b, d, f, 0x0A));
  if (d == 0 && f == 1) {
    const UINT32 id = hw::MmioRead32(PciExpressAddress(b, d, f, 0));
    for (UINT32 own : kChipsetSataIds)
      if (id == own) return false;
  }
  return classWord == 0x0106 || classWord == 0x0108;
}

void BuildStorageInfoTexts() {
  if (gSlots[0]) return;
  for (UINTN i = 0; i < kStorageSlotCount; ++i) {
    gSlots[i] = static_cast<CHAR16*>(fw::PoolAllocZero(kStorageSlotChars * sizeof(CHAR16)));
    if (gSlots[i]) PrintLabel(gSlots[i], i, u"N/A");
  }
  const hw::CpuidResult id = hw::Cpuid(0x80000001);
  const UINT32 signature = id.eax & 0x0FFF0F00, package = id.ebx >> 28;
  const ProcessorRow* cpu = nullptr;
  for (const ProcessorRow& row : kProcessors)
    if (row.signature == signature && package == kPackageAm4) cpu = &row;
  EFI_BOOT_SERVICES* bs = fw::gBootServices;
  if (!cpu || !bs) return;

  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL* rb = nullptr;
  engine::LocateProtocolAs(kEfiPciRootBridgeIoProtocolGuid, &rb);
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  if (EFI_ERROR(bs->LocateHandleBuffer(ByProtocol, fw::GuidPtr(kEfiDiskInfoProtocolGuid), nullptr, &count, &handles)))
    return;
  bool stop = false;
  for (UINTN h = 0; h < count && !stop; ++h) {
    EFI_DEVICE_PATH_PROTOCOL* path = nullptr;
    EFI_DISK_INFO_PROTOCOL* info = nullptr;
    if (EFI_ERROR(
            bs->HandleProtocol(handles[h], fw::GuidPtr(kEfiDevicePathProtocolGuid), reinterpret_cast<VOID**>(&path))) ||
        EFI_ERROR(
            bs->HandleProtocol(handles[h], fw::GuidPtr(kEfiDiskInfoProtocolGuid), reinterpret_cast<VOID**>(&info))) ||
        !path || !info)
      continue;
    PathFacts facts;
    if (!ReadPath(path, &facts) || !facts.sata || !facts.pci) continue;
    const UINTN slot = SlotOfDisk(info, path, facts, *cpu, rb, &stop);
    if (slot >= kStorageSlotCount || !gSlots[slot]) continue;
    UINTN bytes = 0;
    UINT8* identify = ReadIdentify(info, &bytes);
    if (!identify) continue;
    CHAR16 value[kStorageSlotChars] = {};
    FormatIdentifyText(identify, bytes, value, kStorageSlotChars);
    fw::PoolFree(identify);
    PrintLabel(gSlots[slot], slot, value);
  }
  fw::PoolFree(handles);
}

EFI_STATUS GetStorageInfoText(UINT8 slot, CHAR16** text) {
  if (!text || slot >= kStorageSlotCount) return EFI_INVALID_PARAMETER;
  *text = gSlots[slot];
  return EFI_SUCCESS;
}

}  // namespace gui
