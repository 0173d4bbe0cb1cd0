// The outside UI override (uefi/board/ui_override.h) as the engine uses
// it: located once, and handed the engine data it asks for (the engine's
// HII handle, the languages, the graphics output, the engine state, the
// quiet-boot and POST flags, the disabled-option markers and the BGRT).
#pragma once

#include "uefi/board/ui_override.h"
#include "uefi/uefi.h"

namespace engine {

// Locates the override (once; later calls reuse it), hands it the data
// items with SetDataItem and the image handle and system table with slot
// 12. Returns the status of the last SetDataItem call, or the failure of
// locating the override.
EFI_STATUS ConnectUiOverride();

// The override ConnectUiOverride found, or null.
UiOverrideProtocol* ConnectedUiOverride();

// The disabled-option markers of the boot-option lists as the override
// sees them: the boot-option code registers where they come from; without
// a source both are 0xFFFF.
using DisabledMarkerSource = UINT16 (*)();
void SetDisabledMarkerSources(DisabledMarkerSource bootOrder, DisabledMarkerSource driverOrder);

}  // namespace engine
