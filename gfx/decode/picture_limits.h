// Limits shared by the engine's picture decoders.
#pragma once

#include "uefi/types.h"

namespace gfx {

// A decoded picture (for JPEG, its padded size) has fewer pixels than
// this, so that its byte size fits 32 bits.
inline constexpr UINT64 kMaxPicturePixels = 0x40000000;

}  // namespace gfx
