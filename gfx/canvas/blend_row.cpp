#include "gfx/canvas/blend_row.h"

#include <emmintrin.h>

namespace gfx {

namespace {

// x * k / 255 rounded, on 16-bit lanes (x, k in 0-255): with t = x * k +
// 128, (t + (t >> 8)) >> 8 is the high half of t * 257.
inline __m128i Mul255(__m128i x, __m128i k) {
  __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, k), _mm_set1_epi16(128));
  return _mm_mulhi_epu16(t, _mm_set1_epi16(0x0101));
}

// The alpha lane of each pixel copied to its four lanes (16-bit lanes of
// two pixels).
inline __m128i SpreadAlpha(__m128i p16) {
  __m128i a = _mm_shufflelo_epi16(p16, 0xFF);
  return _mm_shufflehi_epi16(a, 0xFF);
}

// src + dst x (255 - alpha(src)) / 255 for four pixels.
inline __m128i Over(__m128i src, __m128i dst) {
  __m128i zero = _mm_setzero_si128();
  __m128i s0 = _mm_unpacklo_epi8(src, zero), s1 = _mm_unpackhi_epi8(src, zero);
  __m128i full = _mm_set1_epi16(255);
  __m128i k0 = _mm_sub_epi16(full, SpreadAlpha(s0)), k1 = _mm_sub_epi16(full, SpreadAlpha(s1));
  __m128i d0 = Mul255(_mm_unpacklo_epi8(dst, zero), k0), d1 = Mul255(_mm_unpackhi_epi8(dst, zero), k1);
  return _mm_add_epi8(src, _mm_packus_epi16(d0, d1));
}

// Four pixels scaled by four coverage values: each byte spread over its
// pixel's four 16-bit lanes by unpacking.
inline __m128i Scale(__m128i src, uint32_t word) {
  __m128i zero = _mm_setzero_si128();
  __m128i c = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(word)), zero);  // c0 c1 c2 c3
  c = _mm_unpacklo_epi16(c, c);                                                    // c0 c0 c1 c1 ...
  __m128i lo = _mm_unpacklo_epi32(c, c), hi = _mm_unpackhi_epi32(c, c);
  __m128i s0 = Mul255(_mm_unpacklo_epi8(src, zero), lo);
  __m128i s1 = Mul255(_mm_unpackhi_epi8(src, zero), hi);
  return _mm_packus_epi16(s0, s1);
}

inline uint32_t CoverageWord(const uint8_t* cov) {
  uint32_t w;
  __builtin_memcpy(&w, cov, 4);
  return w;
}

}  // namespace

void Fill(uint32_t* dst, int32_t n, PMColor c) {
  int32_t i = 0;
  __m128i color = _mm_set1_epi32(static_cast<int>(c));
  for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), color);
  for (; i < n; ++i) dst[i] = c;
}

void BlendSolid(uint32_t* dst, int32_t n, PMColor c) {
  uint32_t keep = 255 - ColorA(c);
  if (keep == 0) {
    Fill(dst, n, c);
    return;
  }
  int32_t i = 0;
  __m128i zero = _mm_setzero_si128(), k = _mm_set1_epi16(static_cast<short>(keep));
  __m128i color = _mm_set1_epi32(static_cast<int>(c));
  for (; i + 4 <= n; i += 4) {
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    __m128i d0 = Mul255(_mm_unpacklo_epi8(d, zero), k), d1 = Mul255(_mm_unpackhi_epi8(d, zero), k);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_add_epi8(color, _mm_packus_epi16(d0, d1)));
  }
  for (; i < n; ++i) dst[i] = c + MulPixel255(dst[i], keep);
}

void BlendSolidCoverage(uint32_t* dst, const uint8_t* coverage, int32_t n, PMColor c, int32_t slack) {
  int32_t i = 0;
  __m128i zero = _mm_setzero_si128();
  __m128i color = _mm_set1_epi32(static_cast<int>(c));
  __m128i keep = _mm_set1_epi16(static_cast<short>(255 - ColorA(c)));
  bool opaque = ColorA(c) == 255;
  auto quad = [&](uint32_t* at, uint32_t word) {
    if (word == 0) return;
    __m128i* p = reinterpret_cast<__m128i*>(at);
    if (word == 0xFFFFFFFF) {
      if (opaque) {
        _mm_storeu_si128(p, color);
      } else {
        // Full coverage: the colour's own alpha, known beforehand.
        __m128i d = _mm_loadu_si128(p);
        __m128i d0 = Mul255(_mm_unpacklo_epi8(d, zero), keep), d1 = Mul255(_mm_unpackhi_epi8(d, zero), keep);
        _mm_storeu_si128(p, _mm_add_epi8(color, _mm_packus_epi16(d0, d1)));
      }
      return;
    }
    _mm_storeu_si128(p, Over(Scale(color, word), _mm_loadu_si128(p)));
  };
  for (; i + 4 <= n; i += 4) quad(dst + i, CoverageWord(coverage + i));
  int32_t rest = n - i;
  if (rest && 4 - rest <= slack) {
    // The last pixels as one quad: those past the run get coverage 0 and
    // are written back as they were.
    uint32_t word = 0;
    __builtin_memcpy(&word, coverage + i, static_cast<size_t>(rest));
    quad(dst + i, word);
    return;
  }
  for (; i < n; ++i)
    if (coverage[i]) dst[i] = SrcOverCoverage(c, dst[i], coverage[i]);
}

void BlendPixels(uint32_t* dst, const PMColor* src, const uint8_t* coverage, uint8_t uniform, int32_t n) {
  int32_t i = 0;
  uint8_t u[4] = {uniform, uniform, uniform, uniform};
  const __m128i zero = _mm_setzero_si128(), alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; i + 4 <= n; i += 4) {
    const uint8_t* cov = coverage ? coverage + i : u;
    uint32_t word = CoverageWord(cov);
    if (word == 0) continue;
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    // Transparent pixels leave the destination, opaque ones replace it
    // (what Over gives, without the arithmetic): text and pictures are
    // mostly one or the other.
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, zero)) == 0xFFFF) continue;
    __m128i* at = reinterpret_cast<__m128i*>(dst + i);
    if (word == 0xFFFFFFFF && _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, alpha), alpha)) == 0xFFFF) {
      _mm_storeu_si128(at, s);
      continue;
    }
    if (word != 0xFFFFFFFF) s = Scale(s, word);
    _mm_storeu_si128(at, Over(s, _mm_loadu_si128(at)));
  }
  for (; i < n; ++i) {
    uint32_t k = coverage ? coverage[i] : uniform;
    if (k) dst[i] = SrcOverCoverage(src[i], dst[i], k);
  }
}

}  // namespace gfx
