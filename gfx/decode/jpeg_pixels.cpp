#include "gfx/decode/jpeg_pixels.h"

#include <emmintrin.h>

namespace gfx {
namespace {

// The transform's constants: K / 2^14 for cos(pi / 4), ..., and 41990,
// the one above 2^15, split as 2^15 + 9222.
constexpr INT32 kC4 = 11585, kC6 = 8867, kC7 = 8352, kC2 = 21407, kC5 = 9852, kC3 = 14745, kC1 = 41990,
                kC1Low = kC1 - 32768;

// P(x, K) = (x * K) >> 14, the transform's one multiply; in 64 bits so
// that no 16-bit input can overflow it.
inline INT32 Product(INT32 x, INT32 k) { return static_cast<INT32>((static_cast<INT64>(x) * k) >> 14); }

// The SSE2 transform takes blocks whose values are at most this large:
// the largest argument of a product (in1 + e2 - g) is then at most 8.73
// times it, below 2^15, so every product is one exact 16 x 16-bit
// multiply (pmaddwd). Coefficients of real pictures stay far below it
// (8-bit samples give at most 2048 before quantisation rounding).
constexpr UINT32 kFastLimit = 3072;

// P(x, K) on four 32-bit lanes whose values fit 16 bits: pmaddwd of
// (x, high half) with (K, 0) is exactly x * K.
inline __m128i P4(__m128i x, INT32 k) { return _mm_srai_epi32(_mm_madd_epi16(x, _mm_set1_epi32(k)), 14); }

// InverseDct8 on four transforms at once: in[i] holds input i of each.
inline void Transform4(const __m128i* in, __m128i* out) {
  const __m128i in0 = in[0], in1 = in[1], in2 = in[2], in3 = in[3], in4 = in[4], in5 = in[5], in6 = in[6], in7 = in[7];
  __m128i e = P4(_mm_add_epi32(_mm_add_epi32(in7, in5), _mm_add_epi32(in1, in3)), kC4);
  __m128i f = P4(_mm_add_epi32(_mm_add_epi32(in1, in3), e), kC6);
  __m128i g = P4(_mm_add_epi32(in3, in5), kC4);
  __m128i t = P4(in4, kC4);
  __m128i h = P4(in0, kC4);
  __m128i l = _mm_add_epi32(t, h);
  __m128i m = P4(_mm_add_epi32(in6, in2), kC4);
  __m128i o = P4(_mm_add_epi32(in2, m), kC6);
  __m128i r = P4(_mm_add_epi32(_mm_add_epi32(in1, g), f), kC7);
  __m128i e2 = P4(_mm_sub_epi32(_mm_add_epi32(in1, in3), e), kC2);
  __m128i h2 = _mm_sub_epi32(h, t);
  __m128i b = P4(_mm_sub_epi32(in2, m), kC2);
  __m128i s = P4(_mm_sub_epi32(_mm_add_epi32(in1, e2), g), kC5);
  __m128i e3 = P4(_mm_sub_epi32(_mm_sub_epi32(in1, g), e2), kC3);
  __m128i x = _mm_sub_epi32(_mm_add_epi32(in1, g), f);
  __m128i dd = _mm_add_epi32(_mm_slli_epi32(x, 1), P4(x, kC1Low));  // x * 2^15 / 2^14 = 2x
  __m128i lo = _mm_add_epi32(l, o), h2b = _mm_add_epi32(h2, b), ldd = _mm_add_epi32(l, dd);
  out[0] = _mm_srai_epi32(_mm_add_epi32(lo, r), 1);
  out[7] = _mm_srai_epi32(_mm_sub_epi32(lo, r), 1);
  out[1] = _mm_srai_epi32(_mm_add_epi32(h2b, s), 1);
  out[6] = _mm_srai_epi32(_mm_sub_epi32(h2b, s), 1);
  out[2] = _mm_srai_epi32(_mm_sub_epi32(_mm_add_epi32(h2, e3), b), 1);
  out[5] = _mm_srai_epi32(_mm_sub_epi32(_mm_sub_epi32(h2, b), e3), 1);
  out[3] = _mm_srai_epi32(_mm_sub_epi32(ldd, o), 1);
  out[4] = _mm_srai_epi32(_mm_sub_epi32(_mm_sub_epi32(l, o), dd), 1);
}

// The low 16 bits of each 32-bit lane as a signed value (a C cast to
// INT16), so that the saturating pack that follows changes nothing.
inline __m128i Low16(__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); }

// Eight transforms at once: in[i] holds input i of each as eight 16-bit
// lanes. Inputs within kFastLimit give outputs within 2^15 (the largest,
// (l + dd - o) / 2, stays below 24 500), so the saturating pack is the
// definition's 16-bit cast.
inline void Transform8(__m128i* v) {
  __m128i lo[8], hi[8];
  for (int i = 0; i < 8; ++i) {
    lo[i] = _mm_srai_epi32(_mm_unpacklo_epi16(v[i], v[i]), 16);
    hi[i] = _mm_srai_epi32(_mm_unpackhi_epi16(v[i], v[i]), 16);
  }
  Transform4(lo, lo);
  Transform4(hi, hi);
  for (int i = 0; i < 8; ++i) v[i] = _mm_packs_epi32(lo[i], hi[i]);
}

// Transposes the 8 x 8 matrix of 16-bit values held as eight rows.
inline void Transpose8(__m128i* r) {
  __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
  __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
  __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
  __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
  __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  r[0] = _mm_unpacklo_epi64(b0, b4);
  r[1] = _mm_unpackhi_epi64(b0, b4);
  r[2] = _mm_unpacklo_epi64(b1, b5);
  r[3] = _mm_unpackhi_epi64(b1, b5);
  r[4] = _mm_unpacklo_epi64(b2, b6);
  r[5] = _mm_unpackhi_epi64(b2, b6);
  r[6] = _mm_unpacklo_epi64(b3, b7);
  r[7] = _mm_unpackhi_epi64(b3, b7);
}

// Whether every 16-bit lane of the eight registers is within kFastLimit.
inline bool WithinFastLimit(const __m128i* v) {
  __m128i max = v[0], min = v[0];
  for (int i = 1; i < 8; ++i) {
    max = _mm_max_epi16(max, v[i]);
    min = _mm_min_epi16(min, v[i]);
  }
  __m128i limit = _mm_set1_epi16(static_cast<INT16>(kFastLimit));
  __m128i out =
      _mm_or_si128(_mm_cmpgt_epi16(max, limit), _mm_cmplt_epi16(min, _mm_sub_epi16(_mm_setzero_si128(), limit)));
  return _mm_movemask_epi8(out) == 0;
}

void AddBias(INT16* block, INT16 bias) {
  for (int i = 0; i < 64; ++i) block[i] = static_cast<INT16>(block[i] + bias);
}

}  // namespace

