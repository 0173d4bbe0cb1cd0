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
// one they run the engine's text-mode dialogs. The text-mode dialogs and
// menus are not part of this build yet: until they are, those paths
// answer EFI_UNSUPPORTED (see the member table below), so that a caller
// gets a status instead of a null pointer.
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

// Locates the override once (kept for the service tables it was found
// under), hands it the data items above with SetDataItem and the image
// handle and system table with slot 12. Returns the status of the last
// SetDataItem call, or the failure of locating the override.
EFI_STATUS ConnectUiOverride();

// The disabled-option markers (Part of the boot-option lists) as the
// override sees them: the boot-option code registers where they come
// from; without a source both are 0xFFFF.
using DisabledMarkerSource = UINT16 (*)();
void SetDisabledMarkerSources(DisabledMarkerSource bootOrder, DisabledMarkerSource driverOrder);

// ---------------------------------------------------------------------------
// Lines of other modules are accepted (members 1 and 2) while the boot
// flow's gPostMessagesEnabled is set (boot_flow.h); it clears it while
// setup runs.

// The members, callable directly by the engine.
EFI_STATUS EFIAPI PrintPostLine(const CHAR16* text);
EFI_STATUS EFIAPI PrintPostText(const CHAR16* text, UINTN mode);
EFI_STATUS EFIAPI DrawQuietBootText(const CHAR16* text, UINTN x, UINTN y, UINTN placement,
                                    EFI_GRAPHICS_OUTPUT_BLT_PIXEL foreground,
                                    EFI_GRAPHICS_OUTPUT_BLT_PIXEL background);
EFI_STATUS EFIAPI LeaveQuietBoot();
EFI_STATUS EFIAPI SetPostCursor(UINTN column, UINTN row);
EFI_STATUS EFIAPI GetPostCursor(UINTN* column, UINTN* row);
EFI_STATUS EFIAPI InitProgressBar(UINTN x, UINTN y, UINTN width, UINTN height, UINTN steps);
EFI_STATUS EFIAPI AdvanceProgressBar();
UINT32 EFIAPI GetEngineState();
EFI_STATUS EFIAPI SetPostAttribute(UINTN attribute);
EFI_STATUS EFIAPI GetPostAttribute(UINT8* attribute);
EFI_STATUS EFIAPI InvalidateBootLogo();

// Forgets the located override and the progress-bar pixels (a new boot
// or test machine; nothing is freed, the memory belonged to the old one).
void ResetBootUiState();

}  // namespace engine
