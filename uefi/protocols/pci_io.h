// PCI I/O protocol: one PCI function's access, installed by the PCI bus
// driver on the function's handle. Only GetLocation is called here; the
// other members are kept as untyped pointers at their places.
#pragma once

#include <stddef.h>

#include "uefi/system_table.h"

inline constexpr EFI_GUID kEfiPciIoProtocolGuid = {
    0x4CF5B200, 0x68B8, 0x4CA5, {0x9E, 0xEC, 0xB2, 0x3E, 0x3F, 0x50, 0x02, 0x9A}};

struct EFI_PCI_IO_PROTOCOL;

typedef EFI_STATUS(EFIAPI* EFI_PCI_IO_PROTOCOL_GET_LOCATION)(EFI_PCI_IO_PROTOCOL* This, UINTN* SegmentNumber,
                                                             UINTN* BusNumber, UINTN* DeviceNumber,
                                                             UINTN* FunctionNumber);

struct EFI_PCI_IO_PROTOCOL_ACCESS {
  VOID* Read;
  VOID* Write;
};

struct EFI_PCI_IO_PROTOCOL {
  VOID* PollMem;
  VOID* PollIo;
  EFI_PCI_IO_PROTOCOL_ACCESS Mem;
  EFI_PCI_IO_PROTOCOL_ACCESS Io;
  EFI_PCI_IO_PROTOCOL_ACCESS Pci;
  VOID* CopyMem;
  VOID* Map;
  VOID* Unmap;
  VOID* AllocateBuffer;
  VOID* FreeBuffer;
  VOID* Flush;
  EFI_PCI_IO_PROTOCOL_GET_LOCATION GetLocation;
  VOID* Attributes;
  VOID* GetBarAttributes;
  VOID* SetBarAttributes;
  UINT64 RomSize;
  VOID* RomImage;
};
static_assert(offsetof(EFI_PCI_IO_PROTOCOL, GetLocation) == 112, "PCI I/O layout");
static_assert(offsetof(EFI_PCI_IO_PROTOCOL, RomImage) == 152, "PCI I/O layout");
