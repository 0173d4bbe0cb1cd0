// The text console's characters in a PNG frame of the emulated board's
// screen: the 80 x 25 cells of 8 x 19 pixels centred on 1024 x 768, each
// lit exactly where the console font's glyph is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/emu/console/console_font.h"

namespace fwtest {

// The cell row on which the frame shows `text` from the left edge, or -1.
inline int FrameTextRow(const std::vector<uint32_t>& frame, uint32_t width, const std::u16string& text) {
  if (width < 1024 || frame.size() < size_t(width) * 768) return -1;
  for (int row = 0; row < 25; ++row) {
    bool all = true;
    for (size_t i = 0; i < text.size() && all; ++i) {
      const emu::ConsoleGlyph* g = emu::FindConsoleGlyph(text[i]);
      for (int y = 0; y < emu::kCellHeight && all; ++y)
        for (int x = 0; x < emu::kCellWidth && all; ++x) {
          uint32_t p = frame[size_t(146 + row * 19 + y) * width + size_t(192 + i * 8 + size_t(x))];
          bool on = g && (g->rows[y] & (0x80 >> x));
          all = (p != 0) == on;
        }
    }
    if (all) return row;
  }
  return -1;
}

}  // namespace fwtest
