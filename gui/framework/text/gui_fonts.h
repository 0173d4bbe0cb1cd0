// The GUI font table: up to three typefaces the front end makes from the
// GUI's font files (entry 0 is the default). Text objects name a font by
// its file GUID and fall back to entry 0; with no entry filled they draw
// with the kit's default typeface.
#pragma once

#include <stdint.h>

#include "gfx/font/typeface.h"
#include "uefi/types.h"

namespace gui {

inline constexpr int kGuiFontSlots = 3;

struct GuiFontEntry {
  EFI_GUID guid;            // the font file
  void* data;               // the file's bytes (owned by whoever filled the entry)
  gfx::Typeface* typeface;  // null: empty entry
  void* stream;             // the stream the typeface reads
};

extern GuiFontEntry GuiFontTable[kGuiFontSlots];

// The typeface of the entry whose GUID matches, else entry 0's (null when
// the table is empty or `guid` is null and entry 0 is empty).
gfx::Typeface* FindGuiTypeface(const EFI_GUID* guid);

}  // namespace gui
