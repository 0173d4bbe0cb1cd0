/*
 * Checks the bilinear scaler in two ways: against a small result worked out by hand, and against a
 * plain per-channel reference over pseudo-random pictures that grow, shrink or keep their size.
 * Both tests fill the destination's top byte beforehand, because the scaler must leave it as it
 * was. The reference repeats the scaler's fixed-point steps, so results are compared for equality,
 * with no tolerance.
 */
#include "gfx/scale/bilinear_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

TEST(ImageScaling, TwoByTwoToFourByFourRepeatsTheLastRowAndColumn) {
  // Blue channel values; green and red follow blue + 1 and + 2.
  const uint8_t blue[4] = {0, 100, 200, 40};
  uint32_t source[4];
  for (int i = 0; i < 4; ++i) source[i] = uint32_t(blue[i]) | uint32_t(blue[i] + 1) << 8 | uint32_t(blue[i] + 2) << 16;
  uint32_t dest[16];
  for (uint32_t& d : dest) d = 0xAB000000;
  gfx::ScaleImageBilinear(source, 2, 2, dest, 4, 4);
  // The step is 2 * 256 / 4 = 128, half a source pixel. In the second row the second value is
  // halfway between 50 above and 120 below, 85. The last column has no right neighbour and repeats
  // its own.
  const uint8_t want[16] = {0, 50, 100, 100, 100, 85, 70, 70, 200, 120, 40, 40, 200, 120, 40, 40};
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(dest[i] & 0xFF, want[i]);
    EXPECT_EQ(dest[i] >> 24, 0xABu);  // the fourth byte is not written
  }
  // Nothing for an empty size.
  gfx::ScaleImageBilinear(source, 0, 2, dest, 4, 4);
}

// The definition, one channel at a time.
std::vector<uint32_t> Reference(const std::vector<uint32_t>& src, int sw, int sh, int dw, int dh, uint32_t fourth) {
  std::vector<uint32_t> out(size_t(dw) * dh, fourth);
  // Steps are in 1/256 of a source pixel, rounded down: 480 to 341 gives 360, not 360.35.
  const uint64_t sx = uint64_t(sw) * 256 / dw, sy = uint64_t(sh) * 256 / dh;
  for (int j = 0; j < dh; ++j) {
    // Past the last row the lower neighbour is the row itself, so nothing outside the source is
    // read.
    int y0 = std::min(int((j * sy) >> 8), sh - 1), fy = int((j * sy) & 0xFF), y1 = std::min(y0 + 1, sh - 1);
    for (int i = 0; i < dw; ++i) {
      int x0 = std::min(int((i * sx) >> 8), sw - 1), fx = int((i * sx) & 0xFF), x1 = std::min(x0 + 1, sw - 1);
      for (int c = 0; c < 3; ++c) {
        auto ch = [&](int x, int y) { return int((src[size_t(y) * sw + x] >> (8 * c)) & 0xFF); };
        int top = ch(x0, y0) * 256 + fx * (ch(x1, y0) - ch(x0, y0));
        int bottom = ch(x0, y1) * 256 + fx * (ch(x1, y1) - ch(x0, y1));
        // Both blends scale by 256, hence the shift by 16. The differences may be negative, so the
        // sums stay signed until here.
        uint32_t v = uint32_t((top * 256 + fy * (bottom - top)) >> 16);
        out[size_t(j) * dw + i] = (out[size_t(j) * dw + i] & ~(0xFFu << (8 * c))) | v << (8 * c);
      }
    }
  }
  return out;
}

TEST(ImageScaling, EverySizeMatchesTheDefinition) {
  uint32_t seed = 1;
  // A fixed seed gives the same pixels on every run, so a failure can be repeated.
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  const int sizes[][4] = {{480, 432, 341, 307}, {480, 432, 480, 432}, {7, 5, 33, 17},   {33, 17, 7, 5},
                          {1, 1, 3, 3},         {3, 1, 1, 3},         {256, 3, 255, 2}, {2, 2, 1, 1}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1] << " to " << s[2] << "x" << s[3]);
    std::vector<uint32_t> src(size_t(s[0]) * s[1]);
    for (uint32_t& p : src) p = next();  // the fourth byte is noise the scaler ignores
    std::vector<uint32_t> dest(size_t(s[2]) * s[3], 0x5C000000);
    gfx::ScaleImageBilinear(src.data(), s[0], s[1], dest.data(), s[2], s[3]);
    // The reference starts from the same fill, so this comparison also catches a changed fourth
    // byte.
    EXPECT_EQ(dest, Reference(src, s[0], s[1], s[2], s[3], 0x5C000000));
  }
}

}  // namespace