void InverseDct8(INT16* values, UINTN stride) {
  INT32 in0 = values[0], in1 = values[stride], in2 = values[2 * stride], in3 = values[3 * stride],
        in4 = values[4 * stride], in5 = values[5 * stride], in6 = values[6 * stride], in7 = values[7 * stride];
  INT32 e = Product(in7 + in5 + in1 + in3, kC4);
  INT32 f = Product(in1 + in3 + e, kC6);
  INT32 g = Product(in3 + in5, kC4);
  INT32 t = Product(in4, kC4);
  INT32 h = Product(in0, kC4);
  INT32 l = t + h;
  INT32 m = Product(in6 + in2, kC4);
  INT32 o = Product(in2 + m, kC6);
  INT32 r = Product(in1 + g + f, kC7);
  INT32 e2 = Product(in1 + in3 - e, kC2);
  INT32 h2 = h - t;
  INT32 b = Product(in2 - m, kC2);
  INT32 s = Product(in1 + e2 - g, kC5);
  INT32 e3 = Product(in1 - g - e2, kC3);
  INT32 dd = Product(in1 + g - f, kC1);
  values[0] = static_cast<INT16>((l + o + r) >> 1);
  values[7 * stride] = static_cast<INT16>((l + o - r) >> 1);
  values[1 * stride] = static_cast<INT16>((h2 + b + s) >> 1);
  values[6 * stride] = static_cast<INT16>((h2 + b - s) >> 1);
  values[2 * stride] = static_cast<INT16>((h2 + e3 - b) >> 1);
  values[5 * stride] = static_cast<INT16>((h2 - b - e3) >> 1);
  values[3 * stride] = static_cast<INT16>((l + dd - o) >> 1);
  values[4 * stride] = static_cast<INT16>((l - o - dd) >> 1);
}

