#include "gfx/scale/bilinear_scale.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(ImageScaling, TwoByTwoToFourByFourRepeatsTheLastRowAndColumn) {
  // Blue channel values; green and red follow blue + 1 and + 2.
  const uint8_t blue[4] = {0, 100, 200, 40};
  uint32_t source[4];
  for (int i = 0; i < 4; ++i) source[i] = uint32_t(blue[i]) | uint32_t(blue[i] + 1) << 8 | uint32_t(blue[i] + 2) << 16;
  uint32_t dest[16];
  for (uint32_t& d : dest) d = 0xAB000000;
  gfx::ScaleImageBilinear(source, 2, 2, dest, 4, 4);
  const uint8_t want[16] = {0, 50, 100, 100, 100, 85, 70, 70, 200, 120, 40, 40, 200, 120, 40, 40};
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(dest[i] & 0xFF, want[i]);
    EXPECT_EQ(dest[i] >> 24, 0xABu);  // the fourth byte is not written
  }
  // Nothing for an empty size.
  gfx::ScaleImageBilinear(source, 0, 2, dest, 4, 4);
}

}  // namespace
