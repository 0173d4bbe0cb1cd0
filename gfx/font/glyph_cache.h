// The glyph cache: per typeface, pixel size and glyph, the glyph's
// metrics and its anti-aliased coverage mask, rendered once by FreeType.
// Entries live until the cache outgrows its budget (it then starts over) or
// their typeface goes. A returned glyph stays valid until the next lookup.
#pragma once

#include <stdint.h>

#include "gfx/font/typeface.h"

namespace gfx {

struct Glyph {
  uint32_t fontId;
  uint32_t size;    // 26.6 pixels
  uint32_t index;   // glyph index
  int32_t advance;  // 16.16 pixels, unhinted
  int8_t lsbDelta;  // side deltas, 26.6 (0 for unhinted glyphs)
  int8_t rsbDelta;
  bool hasImage;  // the mask below was rendered
  // The mask: `width` x `height` coverage bytes whose top-left pixel lies
  // at (left, top) from the glyph's origin on the baseline.
  int16_t left, top;
  uint16_t width, height;
  uint8_t* mask;
};

// The glyph, with its mask when `withImage`; null when the font cannot
// give it (no face, out of memory).
const Glyph* FindGlyph(Typeface* typeface, float size, uint32_t glyphIndex, bool withImage);
// Drops the entries of a font id.
void PurgeGlyphsOf(uint32_t fontId);
// Drops every entry.
void PurgeGlyphCache();

// Entries and mask bytes in use (for benchmarks and tests).
struct GlyphCacheStats {
  uint32_t entries;
  uint32_t maskBytes;
};
GlyphCacheStats GetGlyphCacheStats();

}  // namespace gfx
