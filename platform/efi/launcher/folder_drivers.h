// The drivers a launcher's disk brings along: every .efi file in the
// folder "drivers" beside the launcher is loaded and started, in the
// order the folder lists them, before the firmware volume is handed on
// (a board's option ROMs and add-in drivers run before the setup driver
// in the same way). Each start is reported on the console.
#pragma once

#include "uefi/uefi.h"

#define FWLAUNCH_DRIVERS_FOLDER u"drivers"

// The number of drivers started; 0 without the folder.
UINTN StartFolderDrivers(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable);
