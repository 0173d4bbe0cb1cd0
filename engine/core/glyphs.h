// Text measured and drawn with the system font of the HII Font protocol:
// the display width of a text, and a text rendered into pixels for the
// quiet-boot screen.
#pragma once

#include "uefi/protocols/graphics_output.h"
#include "uefi/uefi.h"

namespace engine {

// Width of a text in 1/19 columns: (sum of the glyph widths in pixels / 8)
// x 19, the division first; divide by 19 for text columns. A character
// without a glyph measures as a blank. Null text, or no HII font: 0.
UINTN GetStringWidth(const CHAR16* text);
// Frees the glyph-width table GetStringWidth fills (it is made again on
// the next use).
void FreeStringWidthTable();

// A text drawn with the system font into a new pool buffer of 32-bit
// pixels, one line 19 pixels high; *width and *rowLength receive the
// line's width in pixels.
EFI_STATUS RenderStringToBitmap(const CHAR16* text, EFI_GRAPHICS_OUTPUT_BLT_PIXEL foreground,
                                EFI_GRAPHICS_OUTPUT_BLT_PIXEL background, UINTN* width,
                                EFI_GRAPHICS_OUTPUT_BLT_PIXEL** pixels, UINTN* rowLength);

}  // namespace engine