void InverseDctBlock(INT16* coefficients, INT16* samples, UINT32 maxAbs, BOOLEAN dcOnly, INT16 bias) {
  __m128i* const rows = reinterpret_cast<__m128i*>(samples);
  if (dcOnly) {
    // Row 0 becomes eight copies of P(dc, C4) / 2, the other rows stay 0;
    // then every column is a DC-only transform of that value.
    INT16 row = static_cast<INT16>(Product(coefficients[0], kC4) >> 1);
    INT16 value = static_cast<INT16>(static_cast<INT16>(Product(row, kC4) >> 1) + bias);
    coefficients[0] = 0;
    __m128i v = _mm_set1_epi16(value);
    for (int i = 0; i < 8; ++i) _mm_storeu_si128(rows + i, v);
    return;
  }
  __m128i v[8];
  for (int i = 0; i < 8; ++i) {
    v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + 8 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(coefficients + 8 * i), _mm_setzero_si128());
  }
  if (maxAbs > kFastLimit) {
    for (int i = 0; i < 8; ++i) _mm_storeu_si128(rows + i, v[i]);
    for (int row = 0; row < 8; ++row) InverseDct8(samples + row * 8, 1);
    for (int col = 0; col < 8; ++col) InverseDct8(samples + col, 8);
    AddBias(samples, bias);
    return;
  }
  // Columns as registers: lane j of v[k] is coefficient k of row j, so
  // one pass transforms all eight rows.
  Transpose8(v);
  Transform8(v);
  Transpose8(v);  // rows again: lane j of v[i] is column j of row i
  if (!WithinFastLimit(v)) {
    for (int i = 0; i < 8; ++i) _mm_storeu_si128(rows + i, v[i]);
    for (int col = 0; col < 8; ++col) InverseDct8(samples + col, 8);
    AddBias(samples, bias);
    return;
  }
  Transform8(v);
  __m128i b = _mm_set1_epi16(bias);
  for (int i = 0; i < 8; ++i) _mm_storeu_si128(rows + i, _mm_add_epi16(v[i], b));
}

void JpegFillBlock(EFI_GRAPHICS_OUTPUT_BLT_PIXEL* out, UINTN rowLength, UINT32 rgb) {
  __m128i px = _mm_set1_epi32(static_cast<int>(rgb & 0xFFFFFF));  // blue, green, red, 0 in memory
  for (int r = 0; r < 8; ++r) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + r * rowLength), px);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + r * rowLength + 4), px);
  }
}

UINT32 JpegYCbCrToRgb(INT16 y, INT16 cb, INT16 cr) {
  INT32 d = static_cast<INT32>(y) * 16384;
  INT32 r = (d + cr * 23400) >> 14;
  INT32 g = (d - cb * 5638 - cr * 11700) >> 14;
  INT32 b = (d + ((cb * 5638) >> 3) + cb * 28190) >> 14;
  // Each channel is taken as a 16-bit value: negative is 0, above 255 is 255.
  auto clamp = [](INT32 v) -> UINT32 {
    INT16 w = static_cast<INT16>(v);
    return w < 0 ? 0u : w > 255 ? 255u : static_cast<UINT32>(w);
  };
  return clamp(r) << 16 | clamp(g) << 8 | clamp(b);
}

