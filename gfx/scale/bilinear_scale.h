// Bilinear scaling of 32-bit pixel pictures (Graphics Output Blt order), in
// 8.8 fixed point.
#pragma once

#include "uefi/types.h"

namespace gfx {

// Scales `source` (sourceWidth x sourceHeight) into `destination`
// (destinationWidth x destinationHeight); only the blue, green and red
// bytes of the destination are written. Nothing happens when a pointer is
// null or a size is 0.
void ScaleImageBilinear(const UINT32* source, UINTN sourceWidth, UINTN sourceHeight, UINT32* destination,
                        UINTN destinationWidth, UINTN destinationHeight);

}  // namespace gfx
