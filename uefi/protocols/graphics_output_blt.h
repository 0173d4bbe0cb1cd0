// The pixel of the Graphics Output protocol's Blt buffers: blue, green,
// red and one reserved byte. Decoded pictures use this layout so that they
// can be blitted to the screen as they are.
#pragma once

#include "uefi/types.h"

struct EFI_GRAPHICS_OUTPUT_BLT_PIXEL {
  UINT8 Blue;
  UINT8 Green;
  UINT8 Red;
  UINT8 Reserved;
};
static_assert(sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL) == 4, "Blt pixel layout");
