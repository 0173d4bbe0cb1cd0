// The box blur of fixed radius 10 and the surface it blurs.
#include "gui/framework/surface/box_blur.h"
#include "gfx/gfx_test_support.h"
#include "gui/framework/surface/surface.h"

namespace {

class BoxBlurTest : public fwtest::MachineTest {};

TEST_F(BoxBlurTest, OneColourStaysAndBecomesOpaque) {
  std::vector<uint32_t> px(37 * 23, 0x40336699);
  gui::BoxBlur(px.data(), 3, 37, 23);
  for (uint32_t p : px) EXPECT_EQ(p, 0xFF336699u);
}

TEST_F(BoxBlurTest, ALonePixelSpreadsIntoASquareOfEqualParts) {
  const int w = 60, h = 50;
  for (uint32_t v : {255u, 21u * 21u / 2u, 200u}) {
    SCOPED_TRACE(v);
    std::vector<uint32_t> px(w * h, 0xFF000000);
    px[25 * w + 30] = 0xFF000000 | v << 16 | v << 8 | v;
    gui::BoxBlur(px.data(), 10, w, h);
    uint32_t want = (v / 21) / 21;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        bool inside = x >= 20 && x <= 40 && y >= 15 && y <= 35;
        EXPECT_EQ(px[y * w + x] & 0xFF, inside ? want : 0u) << x << "," << y;
      }
  }
}

TEST_F(BoxBlurTest, EdgesAverageWithCopiesOfTheEdgePixel) {
  // A white left column: columns within 10 of it average 11 copies of it
  // for the first pixel (the window's 10 beyond the edge and itself).
  const int w = 40, h = 30;
  std::vector<uint32_t> px(w * h, 0xFF000000);
  for (int y = 0; y < h; ++y) px[y * w] = 0xFFFFFFFF;
  gui::BoxBlur(px.data(), 10, w, h);
  EXPECT_EQ(px[15 * w] & 0xFF, 11u * 255 / 21);
  EXPECT_EQ(px[15 * w + 10] & 0xFF, 255u / 21);
  EXPECT_EQ(px[15 * w + 11] & 0xFF, 0u);
}

TEST_F(BoxBlurTest, ASurfaceStartsTransparentAndDraws) {
  gui::CSurface s(64, 48);
  ASSERT_TRUE(s.HasPixels());
  for (int i = 0; i < 64 * 48; ++i) EXPECT_EQ(s.Pixels()[i], 0u);
  gfx::Paint p;
  p.SetColor(0xFF00FF00);
  s.DrawRect({8, 8, 16, 16}, p);
  EXPECT_EQ(s.Pixels()[10 * 64 + 10], 0xFF00FF00u);
  EXPECT_EQ(s.Pixels()[20 * 64 + 20], 0u);
  // No pixels for an impossible size: the surface draws nothing.
  gui::CSurface none(0, 10);
  EXPECT_FALSE(none.HasPixels());
  none.DrawRect({0, 0, 5, 5}, p);
}

}  // namespace
