/*
 * Converts premultiplied pixels back to plain colours, and scales runs of pixels with SSE2.
 */
#include "gfx/core/color.h"

#include <emmintrin.h>

namespace gfx {

Color Unpremultiply(PMColor c) {
  uint32_t a = ColorA(c);
  if (a == 255 || a == 0) return a ? c : 0;
  auto channel = [a](uint32_t v) {
    // Rounded division, clamped for channels larger than alpha: 64 at alpha 128 gives (16320 + 64)
    // / 128 = 128.
    uint32_t u = (v * 255 + a / 2) / a;
    return u > 255 ? 255u : u;
  };
  return PackARGB(a, channel(ColorR(c)), channel(ColorG(c)), channel(ColorB(c)));
}

void MulPixels255(PMColor* pixels, int32_t n, uint32_t a) {
  int32_t i = 0;
  __m128i zero = _mm_setzero_si128(), k = _mm_set1_epi16(static_cast<short>(a));
  __m128i half = _mm_set1_epi16(128), spread = _mm_set1_epi16(0x0101);
  for (; i + 4 <= n; i += 4) {
    __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
    // The high half of a product with 0x0101 equals (p + (p >> 8)) >> 8, so this matches
    // MulPixel255; p is at most 65153 and fits 16 bits.
    __m128i lo = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), k), half), spread);
    __m128i hi = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(p, zero), k), half), spread);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), _mm_packus_epi16(lo, hi));
  }
  for (; i < n; ++i) pixels[i] = MulPixel255(pixels[i], a);
}

}  // namespace gfx
