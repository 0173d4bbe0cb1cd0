/*
 * Models chipset registers behind memory-mapped windows. An access to the PCI Express window
 * passes through SpaceRegion to PciExpressSpace, which splits the offset into bus, device,
 * function and register and reduces the access to one masked, aligned dword. The dword methods try
 * the index/data registers and the optional test memory controller first, then the emulator's PCI
 * model, with registers from 256 up kept in a map here. The index and select values persist
 * between accesses, so they must be written before the data registers they steer. The fan header
 * is plain memory, and PciIoDevice reports a function's location.
 */
#include "platform/emu/board/board_hardware.h"

#include <cstring>
#include <utility>

namespace emu::board {

namespace {

// The region the devices see; the space itself is a board component.
class SpaceRegion : public MmioRegion {
 public:
  // The pointer is not owned: the space must outlive the mapping that holds this region.
  explicit SpaceRegion(PciExpressSpace* space) : space_(space) {}
  uint64_t Read(uint64_t offset, unsigned width) override {
    // Accesses of 8 bytes are two dword accesses.
    if (width == 8) return space_->Read(offset, 4) | uint64_t(space_->Read(offset + 4, 4)) << 32;
    return space_->Read(offset, width);
  }
  void Write(uint64_t offset, unsigned width, uint64_t value) override {
    if (width == 8) {
      // The low half goes first. An 8-byte write at 0xB8 of bus 0 device 0 function 0 thus sets
      // the index, then writes the data register at 0xBC through that new index.
      space_->Write(offset, 4, uint32_t(value));
      space_->Write(offset + 4, 4, uint32_t(value >> 32));
      return;
    }
    space_->Write(offset, width, uint32_t(value));
  }

