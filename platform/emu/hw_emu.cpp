// The hardware seam on the emulated board.
#include "platform/emu/machine.h"
#include "platform/hw.h"

namespace hw {

namespace {
// Looks up the current machine on every call instead of caching it, so each access reaches the
// machine that is current at that moment.
emu::Devices& D() { return emu::Machine::Current().devices(); }
}  // namespace

// The port and memory functions pass the access width in bytes, and the narrower reads cut the
// result to that width.
uint8_t In8(uint16_t port) { return uint8_t(D().In(port, 1)); }
uint16_t In16(uint16_t port) { return uint16_t(D().In(port, 2)); }
uint32_t In32(uint16_t port) { return D().In(port, 4); }
void Out8(uint16_t port, uint8_t value) { D().Out(port, 1, value); }
void Out16(uint16_t port, uint16_t value) { D().Out(port, 2, value); }
void Out32(uint16_t port, uint32_t value) { D().Out(port, 4, value); }

uint8_t MmioRead8(uint64_t a) { return uint8_t(D().MmioRead(a, 1)); }
uint16_t MmioRead16(uint64_t a) { return uint16_t(D().MmioRead(a, 2)); }
uint32_t MmioRead32(uint64_t a) { return uint32_t(D().MmioRead(a, 4)); }
uint64_t MmioRead64(uint64_t a) { return D().MmioRead(a, 8); }
void MmioWrite8(uint64_t a, uint8_t v) { D().MmioWrite(a, 1, v); }
void MmioWrite16(uint64_t a, uint16_t v) { D().MmioWrite(a, 2, v); }
void MmioWrite32(uint64_t a, uint32_t v) { D().MmioWrite(a, 4, v); }
void MmioWrite64(uint64_t a, uint64_t v) { D().MmioWrite(a, 8, v); }

void PhysicalFill(uint64_t address, uint64_t length, uint8_t value) { D().PhysicalFill(address, length, value); }

uint64_t ReadMsr(uint32_t index) { return D().ReadMsr(index); }
void WriteMsr(uint32_t index, uint64_t value) { D().WriteMsr(index, value); }

// Copies the four registers from the emulator's type to the seam's own, so callers of hw need not
// know the emulator's.
CpuidResult Cpuid(uint32_t leaf, uint32_t subleaf) {
  emu::CpuidLeaf l = D().Cpuid(leaf, subleaf);
  return CpuidResult{l.eax, l.ebx, l.ecx, l.edx};
}

uint64_t ReadTsc() {
  // Reading the counter in a loop is a way of waiting: let time pass.
  emu::Machine::Current().events().Poll(true);
  // Read after the poll, so the value includes the time that just passed; in the other order a
  // waiting loop would see it one round late.
  return D().Tsc();
}

// The rate that goes with ReadTsc, in ticks per second, taken from the emulated processor and not
// from the host.
uint64_t TscFrequency() { return D().Cpu().tscHz; }

}  // namespace hw
