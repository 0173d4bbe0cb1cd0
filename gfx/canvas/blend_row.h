// The compositing loops of the blitter, four pixels at a time with SSE2
// (which every x86-64 processor has). Each gives exactly what the scalar
// forms in gfx/core/color.h give: source over, premultiplied, channels
// rounded as x * a / 255.
#pragma once

#include <stdint.h>

#include "gfx/core/color.h"

namespace gfx {

// dst = c.
void Fill(uint32_t* dst, int32_t n, PMColor c);
// dst = c + dst x (255 - alpha(c)) / 255.
void BlendSolid(uint32_t* dst, int32_t n, PMColor c);
// The same with the colour first scaled by coverage[i] / 255 (0 skips).
// `slack`: pixels after dst[n - 1] that may be read and written back
// unchanged (the rest of the row), so that the last few go four at once.
void BlendSolidCoverage(uint32_t* dst, const uint8_t* coverage, int32_t n, PMColor c, int32_t slack = 0);
// Source pixels, scaled by coverage[i] (or `uniform` when coverage is
// null), over dst.
void BlendPixels(uint32_t* dst, const PMColor* src, const uint8_t* coverage, uint8_t uniform, int32_t n);

}  // namespace gfx