void JpegYCbCrMcuToBlt(const INT16 (*luma)[64], UINTN lumaBlocks, const INT16* cb, const INT16* cr,
                       EFI_GRAPHICS_OUTPUT_BLT_PIXEL* out, UINTN rowLength) {
  // A channel of JpegYCbCrToRgb is (y x 2^14 + c) >> 14 with c its chroma
  // term, which is y + (c >> 14) exactly, and the 16-bit value of that
  // sum is the wrapping 16-bit sum of the two: so each chroma sample's
  // three terms are made once, and a pixel is three 16-bit additions.
  // (Cb, Cr) pairs against these give Cr x 23400 (red), -Cb x 5638 -
  // Cr x 11700 (green), Cb x 28190 and Cb x 5638 (blue).
  const __m128i redK = _mm_set1_epi32(23400 << 16), greenK = _mm_set1_epi32((-11700 * 65536) + (-5638 & 0xFFFF));
  const __m128i blueK = _mm_set1_epi32(28190), blueLowK = _mm_set1_epi32(5638);
  __m128i red[8], green[8], blue[8];  // the terms of chroma row i, 8 samples
  for (int i = 0; i < 8; ++i) {
    __m128i cb8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + 8 * i));
    __m128i cr8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + 8 * i));
    __m128i terms[3][2];
    for (int half = 0; half < 2; ++half) {
      __m128i pairs = half ? _mm_unpackhi_epi16(cb8, cr8) : _mm_unpacklo_epi16(cb8, cr8);
      __m128i b = _mm_add_epi32(_mm_srai_epi32(_mm_madd_epi16(pairs, blueLowK), 3), _mm_madd_epi16(pairs, blueK));
      terms[0][half] = Low16(_mm_srai_epi32(b, 14));
      terms[1][half] = Low16(_mm_srai_epi32(_mm_madd_epi16(pairs, greenK), 14));
      terms[2][half] = Low16(_mm_srai_epi32(_mm_madd_epi16(pairs, redK), 14));
    }
    blue[i] = _mm_packs_epi32(terms[0][0], terms[0][1]);
    green[i] = _mm_packs_epi32(terms[1][0], terms[1][1]);
    red[i] = _mm_packs_epi32(terms[2][0], terms[2][1]);
  }
  const __m128i zero = _mm_setzero_si128();
  // Eight pixels of luminance `y` with their terms; 16-bit channels
  // clamped to 0-255 by the unsigned pack, as the definition clamps them.
  auto store8 = [&](__m128i y, __m128i b, __m128i g, __m128i r, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* to) {
    __m128i b8 = _mm_packus_epi16(_mm_add_epi16(y, b), zero);
    __m128i g8 = _mm_packus_epi16(_mm_add_epi16(y, g), zero);
    __m128i r8 = _mm_packus_epi16(_mm_add_epi16(y, r), zero);
    __m128i bg = _mm_unpacklo_epi8(b8, g8), r0 = _mm_unpacklo_epi8(r8, zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi16(bg, r0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4), _mm_unpackhi_epi16(bg, r0));
  };
  if (lumaBlocks == 1) {
    for (int row = 0; row < 8; ++row) {
      __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma[0] + 8 * row));
      store8(y, blue[row], green[row], red[row], out + row * rowLength);
    }
    return;
  }
  for (int row = 0; row < 16; ++row) {
    const int c = row / 2, block = (row / 8) * 2, line = (row % 8) * 8;
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* to = out + row * rowLength;
    // Each chroma sample serves two pixels of the row: the left block
    // takes samples 0-3, the right one 4-7.
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma[block] + line));
    store8(y, _mm_unpacklo_epi16(blue[c], blue[c]), _mm_unpacklo_epi16(green[c], green[c]),
           _mm_unpacklo_epi16(red[c], red[c]), to);
    y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma[block + 1] + line));
    store8(y, _mm_unpackhi_epi16(blue[c], blue[c]), _mm_unpackhi_epi16(green[c], green[c]),
           _mm_unpackhi_epi16(red[c], red[c]), to + 8);
  }
}

}  // namespace gfx
