// The hardware seam on a real x86-64 processor.
#include "platform/hw.h"

namespace hw {

// The port constraint "Nd" lets a constant port below 256 be encoded in the instruction and puts
// others in DX; the value has to travel in AL, AX or EAX.
uint8_t In8(uint16_t port) {
  uint8_t v;
  __asm__ __volatile__("inb %1, %0" : "=a"(v) : "Nd"(port));
  return v;
}
uint16_t In16(uint16_t port) {
  uint16_t v;
  __asm__ __volatile__("inw %1, %0" : "=a"(v) : "Nd"(port));
  return v;
}
uint32_t In32(uint16_t port) {
  uint32_t v;
  __asm__ __volatile__("inl %1, %0" : "=a"(v) : "Nd"(port));
  return v;
}
void Out8(uint16_t port, uint8_t value) { __asm__ __volatile__("outb %0, %1" : : "a"(value), "Nd"(port)); }
void Out16(uint16_t port, uint16_t value) { __asm__ __volatile__("outw %0, %1" : : "a"(value), "Nd"(port)); }
void Out32(uint16_t port, uint32_t value) { __asm__ __volatile__("outl %0, %1" : : "a"(value), "Nd"(port)); }

// The address is used as a pointer unchanged, which relies on the identity mapping UEFI keeps on
// x86-64. The volatile type keeps the compiler from dropping, repeating or merging accesses, which
// matters for registers whose reads or writes have side effects.
uint8_t MmioRead8(uint64_t a) { return *reinterpret_cast<volatile uint8_t*>(a); }
uint16_t MmioRead16(uint64_t a) { return *reinterpret_cast<volatile uint16_t*>(a); }
uint32_t MmioRead32(uint64_t a) { return *reinterpret_cast<volatile uint32_t*>(a); }
uint64_t MmioRead64(uint64_t a) { return *reinterpret_cast<volatile uint64_t*>(a); }
void MmioWrite8(uint64_t a, uint8_t v) { *reinterpret_cast<volatile uint8_t*>(a) = v; }
void MmioWrite16(uint64_t a, uint16_t v) { *reinterpret_cast<volatile uint16_t*>(a) = v; }
void MmioWrite32(uint64_t a, uint32_t v) { *reinterpret_cast<volatile uint32_t*>(a) = v; }
void MmioWrite64(uint64_t a, uint64_t v) { *reinterpret_cast<volatile uint64_t*>(a) = v; }

void PhysicalFill(uint64_t address, uint64_t length, uint8_t value) {
  volatile uint8_t* p = reinterpret_cast<volatile uint8_t*>(address);
  // Storing through a volatile pointer keeps this a run of single-byte writes that the compiler
  // can't replace with memset; a length of 0 writes nothing.
  for (uint64_t i = 0; i < length; ++i) p[i] = value;
}

uint64_t ReadMsr(uint32_t index) {
  uint32_t lo, hi;
  __asm__ __volatile__("rdmsr" : "=a"(lo), "=d"(hi) : "c"(index));
  // RDMSR splits the value over EDX:EAX even in 64-bit mode, so the halves are joined here.
  return (uint64_t(hi) << 32) | lo;
}
void WriteMsr(uint32_t index, uint64_t value) {
  __asm__ __volatile__("wrmsr" : : "c"(index), "a"(uint32_t(value)), "d"(uint32_t(value >> 32)));
}

CpuidResult Cpuid(uint32_t leaf, uint32_t subleaf) {
  CpuidResult r;
  __asm__ __volatile__("cpuid" : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx) : "a"(leaf), "c"(subleaf));
  return r;
}

uint64_t ReadTsc() {
  uint32_t lo, hi;
  __asm__ __volatile__("rdtsc" : "=a"(lo), "=d"(hi));
  return (uint64_t(hi) << 32) | lo;
}

uint64_t TscFrequency() {
  // Leaf 0x15 gives the TSC/crystal ratio where the processor reports it.
  CpuidResult max = Cpuid(0);
  if (max.eax >= 0x15) {
    CpuidResult r = Cpuid(0x15);
    // A zero in one of the registers means the frequency can't be derived, and the result is 0.
    // With a 24000000 Hz crystal and a ratio of 216/2 this gives 2592000000; the product before
    // the division exceeds 32 bits, hence the widening.
    if (r.eax && r.ebx && r.ecx) return uint64_t(r.ecx) * r.ebx / r.eax;
  }
  return 0;
}

}  // namespace hw
