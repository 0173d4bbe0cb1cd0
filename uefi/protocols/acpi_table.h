// ACPI Table protocol (UEFI specification, ACPI protocols): drivers
// install and uninstall ACPI tables; the firmware keeps the root tables
// and their checksums up to date. InstallAcpiTable copies the table and
// returns a key that names the installed copy; UninstallAcpiTable removes
// the copy of that key.
//
// The protocol is defined with the ACPI table layouts in acpi.h; this
// header names it for code that needs only the protocol.
#pragma once

#include "uefi/protocols/acpi.h"
