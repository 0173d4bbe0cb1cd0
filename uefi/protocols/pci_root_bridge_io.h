// PCI Root Bridge I/O protocol: memory, I/O and configuration-space
// access below one PCI root bridge. Configuration addresses are
// register | function << 8 | device << 16 | bus << 24 (an extended
// register above 255 goes in bits 32-63). Only the access members are
// called here; the DMA and attribute members are kept as untyped pointers.
#pragma once

#include <stddef.h>

#include "uefi/system_table.h"

// Reaches memory, I/O ports and PCI configuration space below a root bridge through read and write
// pairs of one shared signature. For configuration space the caller packs the target with
// EfiPciAddress and passes it to the Pci pair; the Mem and Io pairs take plain addresses. The
// packed address has no segment, so the caller must first pick the bridge whose SegmentNumber
// matches.
inline constexpr EFI_GUID kEfiPciRootBridgeIoProtocolGuid = {
    0x2F707EBB, 0x4A1A, 0x11D4, {0x9A, 0x38, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};

// The low two bits give the unit size, 1 << (width & 3): FifoUint16 is 5, so 2 bytes. Plain widths
// advance both address and buffer, Fifo widths hold the address still, and Fill widths repeat one
// buffer value over rising addresses.
enum EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH : UINT32 {
  EfiPciWidthUint8,
  EfiPciWidthUint16,
  EfiPciWidthUint32,
  EfiPciWidthUint64,
  EfiPciWidthFifoUint8,
  EfiPciWidthFifoUint16,
  EfiPciWidthFifoUint32,
  EfiPciWidthFifoUint64,
  EfiPciWidthFillUint8,
  EfiPciWidthFillUint16,
  EfiPciWidthFillUint32,
  EfiPciWidthFillUint64,
  EfiPciWidthMaximum
};

// Each part is widened before its shift; as an int, a bus of 0x80 or more would reach the sign bit
// and spread into bits 32-63. Bus 2, device 3, function 1, register 0x10 gives 0x02030110. Values
// are not range-checked, and reg covers only registers 0-255.
inline constexpr UINT64 EfiPciAddress(UINT8 bus, UINT8 device, UINT8 function, UINT8 reg) {
  return UINT64(reg) | UINT64(function) << 8 | UINT64(device) << 16 | UINT64(bus) << 24;
}

struct EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL;

// Count is in units of Width, not bytes: EfiPciWidthUint32 with Count 2 moves 8 bytes, and Buffer
// must hold them.
typedef EFI_STATUS(EFIAPI* EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_IO_MEM)(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL* This,
                                                                   EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                                                                   UINT64 Address, UINTN Count, VOID* Buffer);
// Reads until the value masked with Mask equals Value or Delay, in 100 ns units, runs out; Result
// receives the last value read.
typedef EFI_STATUS(EFIAPI* EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_POLL_IO_MEM)(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL* This,
                                                                        EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                                                                        UINT64 Address, UINT64 Mask, UINT64 Value,
                                                                        UINT64 Delay, UINT64* Result);
typedef EFI_STATUS(EFIAPI* EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_COPY_MEM)(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL* This,
                                                                     EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                                                                     UINT64 DestAddress, UINT64 SrcAddress,
                                                                     UINTN Count);

struct EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ACCESS {
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_IO_MEM Read;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_IO_MEM Write;
};

struct EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL {
  EFI_HANDLE ParentHandle;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_POLL_IO_MEM PollMem;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_POLL_IO_MEM PollIo;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ACCESS Mem;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ACCESS Io;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ACCESS Pci;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_COPY_MEM CopyMem;
  VOID* Map;
  VOID* Unmap;
  VOID* AllocateBuffer;
  VOID* FreeBuffer;
  VOID* Flush;
  VOID* GetAttributes;
  VOID* SetAttributes;
  VOID* Configuration;
  UINT32 SegmentNumber;
};
static_assert(offsetof(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL, Pci) == 56, "root bridge layout");
static_assert(offsetof(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL, SegmentNumber) == 144, "root bridge layout");