 private:
  PciExpressSpace* space_;
};

constexpr uint16_t kSmnIndex = 0xB8, kSmnData = 0xBC;
constexpr uint8_t kNorthBridge = 24;
constexpr uint16_t kDctSelect = 0x10C, kDctIndex = 0x98, kDctData = 0x9C;

// The board's DDR4-3200 16-18-18-36 timings in a UMC block.
void PutUmcTimings(std::map<uint32_t, uint32_t>& smn, uint32_t block) {
  smn[block + 0x200] = 0x01;                                   // a DIMM in the channel
  // One byte per timing: 16, 36, 18 and 18 pack to 0x12122410.
  smn[block + 0x204] = 16 | 36u << 8 | 18u << 16 | 18u << 24;  // tCL, tRAS, tRCDRD, tRCDWR
  smn[block + 0x208] = 54 | 18u << 16;                         // tRC, tRP
  smn[block + 0x20C] = 4 | 6u << 8 | 12u << 24;                // tRRDS, tRRDL, tRTP
  smn[block + 0x210] = 26;                                     // tFAW
  smn[block + 0x214] = 16 | 4u << 8 | 12u << 16;               // tCWL, tWTRS, tWTRL
  smn[block + 0x218] = 24;                                     // tWR
  // The fields start at bits 0, 11 and 22: 560, 416 and 256 pack to 0x400D0230.
  smn[block + 0x260] = 560 | 416u << 11 | 256u << 22;          // tRFC, tRFC2, tRFC4
}

}  // namespace

PciExpressSpace::PciExpressSpace(Machine& machine) : machine_(machine) {
  PutUmcTimings(smn, 0x50000);
  PutUmcTimings(smn, 0x150000);
  machine.devices().MapRegion(kPciExpressBase, kPciExpressSize, std::make_shared<SpaceRegion>(this));
}

// Offset 0x1190A2 is bus 1, device 3, function 1, register 0xA2. A 2-byte read there fetches the
// dword at 0xA0 and returns its upper half (shift 16, mask 0xFFFF).
uint32_t PciExpressSpace::Read(uint64_t offset, unsigned bytes) {
  const uint8_t bus = uint8_t(offset >> 20), device = uint8_t(offset >> 15 & 0x1F),
                function = uint8_t(offset >> 12 & 7);
  const uint16_t reg = uint16_t(offset & 0xFFF);
  const uint32_t dword = ReadDword(bus, device, function, uint16_t(reg & ~3u));
  const unsigned shift = 8 * (reg & 3);
  const uint64_t mask = bytes >= 4 ? 0xFFFFFFFFull : (1ull << (8 * bytes)) - 1;
  return uint32_t((dword >> shift) & mask);
}

void PciExpressSpace::Write(uint64_t offset, unsigned bytes, uint32_t value) {
  const uint8_t bus = uint8_t(offset >> 20), device = uint8_t(offset >> 15 & 0x1F),
                function = uint8_t(offset >> 12 & 7);
  const uint16_t reg = uint16_t(offset & 0xFFF);
  const unsigned shift = 8 * (reg & 3);
  // The mask covers just the bytes written, so the rest of the dword survives: one byte at
  // register 0x3D becomes dword 0x3C, shift 8, mask 0xFF00.
  const uint32_t mask = uint32_t((bytes >= 4 ? 0xFFFFFFFFull : (1ull << (8 * bytes)) - 1) << shift);
  WriteDword(bus, device, function, uint16_t(reg & ~3u), value << shift, mask);
}

// Expects reg to be dword-aligned, which Read ensures; the 4-byte copies below then stay within
// 256 or 4096 bytes. The special registers are tested first and hide what the PCI model holds at
// the same place.
uint32_t PciExpressSpace::ReadDword(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg) {
  if (bus == 0 && device == 0 && function == 0 && reg == kSmnData) {
    auto it = smn.find(smnIndex_);
    // find, not operator[], so that reading an absent register adds no entry to the map.
    return it == smn.end() ? 0 : it->second;
  }
  if (bus == 0 && device == 0 && function == 0 && reg == kSmnIndex) return smnIndex_;
  if (dct.enabled && bus == 0 && device == kNorthBridge) {
    if (function == 1 && reg == kDctSelect) return dct.select;
    if (function == 2) {
      Dct& d = dct.dct[dct.select & 1];
      // Bit 31 is made up at each read and is not part of the stored index.
      if (reg == kDctIndex) return dct.index | (dct.neverReady ? 0 : 1u << 31);
      if (reg == kDctData) {
        auto it = d.indirect.find(dct.index);
        return it == d.indirect.end() ? 0 : it->second;
      }
      auto it = d.registers.find(reg);
      return it == d.registers.end() ? 0 : it->second;
    }
  }
  PciFunction* f = machine_.devices().FindPci(bus, device, function);
  // An absent function reads as all ones, as on a real PCI bus, which is how a bus scan tells that
  // nothing is there.
  if (!f) return 0xFFFFFFFF;
  uint32_t v = 0;
  if (reg < 256) {
    std::memcpy(&v, f->config + reg, 4);
  } else if (auto it = extended_.find({bus, device, function}); it != extended_.end()) {
    std::memcpy(&v, it->second.data() + reg, 4);
  }
  return v;
}

void PciExpressSpace::WriteDword(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg, uint32_t value,
                                 uint32_t mask) {
  // Replaces the masked bits alone: old 0x11223344, value 0xAB00 and mask 0xFF00 give 0x1122AB44.
  auto merge = [&](uint32_t old) { return (old & ~mask) | (value & mask); };
  if (bus == 0 && device == 0 && function == 0 && reg == kSmnIndex) {
    smnIndex_ = merge(smnIndex_);
    return;
  }
  if (bus == 0 && device == 0 && function == 0 && reg == kSmnData) {
    smn[smnIndex_] = merge(smn[smnIndex_]);
    return;
  }
  if (dct.enabled && bus == 0 && device == kNorthBridge) {
    if (function == 1 && reg == kDctSelect) {
      dct.select = merge(dct.select);
      return;
    }
    if (function == 2) {
      if (reg == kDctIndex) {
        // Dropping bit 31 keeps the stored index usable as a map key and leaves the ready bit to
        // the read side.
        dct.index = merge(dct.index) & 0x7FFFFFFF;
        return;
      }
      Dct& d = dct.dct[dct.select & 1];
      d.registers[reg] = merge(d.registers[reg]);
      return;
    }
  }
  PciFunction* f = machine_.devices().FindPci(bus, device, function);
  if (!f) return;
  if (reg < 256) {
    for (unsigned i = 0; i < 4; ++i) {
      // A bit changes only if the access covers its byte and the function marks it writable;
      // read-only bits keep their value without an error.
      const uint8_t byteMask = uint8_t(mask >> (8 * i)) & f->writableMask[reg + i];
      f->config[reg + i] = uint8_t((f->config[reg + i] & ~byteMask) | (uint8_t(value >> (8 * i)) & byteMask));
    }
    return;
  }
  // The first write to a function's extended registers creates its block, zeroed. These registers
  // have no writable mask, so each bit written sticks.
  auto& ext = extended_[{bus, device, function}];
  uint32_t old = 0;
  std::memcpy(&old, ext.data() + reg, 4);
  old = merge(old);
  std::memcpy(ext.data() + reg, &old, 4);
}

PciExpressSpace* InstallPciExpressSpace(Machine& machine) { return machine.Add<PciExpressSpace>(machine); }

namespace {
struct FanHeaderRegisters : Component {
  std::shared_ptr<RamRegion> region = std::make_shared<RamRegion>(16);
};
}  // namespace

RamRegion* InstallFanHeaderRegisters(Machine& machine, bool chassisDc) {
  auto* regs = machine.Add<FanHeaderRegisters>();
  if (chassisDc) regs->region->bytes[0] = uint8_t(kFanHeaderDcBit);
  machine.devices().MapRegion(kFanHeaderRegisters, regs->region->bytes.size(), regs->region);
  return regs->region.get();
}

bool ChassisFanHeaderIsDc(Machine& machine) {
  // Asks through the device map rather than the component, so it sees the value that a register
  // access last left there.
  return machine.devices().MmioRead(kFanHeaderRegisters, 4) & kFanHeaderDcBit;
}

PciIoDevice::PciIoDevice(Machine& machine, std::vector<uint8_t> path, uint8_t bus, uint8_t device, uint8_t function)
    : path_(std::move(path)), bus_(bus), device_(device), function_(function) {
  iface_.protocol.GetLocation = GetLocation;
  iface_.owner = this;
  // The handle is null for the first call and is then reused, so both protocols sit on one handle.
  // Both interfaces point into this object, which must stay where it is.
  machine.handles().Install(&handle, kEfiDevicePathProtocolGuid, path_.data());
  machine.handles().Install(&handle, kEfiPciIoProtocolGuid, &iface_.protocol);
}

EFI_STATUS EFIAPI PciIoDevice::GetLocation(EFI_PCI_IO_PROTOCOL* This, UINTN* segment, UINTN* bus, UINTN* device,
                                           UINTN* function) {
  if (!This || !segment || !bus || !device || !function) return EFI_INVALID_PARAMETER;
  // The cast holds because protocol is the first member of Interface, so both have the same
  // address.
  auto* self = reinterpret_cast<Interface*>(This)->owner;
  *segment = 0;
  *bus = self->bus_;
  *device = self->device_;
  *function = self->function_;
  return EFI_SUCCESS;
}

}  // namespace emu::board
