// The system's own layer of the kit's font host: the table of system fonts
// with their family aliases, registered once, lazily, when the kit first
// needs a default typeface, a family or a fallback font (LoadSystemFonts,
// declared in gfx/font/font_registry.h); and typefaces made from font
// streams (the GUI's fonts from firmware files), each of which joins the
// fallback chain.
#pragma once

#include "gfx/font/typeface.h"
#include "gfx/stream/stream.h"

namespace gui {

struct SystemFontRecord {
  const char* fileName;
  // Null-terminated list of aliases, or null: the record joins the family
  // of the record before it.
  const char* const* aliases;
};

// The six records, in order.
const SystemFontRecord* SystemFontTable(int* count);

// A typeface for a font stream: null for a null or empty stream, or one
// that holds no font (the chain is then unchanged). The caller owns the
// returned reference; the typeface keeps one on the stream. Its id joins
// the end of the fallback chain (when the chain has room).
gfx::Typeface* CreateTypefaceFromStream(gfx::Stream* stream);

}  // namespace gui
