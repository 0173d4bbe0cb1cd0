// The demo board's chipset registers that the setup's board pages read
// directly, beside the PCI model of the emulator:
//
// - PCI Express configuration space (ECAM) at 0xF8000000: every function
//   of the PCI model, its registers 256-4095 included (zeros unless set),
//   and behind bus 0 device 0 function 0 registers 0xB8 (index) and 0xBC
//   (data) the system management network. There the board's family 17h
//   memory controllers show their UMC registers: channel A's block at
//   0x50000, channel B's at 0x150000 (DDR4-3200 16-18-18-36 timings on
//   both, a DIMM in each channel).
// - A family 15h memory controller for tests (dct.enabled): bus 0 device
//   24 function 1 register 0x10C selects DCT 0 or 1 (bit 0), function 2
//   shows the selected DCT's registers, with the indirect index (0x98,
//   bit 31 set once the read is ready, never when dct.neverReady) and
//   data (0x9C) registers.
// - The chassis fan header's output-type registers at 0xFEC30000 (bit 3:
//   DC) and 0xFEC30008.
// - The PCI I/O protocol (GetLocation) on a handle with the device path of
//   each storage controller.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>

#include "platform/emu/devices.h"
#include "platform/emu/machine.h"
#include "uefi/protocols/pci_io.h"

namespace emu::board {

inline constexpr uint64_t kPciExpressBase = 0xF8000000;
inline constexpr uint64_t kPciExpressSize = 0x4000000;  // buses 0-63
inline constexpr uint64_t kFanHeaderRegisters = 0xFEC30000;
inline constexpr uint32_t kFanHeaderDcBit = 1u << 3;

class PciExpressSpace : public Component {
 public:
  explicit PciExpressSpace(Machine& machine);

  // The system management network's 32-bit registers (absent ones read 0).
  std::map<uint32_t, uint32_t> smn;
  // The family 15h controller's two DCTs.
  struct Dct {
    std::map<uint16_t, uint32_t> registers;  // function 2, by offset
    std::map<uint32_t, uint32_t> indirect;   // by index
  };
  struct {
    bool enabled = false;
    bool neverReady = false;
    Dct dct[2];
    uint32_t select = 0;  // function 1 register 0x10C
    uint32_t index = 0;   // function 2 register 0x98
  } dct;

  uint32_t Read(uint64_t offset, unsigned bytes);
  void Write(uint64_t offset, unsigned bytes, uint32_t value);

 private:
  uint32_t ReadDword(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg);
  void WriteDword(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg, uint32_t value, uint32_t mask);
  Machine& machine_;
  uint32_t smnIndex_ = 0;
  std::map<std::tuple<uint8_t, uint8_t, uint8_t>, std::array<uint8_t, 4096>> extended_;
};
// Maps the space (with the board's UMC registers) into the machine.
PciExpressSpace* InstallPciExpressSpace(Machine& machine);

// The fan header's output-type registers (16 bytes of plain registers).
RamRegion* InstallFanHeaderRegisters(Machine& machine, bool chassisDc);
// Whether the chassis fan header is set to DC now.
bool ChassisFanHeaderIsDc(Machine& machine);

// A PCI function's I/O protocol on a handle of its own with its path.
class PciIoDevice : public Component {
 public:
  PciIoDevice(Machine& machine, std::vector<uint8_t> path, uint8_t bus, uint8_t device, uint8_t function);
  EFI_HANDLE handle = nullptr;

 private:
  struct Interface {
    EFI_PCI_IO_PROTOCOL protocol;
    PciIoDevice* owner;
  };
  static EFI_STATUS EFIAPI GetLocation(EFI_PCI_IO_PROTOCOL* This, UINTN* segment, UINTN* bus, UINTN* device,
                                       UINTN* function);
  std::vector<uint8_t> path_;
  uint8_t bus_, device_, function_;
  Interface iface_{};
};

}  // namespace emu::board
