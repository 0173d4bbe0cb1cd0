/*
 * Copies the built-in font bytes into a vector on first use and then returns that same copy.
 */
#include "platform/emu/hii/hii.h"

extern const unsigned char kFwSystemFont[];
extern const size_t kFwSystemFontSize;

namespace emu::hii {

const std::vector<uint8_t>& BuiltinSystemFont() {
  static const std::vector<uint8_t> font(kFwSystemFont, kFwSystemFont + kFwSystemFontSize);
  return font;
}

}  // namespace emu::hii
