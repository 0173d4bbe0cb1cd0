// The font host: FreeType faces for typefaces, read unhinted (no bytecode
// hinting in the image, so the emulator's FreeType is asked for none
// either), and the font facts the kit and the system's font layer need.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "gfx/font/typeface.h"
#include "gfx/path/path.h"
#include "gfx/stream/stream.h"

namespace gfx {

// A typeface's open face and the font bytes it reads.
struct FontFace {
  FT_Face face;
  uint8_t* data;    // owned copy of the font, or null (a memory stream's)
  FT_F26Dot6 size;  // the size last selected, 26.6 pixels
};

// The glyph loading flags of every glyph the kit reads.
inline constexpr FT_Int32 kGlyphLoadFlags = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;

// What a font says of itself.
struct FontInfo {
  char familyName[64];
  TypefaceStyle style;
  bool fixedPitch;
};

// Reads the first face of a font stream; false (and `info` cleared) when
// the stream is empty or holds no font FreeType can open.
bool ReadFontInfo(Stream* stream, FontInfo* info);

// The typeface's face, opened on first use; null when its file or stream
// holds no font.
FontFace* OpenFace(Typeface* typeface);
// Closes the face (when the typeface goes).
void CloseFace(Typeface* typeface);
// The face with `size` pixels selected; null as OpenFace.
FT_Face FaceAtSize(Typeface* typeface, float size);
// The typeface's glyph for a character (0 when it has none).
uint32_t GlyphIndexOf(Typeface* typeface, uint32_t character);

// The typeface that draws a character: `typeface` when it has the glyph,
// else the first font along the fallback chain that has it, else
// `typeface` with its missing-glyph symbol. *glyph gets the glyph index.
// Resolutions are remembered until the fallback chain changes or a
// typeface goes (ForgetResolvedCharacters).
Typeface* ResolveCharacter(Typeface* typeface, uint32_t character, uint32_t* glyph);
void ForgetResolvedCharacters();

// A glyph's outline at a size as a path: origin on the baseline at (0, 0),
// y down. False when the font cannot give it.
bool GetGlyphPath(Typeface* typeface, float size, uint32_t glyph, Path* path);

// Font metrics of a size, in pixels: ascent (negative: above the
// baseline), descent (positive) and leading.
struct FontMetrics {
  float ascent = 0;
  float descent = 0;
  float leading = 0;
};
FontMetrics GetFontMetrics(Typeface* typeface, float size);

}  // namespace gfx
