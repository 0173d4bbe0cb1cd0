// The whole quiet-boot screen: captured and put back around something that
// draws over it (a text dialog, a mode change), and filled in part.
#pragma once

#include "uefi/protocols/graphics_output.h"
#include "uefi/uefi.h"

namespace engine {

// While the quiet-boot logo is up and a graphics output exists: a pool
// copy of the whole screen and its size; else null.
EFI_GRAPHICS_OUTPUT_BLT_PIXEL* CaptureGraphicsScreen(UINTN* width, UINTN* height);
// Puts a captured screen back (console control to graphics, the mode of
// that size) and frees the buffer; then, when there is a console output
// and the logo is gone or there is no graphics output, redraws the text
// POST screen.
void RestoreGraphicsScreen(EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer, UINTN width, UINTN height);

// One rectangle filled with a pixel, only while the quiet-boot logo is up.
void FillScreenRect(UINTN x, UINTN y, UINTN width, UINTN height, EFI_GRAPHICS_OUTPUT_BLT_PIXEL pixel);

}  // namespace engine
