#include "gfx/core/color.h"

namespace gfx {

Color Unpremultiply(PMColor c) {
  uint32_t a = ColorA(c);
  if (a == 255 || a == 0) return a ? c : 0;
  auto channel = [a](uint32_t v) {
    uint32_t u = (v * 255 + a / 2) / a;
    return u > 255 ? 255u : u;
  };
  return PackARGB(a, channel(ColorR(c)), channel(ColorG(c)), channel(ColorB(c)));
}

}  // namespace gfx
