// Port-based helpers shared by both implementations of the hardware seam.
#include "platform/hw.h"

namespace hw {

namespace {
// Builds the configuration address: enable bit, bus, device, function and the offset rounded down
// to a dword. Bus 0, device 0x1F, function 3, offset 0x42 gives 0x8000FB40.
uint32_t PciAddress(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset) {
  return 0x80000000u | (uint32_t(bus) << 16) | (uint32_t(device & 0x1F) << 11) | (uint32_t(function & 0x07) << 8) |
         (offset & 0xFC);
}
}  // namespace

uint32_t PciRead32(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset) {
  if (offset > 0xFC) return 0xFFFFFFFFu;
  // The address must be written first, since the data port acts on whichever dword was selected
  // last. Another configuration access between the two steps would redirect this one.
  Out32(kPciConfigAddressPort, PciAddress(bus, device, function, offset));
  return In32(kPciConfigDataPort);
}
uint16_t PciRead16(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset) {
  // Picks the half out of the dword: offset 0x42 reads the dword at 0x40 and shifts it right by
  // 16.
  return uint16_t(PciRead32(bus, device, function, offset) >> ((offset & 2) * 8));
}
uint8_t PciRead8(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset) {
  return uint8_t(PciRead32(bus, device, function, offset) >> ((offset & 3) * 8));
}
void PciWrite32(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint32_t value) {
  if (offset > 0xFC) return;
  Out32(kPciConfigAddressPort, PciAddress(bus, device, function, offset));
  Out32(kPciConfigDataPort, value);
}
void PciWrite16(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint16_t value) {
  if (offset > 0xFE) return;
  Out32(kPciConfigAddressPort, PciAddress(bus, device, function, offset));
  // The low offset bits choose the port within the data dword, so the neighbouring bytes are not
  // rewritten.
  Out16(uint16_t(kPciConfigDataPort + (offset & 2)), value);
}
void PciWrite8(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint8_t value) {
  if (offset > 0xFF) return;
  Out32(kPciConfigAddressPort, PciAddress(bus, device, function, offset));
  // Offset 0x43 selects the dword at 0x40 and writes the byte to port 0xCFF.
  Out8(uint16_t(kPciConfigDataPort + (offset & 3)), value);
}

uint8_t CmosRead(uint8_t reg) {
  if (reg < 0x80) {
    // Keep NMI-disable (bit 7 of the index) clear.
    Out8(kCmosIndexPort, reg);
    return In8(kCmosDataPort);
  }
  Out8(kCmosExtIndexPort, reg);
  return In8(kCmosExtDataPort);
}
void CmosWrite(uint8_t reg, uint8_t value) {
  // The index goes out before the data here too, and both must use the same port pair.
  if (reg < 0x80) {
    Out8(kCmosIndexPort, reg);
    Out8(kCmosDataPort, value);
    return;
  }
  Out8(kCmosExtIndexPort, reg);
  Out8(kCmosExtDataPort, value);
}

}  // namespace hw
