// The boot-UI protocol: the engine's interface for the platform's boot
// manager and for any firmware module that talks to the user before or
// during the boot: the boot flow, POST messages and their cursor, text on
// the quiet-boot logo, message, information, progress and text-entry
// boxes, a selection menu, the quiet-boot progress bar, the engine state
// and the invalidation of the boot logo.
//
// The interface is a native record of 19 function pointers without a
// This argument, installed by the driver entry on the engine's handle
// together with BootLogoInvalidateProtocol (one member, InvalidateBootLogo).
//
// The dialog members hand every call unchanged to an outside
// UiOverrideProtocol when one is installed (ConnectUiOverride); without
// one they run the engine's text-mode dialogs (engine/textui/).
#pragma once

#include "uefi/board/ui_override.h"
#include "uefi/fwsetup/boot_ui.h"
#include "uefi/uefi.h"

namespace engine {

// The engine's interface (installed by the driver entry). The graphical
// setup replaces members 4, 8, 9, 13 and 15 while it runs and restores
// them afterwards.
BootUiProtocol* EngineBootUi();
BootLogoInvalidateProtocol* EngineBootLogoInvalidate();

// Member 10: the low 32 bits of the engine state.
UINT32 EFIAPI GetEngineState();

}  // namespace engine
