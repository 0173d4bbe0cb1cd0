// ACPI Table protocol (UEFI specification, ACPI protocols): drivers
// install and uninstall ACPI tables; the firmware keeps the root tables
// and their checksums up to date. InstallAcpiTable copies the table and
// returns a key that names the installed copy; UninstallAcpiTable removes
// the copy of that key.
#pragma once

#include "uefi/types.h"
#include "uefi/status.h"

#ifndef EFI_ACPI_TABLE_PROTOCOL_GUID
#define EFI_ACPI_TABLE_PROTOCOL_GUID \
  { 0xFFE06BDD, 0x6107, 0x46A6, { 0x7B, 0xB2, 0x5A, 0x9C, 0x7E, 0xC5, 0x27, 0x5C } }

struct EFI_ACPI_TABLE_PROTOCOL;

typedef EFI_STATUS(EFIAPI* EFI_ACPI_TABLE_INSTALL_ACPI_TABLE)(EFI_ACPI_TABLE_PROTOCOL* This,
                                                              VOID* AcpiTableBuffer,
                                                              UINTN AcpiTableBufferSize,
                                                              UINTN* TableKey);
typedef EFI_STATUS(EFIAPI* EFI_ACPI_TABLE_UNINSTALL_ACPI_TABLE)(EFI_ACPI_TABLE_PROTOCOL* This,
                                                                UINTN TableKey);

struct EFI_ACPI_TABLE_PROTOCOL {
  EFI_ACPI_TABLE_INSTALL_ACPI_TABLE InstallAcpiTable;
  EFI_ACPI_TABLE_UNINSTALL_ACPI_TABLE UninstallAcpiTable;
};
static_assert(sizeof(EFI_ACPI_TABLE_PROTOCOL) == 16, "ACPI Table protocol");
#endif
