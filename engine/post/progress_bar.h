// The quiet-boot progress bar (BootUiProtocol members 8 and 9): its state
// is allocated with the setup data; the bar is drawn only while the
// quiet-boot logo is on screen.
#pragma once

#include "engine/core/setup_data.h"
#include "uefi/fwsetup/boot_ui.h"
#include "uefi/uefi.h"

namespace engine {

// BootUiProtocol members 8 and 9 (the override's when one is installed).
EFI_STATUS EFIAPI InitProgressBar(UINTN x, UINTN y, UINTN width, UINTN height, UINTN steps);
EFI_STATUS EFIAPI AdvanceProgressBar();

// The bar's state (ProgressBarState, allocated with the setup data), null
// while no setup data is loaded.
ProgressBarState* EngineProgressBar();

// Adds one step to the fill and, when the bar is active, visible and not
// past its width, draws it: the whole bar in the background pixel, the
// filled part in the fill pixel, a two-pixel frame in the border pixel.
void DrawProgressBar(ProgressBarState* bar);

// The quiet-boot logo is up: the bar becomes visible and, when one was set
// up, advances one step (which draws it).
void ShowProgressBarWithLogo();

// The height in pixels of a line of quiet-boot text.
inline constexpr UINTN kQuietBootTextHeight = 19;

}  // namespace engine
