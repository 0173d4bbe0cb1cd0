// The emulated chipset behind the hardware seam: CMOS and RTC, the POST
// code port, the keyboard controller's status port, the reset-control
// port, PCI configuration space, memory-mapped regions, the CPU's CPUID
// and MSRs and the time-stamp counter.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "platform/emu/cpu.h"
#include "uefi/uefi.h"

namespace emu {

class Machine;

// One PCI function's 256-byte configuration space.
struct PciFunction {
  uint8_t config[256];
  uint8_t writableMask[256];  // bits software may change
};

// A memory-mapped region (device registers or RAM).
class MmioRegion {
 public:
  virtual ~MmioRegion() = default;
  virtual uint64_t Read(uint64_t offset, unsigned width) = 0;
  virtual void Write(uint64_t offset, unsigned width, uint64_t value) = 0;
};

// Plain memory behind an address range (reads what was written).
class RamRegion : public MmioRegion {
 public:
  explicit RamRegion(size_t size, uint8_t fill = 0) : bytes(size, fill) {}
  uint64_t Read(uint64_t offset, unsigned width) override;
  void Write(uint64_t offset, unsigned width, uint64_t value) override;
  std::vector<uint8_t> bytes;
};

class Devices {
 public:
  explicit Devices(Machine& machine);

  uint32_t In(uint16_t port, unsigned width);
  void Out(uint16_t port, unsigned width, uint32_t value);
  uint64_t MmioRead(uint64_t address, unsigned width);
  void MmioWrite(uint64_t address, unsigned width, uint64_t value);
  void PhysicalFill(uint64_t address, uint64_t length, uint8_t value);

  // PCI model.
  PciFunction& AddPciFunction(uint8_t bus, uint8_t device, uint8_t function, uint16_t vendor, uint16_t deviceId,
                              uint32_t classCode);
  PciFunction* FindPci(uint8_t bus, uint8_t device, uint8_t function);

  void MapRegion(uint64_t base, uint64_t size, std::shared_ptr<MmioRegion> region);

  // CPU.
  void SetCpu(const CpuModel& model) { cpu_ = model; }
  const CpuModel& Cpu() const { return cpu_; }
  CpuidLeaf Cpuid(uint32_t leaf, uint32_t subleaf) const;
  uint64_t ReadMsr(uint32_t index);
  void WriteMsr(uint32_t index, uint64_t value);
  uint64_t Tsc() const;

  // Keyboard controller status (port 0x64): bit 0 is set while the
  // keyboard has a byte waiting; the input layer supplies that.
  std::function<bool()> keyboardByteWaiting;

  std::vector<uint8_t> postCodes;  // every byte written to port 0x80

  // RTC: seconds since 1970 at the start of the run.
  int64_t rtcBaseEpoch = 0;
  EFI_TIME RtcNow() const;
  // Sets the RTC (keeps an offset in the battery-backed store); false,
  // with the clock unchanged, when the store could not be written.
  bool RtcSet(const EFI_TIME& t);

 private:
  uint8_t CmosRead(uint8_t reg);
  void CmosWrite(uint8_t reg, uint8_t value);
  uint32_t PciConfigRead(uint32_t address, unsigned width, unsigned byteOffset);
  void PciConfigWrite(uint32_t address, unsigned width, unsigned byteOffset, uint32_t value);

  Machine& machine_;
  uint8_t cmosIndex_ = 0;
  uint8_t cmosExtIndex_ = 0;
  uint32_t pciAddress_ = 0;
  uint8_t resetControl_ = 0;
  std::map<std::tuple<uint8_t, uint8_t, uint8_t>, PciFunction> pci_;
  struct Mapping {
    uint64_t base, size;
    std::shared_ptr<MmioRegion> region;
  };
  std::vector<Mapping> regions_;
  CpuModel cpu_;
};

// Calendar conversions (proleptic Gregorian, UTC).
int64_t EpochFromTime(const EFI_TIME& t);
EFI_TIME TimeFromEpoch(int64_t seconds);
bool ValidTime(const EFI_TIME& t);

}  // namespace emu
