// Colours of the 2D kit. A Color is 0xAARRGGBB, not premultiplied (what
// paints and the GUI's properties hold). Pixels are 0xAARRGGBB words with
// the colour premultiplied by alpha: in memory blue, green, red, alpha, the
// Graphics Output protocol's pixel order.
#pragma once

#include <stdint.h>

namespace gfx {

using Color = uint32_t;
using PMColor = uint32_t;

inline constexpr Color kColorTransparent = 0x00000000;
inline constexpr Color kColorBlack = 0xFF000000;
inline constexpr Color kColorWhite = 0xFFFFFFFF;

constexpr uint32_t ColorA(uint32_t c) { return c >> 24; }
constexpr uint32_t ColorR(uint32_t c) { return (c >> 16) & 0xFF; }
constexpr uint32_t ColorG(uint32_t c) { return (c >> 8) & 0xFF; }
constexpr uint32_t ColorB(uint32_t c) { return c & 0xFF; }
constexpr uint32_t PackARGB(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// a * b / 255, rounded, for a and b in 0-255.
constexpr uint32_t Mul255(uint32_t a, uint32_t b) {
  uint32_t p = a * b + 128;
  return (p + (p >> 8)) >> 8;
}

// Scales all four channels of a premultiplied pixel by s (0-256).
inline PMColor ScalePixel(PMColor c, uint32_t s) {
  uint32_t rb = ((c & 0x00FF00FF) * s) >> 8 & 0x00FF00FF;
  uint32_t ag = ((c >> 8) & 0x00FF00FF) * s & 0xFF00FF00;
  return rb | ag;
}

// Multiplies all four channels of a pixel by a / 255 (a in 0-255),
// rounded, two channels at a time.
inline PMColor MulPixel255(PMColor c, uint32_t a) {
  uint32_t rb = (c & 0x00FF00FF) * a + 0x00800080;
  rb = ((rb + ((rb >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
  uint32_t ag = ((c >> 8) & 0x00FF00FF) * a + 0x00800080;
  ag = (ag + ((ag >> 8) & 0x00FF00FF)) & 0xFF00FF00;
  return rb | ag;
}

constexpr PMColor Premultiply(Color c) {
  uint32_t a = ColorA(c);
  if (a == 255) return c;
  return PackARGB(a, Mul255(ColorR(c), a), Mul255(ColorG(c), a), Mul255(ColorB(c), a));
}

Color Unpremultiply(PMColor c);

// Multiplies `n` pixels by a / 255 in place (MulPixel255, four at a time).
void MulPixels255(PMColor* pixels, int32_t n, uint32_t a);

// Source over: src + dst * (255 - alpha(src)) / 255, both premultiplied.
inline PMColor SrcOver(PMColor src, PMColor dst) {
  uint32_t a = ColorA(src);
  if (a == 255) return src;
  return src + MulPixel255(dst, 255 - a);
}

// Source over with coverage (0-255) applied to the source.
inline PMColor SrcOverCoverage(PMColor src, PMColor dst, uint32_t coverage) {
  if (coverage == 255) return SrcOver(src, dst);
  return SrcOver(MulPixel255(src, coverage), dst);
}

}  // namespace gfx
