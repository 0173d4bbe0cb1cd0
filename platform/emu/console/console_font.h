// The text console's bitmap font: 8 x 19 pixel cells, one byte per pixel
// row (bit 7 is the leftmost pixel), generated at build time from GNU
// Unifont by tools/consolefont/make_console_font.py.
#pragma once

#include <cstddef>
#include <cstdint>

namespace emu {

inline constexpr int kCellWidth = 8;
inline constexpr int kCellHeight = 19;

struct ConsoleGlyph {
  char16_t code;
  uint8_t rows[kCellHeight];
};

// Sorted by code point.
extern const ConsoleGlyph kConsoleGlyphs[];
extern const size_t kConsoleGlyphCount;

// The glyph of a character, or null when the font has none.
const ConsoleGlyph* FindConsoleGlyph(char16_t c);

}  // namespace emu
