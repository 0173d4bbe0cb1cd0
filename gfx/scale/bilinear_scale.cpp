#include "gfx/scale/bilinear_scale.h"

#include <emmintrin.h>

namespace gfx {
namespace {

// Where destination column or row i samples the source: the 8.8 position
// i x step, its integer part (clamped to the last column or row), the
// next one (the same at the edge) and the fraction.
struct Tap {
  UINTN first, second;
  INT32 fraction;
};

inline Tap TapAt(UINT64 position, UINTN size) {
  UINTN first = UINTN(position >> 8);
  if (first >= size) first = size - 1;
  return {first, first + 1 < size ? first + 1 : first, INT32(position & 0xFF)};
}

// Per channel: top = p00 x 256 + fx (p10 - p00), the same as p00 (256 -
// fx) + p10 fx, at most 255 x 256 (16 bits, no sign); bottom likewise;
// result = (top x 256 + fy (bottom - top)) >> 16 = (top (256 - fy) +
// bottom fy) >> 16. Two pixels at a time, a channel in each 16-bit lane.
// The second product needs more than 16 bits: each of top and bottom is
// split into its high and low bytes, whose products with the weights
// pmaddwd sums exactly.
inline __m128i Blend2(UINT32 a0, UINT32 a1, UINT32 b0, UINT32 b1, UINT32 c0, UINT32 c1, UINT32 d0, UINT32 d1,
                      __m128i wx0, __m128i wx1, __m128i wy) {
  const __m128i zero = _mm_setzero_si128();
  auto pair = [&](UINT32 p, UINT32 q) {
    return _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(p)), _mm_cvtsi32_si128(int(q))), zero);
  };
  __m128i top = _mm_add_epi16(_mm_mullo_epi16(pair(a0, a1), wx0), _mm_mullo_epi16(pair(b0, b1), wx1));
  __m128i bottom = _mm_add_epi16(_mm_mullo_epi16(pair(c0, c1), wx0), _mm_mullo_epi16(pair(d0, d1), wx1));
  const __m128i low = _mm_set1_epi16(0xFF);
  __m128i th = _mm_srli_epi16(top, 8), tl = _mm_and_si128(top, low);
  __m128i bh = _mm_srli_epi16(bottom, 8), bl = _mm_and_si128(bottom, low);
  // (t, b) pairs against (256 - fy, fy): t (256 - fy) + b fy.
  __m128i hLo = _mm_madd_epi16(_mm_unpacklo_epi16(th, bh), wy), hHi = _mm_madd_epi16(_mm_unpackhi_epi16(th, bh), wy);
  __m128i lLo = _mm_madd_epi16(_mm_unpacklo_epi16(tl, bl), wy), lHi = _mm_madd_epi16(_mm_unpackhi_epi16(tl, bl), wy);
  __m128i rLo = _mm_srli_epi32(_mm_add_epi32(_mm_slli_epi32(hLo, 8), lLo), 16);
  __m128i rHi = _mm_srli_epi32(_mm_add_epi32(_mm_slli_epi32(hHi, 8), lHi), 16);
  __m128i channels = _mm_packs_epi32(rLo, rHi);  // 0-255 each
  return _mm_packus_epi16(channels, zero);       // the two pixels in the low 8 bytes
}

// Weights of two columns for their four channel lanes each.
inline __m128i ColumnWeights(INT32 f0, INT32 f1) {
  return _mm_set_epi16(INT16(f1), INT16(f1), INT16(f1), INT16(f1), INT16(f0), INT16(f0), INT16(f0), INT16(f0));
}

}  // namespace

void ScaleImageBilinear(const UINT32* source, UINTN sourceWidth, UINTN sourceHeight, UINT32* destination,
                        UINTN destinationWidth, UINTN destinationHeight) {
  if (!source || !destination || !sourceWidth || !sourceHeight || !destinationWidth || !destinationHeight) return;
  const UINT64 sx = UINT64(sourceWidth) * 256 / destinationWidth;
  const UINT64 sy = UINT64(sourceHeight) * 256 / destinationHeight;
  const __m128i full = _mm_set1_epi16(256);
  const __m128i keep = _mm_set1_epi32(INT32(0xFF000000));  // the destination's fourth bytes
  for (UINTN j = 0; j < destinationHeight; ++j) {
    const Tap y = TapAt(j * sy, sourceHeight);
    const UINT32* row0 = source + y.first * sourceWidth;
    const UINT32* row1 = source + y.second * sourceWidth;
    const __m128i wy = _mm_set1_epi32(INT32(UINT32(y.fraction) << 16 | UINT32(256 - y.fraction)));
    UINT32* out = destination + j * destinationWidth;
    UINTN i = 0;
    for (; i + 2 <= destinationWidth; i += 2) {
      const Tap a = TapAt(i * sx, sourceWidth), b = TapAt((i + 1) * sx, sourceWidth);
      __m128i wx1 = ColumnWeights(a.fraction, b.fraction);
      __m128i wx0 = _mm_sub_epi16(full, wx1);
      __m128i px = Blend2(row0[a.first], row0[b.first], row0[a.second], row0[b.second], row1[a.first], row1[b.first],
                          row1[a.second], row1[b.second], wx0, wx1, wy);
      __m128i old = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out + i));
      px = _mm_or_si128(_mm_andnot_si128(keep, px), _mm_and_si128(keep, old));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), px);
    }
    if (i < destinationWidth) {
      const Tap a = TapAt(i * sx, sourceWidth);
      __m128i wx1 = ColumnWeights(a.fraction, a.fraction);
      __m128i wx0 = _mm_sub_epi16(full, wx1);
      __m128i px = Blend2(row0[a.first], row0[a.first], row0[a.second], row0[a.second], row1[a.first], row1[a.first],
                          row1[a.second], row1[a.second], wx0, wx1, wy);
      UINT32 value = UINT32(_mm_cvtsi128_si32(px));
      out[i] = (out[i] & 0xFF000000u) | (value & 0x00FFFFFFu);
    }
  }
}

}  // namespace gfx
