// The scroll bar's thumb: its length and top from the viewport, the
// content and the content's position, lowered at the end.
#include "gui/framework/widgets/scroll_bar.h"

#include <gtest/gtest.h>

namespace {

TEST(ScrollBarThumb, Geometry) {
  const struct {
    int v, c, y, top, length;
  } cases[] = {
      {400, 800, -200, 100, 200}, {400, 800, -500, 200, 200},  // past the end: lowered to v - length
      {400, 800, 0, 0, 200},      {300, 1000, -700, 210, 90}, {400, 400, 0, 0, 0},  // no thumb when the content fits
  };
  for (const auto& c : cases) {
    gui::ThumbGeometry t = gui::ComputeThumb(c.v, c.c, c.y);
    EXPECT_EQ(t.top, c.top) << c.v << " " << c.c << " " << c.y;
    EXPECT_EQ(t.length, c.length) << c.v << " " << c.c << " " << c.y;
  }
}

}  // namespace
