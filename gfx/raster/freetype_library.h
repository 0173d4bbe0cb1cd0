// The one FreeType library of the image, shared by the rasteriser and the
// font host: created on first use with memory from the pool, kept for the
// life of the image. Null when it cannot be created (out of memory).
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_STROKER_H

namespace gfx {

FT_Library FreeTypeLibrary();
// The library's stroker (made once, reused by every stroke).
FT_Stroker FreeTypeStroker();

}  // namespace gfx
