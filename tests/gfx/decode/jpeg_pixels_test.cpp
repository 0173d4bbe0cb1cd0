// From coefficients to pixels: the 8-point inverse DCT against the
// transform it approximates, the colour conversion's cases, and the block
// and MCU functions against those definitions, value for value, on every
// path they take (one value, the SSE2 transform, the limits where it hands
// back to the definition, 16-bit extremes).
#include "gfx/decode/jpeg_pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "support/test_pictures.h"

namespace {

using fwtest::pictures::Lcg;

// The 1-D transform against f(x) = 1/2 sum k(u) F(u) cos((2x + 1) u pi / 16).
TEST(JpegInverseDct, MatchesTheTransformWithinFixedPointError) {
  fwtest::pictures::Lcg rng(11);
  const double pi = std::acos(-1.0);
  double worst = 0, bias = 0;
  for (int t = 0; t < 2000; ++t) {
    INT16 v[16];  // every other value, to check the stride
    double in[8];
    for (int i = 0; i < 8; ++i) {
      in[i] = static_cast<int>(rng.Below(2001)) - 1000;
      v[2 * i] = static_cast<INT16>(in[i]);
      v[2 * i + 1] = 0x1234;
    }
    gfx::InverseDct8(v, 2);
    for (int x = 0; x < 8; ++x) {
      double f = 0;
      for (int u = 0; u < 8; ++u) f += (u ? 1 : std::sqrt(0.5)) * in[u] * std::cos((2 * x + 1) * u * pi / 16);
      double err = v[2 * x] - f / 2;
      worst = std::max(worst, std::abs(err));
      bias += err;
      EXPECT_EQ(v[2 * x + 1], 0x1234);
    }
  }
  EXPECT_LE(worst, 3.5);
  EXPECT_LE(std::abs(bias / 16000), 1.0);

  // A DC-only row is flat; the largest 16-bit inputs stay defined.
  INT16 dc[8] = {800};
  gfx::InverseDct8(dc, 1);
  for (INT16 s : dc) EXPECT_EQ(s, dc[0]);
  EXPECT_NEAR(dc[0], 800 / std::sqrt(8.0), 2);
  INT16 extreme[8] = {32767, -32768, 32767, -32768, 32767, -32768, 32767, -32768};
  gfx::InverseDct8(extreme, 1);
}

TEST(JpegColour, YCbCrToRgb) {
  struct Case {
    INT16 y, cb, cr;
    UINT32 rgb;
  } const cases[] = {
      {128, 0, 0, 0x808080},
      {0, 0, 0, 0x000000},
      {255, 0, 127, 0xFFA4FF},   // R clamped: (255 x 16384 + 127 x 23400) >> 14 = 436
      {76, -43, 127, 0xFF0000},  // full red
      {0, 0, -128, 0x005B00},    // R negative: 0
      {300, 0, 0, 0xFFFFFF},
      {-20, 0, 0, 0x000000},
      // Channels are taken as 16-bit values: R = 40001 counts as negative.
      {32767, 0, 5065, 0x00FFFF},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gfx::JpegYCbCrToRgb(c.y, c.cb, c.cr), c.rgb) << c.y << " " << c.cb << " " << c.cr;
}

// The definition: InverseDct8 on the rows, then on the columns, then the
// bias.
std::vector<INT16> DefinedTransform(const INT16* coefficients, INT16 bias) {
  std::vector<INT16> v(coefficients, coefficients + 64);
  for (int r = 0; r < 8; ++r) gfx::InverseDct8(v.data() + 8 * r, 1);
  for (int c = 0; c < 8; ++c) gfx::InverseDct8(v.data() + c, 8);
  for (INT16& x : v) x = static_cast<INT16>(x + bias);
  return v;
}

TEST(JpegInverseDctBlock, EveryPathGivesTheDefinedValues) {
  Lcg rng(7);
  struct Case {
    const char* what;
    int magnitude;  // coefficients drawn from [-magnitude, magnitude]
    int nonzero;    // how many of the 64 (position 0 always)
  } const cases[] = {
      {"DC only", 1024, 1},
      {"DC only at the 16-bit extremes", 32768, 1},
      {"a few small terms (the SSE2 transform)", 200, 6},
      {"busy block within the limit", 3072, 64},
      {"just past the limit (the definition)", 3073, 64},
      {"16-bit extremes (the definition)", 32768, 64},
      {"within the limit, rows of equal terms (the row pass exceeds it)", 3072, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int t = 0; t < 400; ++t) {
      INT16 block[64] = {};
      int positions = c.nonzero;
      for (int i = 0; i < positions; ++i) {
        int at = i == 0 ? 0 : static_cast<int>(rng.Below(64));
        int v = static_cast<int>(rng.Below(2 * c.magnitude + 1)) - c.magnitude;
        if (c.magnitude == 32768 && t % 2) v = rng.Below(2) ? 32767 : -32768;
        block[at] = static_cast<INT16>(std::clamp(v, -32768, 32767));
      }
      if (c.nonzero == 8)  // a whole first row of the largest value allowed
        for (int i = 0; i < 8; ++i) block[i] = static_cast<INT16>(t % 2 ? 3072 : -3072);
      UINT32 maxAbs = 0;
      bool dcOnly = true;
      for (int i = 0; i < 64; ++i) {
        maxAbs = std::max<UINT32>(maxAbs, static_cast<UINT32>(std::abs(static_cast<int>(block[i]))));
        if (i && block[i]) dcOnly = false;
      }
      INT16 bias = t % 2 ? 128 : 0;
      std::vector<INT16> want = DefinedTransform(block, bias);
      INT16 samples[64];
      gfx::InverseDctBlock(block, samples, maxAbs, dcOnly, bias);
      ASSERT_TRUE(std::equal(want.begin(), want.end(), samples)) << "block " << t;
      ASSERT_TRUE(std::all_of(std::begin(block), std::end(block), [](INT16 x) { return x == 0; }))
          << "the coefficients are left zero";
    }
  }
}

TEST(JpegColour, McuConversionGivesTheDefinedPixels) {
  Lcg rng(3);
  for (int lumaBlocks : {1, 4}) {
    for (int range : {160, 400, 32768}) {  // typical samples, overshoots, 16-bit extremes
      SCOPED_TRACE(testing::Message() << lumaBlocks << " luminance blocks, samples within " << range);
      auto sample = [&] {
        return static_cast<INT16>(std::clamp(static_cast<int>(rng.Below(2 * range + 1)) - range, -32768, 32767));
      };
      INT16 luma[4][64], cb[64], cr[64];
      for (auto& block : luma)
        for (INT16& y : block) y = static_cast<INT16>(sample() + (range < 32768 ? 128 : 0));
      for (int i = 0; i < 64; ++i) {
        cb[i] = sample();
        cr[i] = sample();
      }
      const int side = lumaBlocks == 4 ? 16 : 8, rowLength = side + 3;
      std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> out(rowLength * side, {0xAA, 0xAA, 0xAA, 0xAA});
      gfx::JpegYCbCrMcuToBlt(luma, lumaBlocks, cb, cr, out.data(), rowLength);
      for (int y = 0; y < side; ++y) {
        for (int x = 0; x < rowLength; ++x) {
          const auto& p = out[y * rowLength + x];
          if (x >= side) {  // nothing written past the MCU
            ASSERT_EQ(p.Blue, 0xAA);
            continue;
          }
          int block = lumaBlocks == 4 ? (y / 8) * 2 + x / 8 : 0;
          int chroma = lumaBlocks == 4 ? (y / 2) * 8 + x / 2 : y * 8 + x;
          UINT32 rgb = gfx::JpegYCbCrToRgb(luma[block][(y % 8) * 8 + x % 8], cb[chroma], cr[chroma]);
          ASSERT_EQ(p.Blue, rgb & 0xFF) << x << "," << y;
          ASSERT_EQ(p.Green, (rgb >> 8) & 0xFF) << x << "," << y;
          ASSERT_EQ(p.Red, rgb >> 16) << x << "," << y;
          ASSERT_EQ(p.Reserved, 0);
        }
      }
    }
  }
}

}  // namespace
