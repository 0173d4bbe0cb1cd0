#include "gui/framework/text/text_measure.h"

namespace gui {

uint32_t TextLength(const CHAR16* text) {
  uint32_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

int32_t MeasureTextWidth(const CHAR16*, uint32_t, const gfx::Paint&) { return 0; }
uint32_t FitCharacters(const CHAR16*, uint32_t length, const gfx::Paint&, float) { return length; }
uint32_t WrapLine(const CHAR16*, uint32_t length, const gfx::Paint&, float) { return length; }

}  // namespace gui
