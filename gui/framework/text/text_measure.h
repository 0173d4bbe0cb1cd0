// Text measuring: the three operations every text of the GUI is laid out
// with. Each walks UTF-16 units and sums the kit's glyph advances (16.16)
// with its auto-kern step ((left-side delta - previous right-side delta +
// 32) << 10, low 16 bits cleared), one glyph-cache lookup per character,
// no shaping, nothing cached between calls.
//
// Bounds: `length` is the units the caller may read; a 0 unit ends the
// text earlier. A high surrogate is combined with the next unit only when
// that unit lies inside the range and is a low surrogate; otherwise it is
// measured alone. Sums are 64-bit, so a text wider than 32,767 pixels
// (the automatic width of a long help line) does not wrap negative;
// widths are clamped to INT32_MAX.
#pragma once

#include <stdint.h>

#include "gfx/canvas/paint.h"
#include "uefi/types.h"

namespace gui {

// Width in whole pixels (truncated) of the first `length` units.
int32_t MeasureTextWidth(const CHAR16* text, uint32_t length, const gfx::Paint& paint);

// Units of the first line cut at `width` pixels: stops after the first
// character at which the sum reaches the width (that character included);
// the whole range when it fits.
uint32_t FitCharacters(const CHAR16* text, uint32_t length, const gfx::Paint& paint, float width);

// Units of the first line wrapped at `width` pixels: characters 1-32 count
// as spaces; a line that overflows ends before the word that crosses the
// width, or takes the overflowing space and the spaces after it; a word
// wider than the width breaks before the overflowing character; a first
// character wider than the width is a line of its own. A line never runs
// past its first newline, which it includes.
uint32_t WrapLine(const CHAR16* text, uint32_t length, const gfx::Paint& paint, float width);

// Units up to the terminating 0.
uint32_t TextLength(const CHAR16* text);

}  // namespace gui
