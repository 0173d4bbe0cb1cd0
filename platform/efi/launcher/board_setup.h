// The board's setup driver as the launcher stands it in on a generic UEFI
// firmware: the K310P's setup forms (resources/forms/k310p.forms, compiled
// with their stores by tools/forms/fc.py into the launcher) published and
// served as the demo board's configuration driver does: the board's own
// variables created with the forms' standard defaults when missing, the
// platform's (EFI global) and the engine's password record only served,
// and the hardware monitor's readings written at every start.
#pragma once

#include "platform/standins/board_forms.h"
#include "uefi/uefi.h"

// The readings "HwMonitor" holds (u16 each: CPU and system temperature in
// degrees C, CPU and chassis fan in rpm, Vcore, 3.3 V, 5 V and 12 V in mV).
inline constexpr UINT16 kBoardMonitorReadings[8] = {45, 32, 1100, 850, 1100, 3300, 5010, 12096};

// The description of the board's forms handed to the stand-in.
BoardForms LauncherBoardForms();

// Installs the stand-in for the board's forms (see board_forms.h).
EFI_STATUS InstallBoardSetupStandIn(EFI_SYSTEM_TABLE* systemTable, BoardFormsStandIn** driver, UINTN* created);
