// The one seam through which product code touches hardware.
//
// The EFI image implements it with the processor's instructions
// (platform/efi/hw_x86.cpp); the emulator with its emulated devices
// (platform/emu/hw_emu.cpp): CMOS/RTC, the reset-control and POST-code
// ports, the keyboard controller's status port, a PCI configuration
// model, an emulated CPU and a time-stamp counter driven by the emulator's
// clock. Product code never uses inline assembly or raw pointers to
// physical addresses anywhere else.
#pragma once

#include <stdint.h>

namespace hw {

// I/O ports.
uint8_t In8(uint16_t port);
uint16_t In16(uint16_t port);
uint32_t In32(uint16_t port);
void Out8(uint16_t port, uint8_t value);
void Out16(uint16_t port, uint16_t value);
void Out32(uint16_t port, uint32_t value);

// Memory-mapped I/O at a physical address.
uint8_t MmioRead8(uint64_t address);
uint16_t MmioRead16(uint64_t address);
uint32_t MmioRead32(uint64_t address);
uint64_t MmioRead64(uint64_t address);
void MmioWrite8(uint64_t address, uint8_t value);
void MmioWrite16(uint64_t address, uint16_t value);
void MmioWrite32(uint64_t address, uint32_t value);
void MmioWrite64(uint64_t address, uint64_t value);

// Fills physical memory (identity-mapped during boot services).
void PhysicalFill(uint64_t address, uint64_t length, uint8_t value);

// Model-specific registers.
uint64_t ReadMsr(uint32_t index);
void WriteMsr(uint32_t index, uint64_t value);

// CPUID.
struct CpuidResult {
  uint32_t eax, ebx, ecx, edx;
};
CpuidResult Cpuid(uint32_t leaf, uint32_t subleaf = 0);

// Time-stamp counter and its frequency in Hz (0 when unknown).
uint64_t ReadTsc();
uint64_t TscFrequency();

// PCI configuration space through the 0xCF8/0xCFC mechanism (offsets below
// 256). Absent functions read as all ones.
uint8_t PciRead8(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset);
uint16_t PciRead16(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset);
uint32_t PciRead32(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset);
void PciWrite8(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint8_t value);
void PciWrite16(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint16_t value);
void PciWrite32(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint32_t value);

// Well-known ports.
inline constexpr uint16_t kCmosIndexPort = 0x70;
inline constexpr uint16_t kCmosDataPort = 0x71;
inline constexpr uint16_t kCmosExtIndexPort = 0x72;
inline constexpr uint16_t kCmosExtDataPort = 0x73;
inline constexpr uint16_t kPostCodePort = 0x80;
inline constexpr uint16_t kKbcStatusPort = 0x64;
inline constexpr uint16_t kPciConfigAddressPort = 0xCF8;
inline constexpr uint16_t kPciConfigDataPort = 0xCFC;
inline constexpr uint16_t kResetControlPort = 0xCF9;

// CMOS helpers over the index/data port pairs: registers 0x00-0x7F through
// 0x70/0x71, 0x80-0xFF through 0x72/0x73.
uint8_t CmosRead(uint8_t reg);
void CmosWrite(uint8_t reg, uint8_t value);

}  // namespace hw
