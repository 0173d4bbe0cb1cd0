// The edge painter's styles on the screen: a hairline at the edge, the
// middle line as thick as the view (a 2-pixel rule across the width),
// the fades, and nothing for styles it does not know.
#include "gui/framework/elements/edge_painter.h"
#include "support/gui_screen.h"

namespace {

using guitest::GuiTest;

class EdgeTest : public GuiTest {
 protected:
  void SetUp() override {
    Start();
    Screen();
    gui::GetWindowManager()->PointerView()->SetVisible(false);
  }
  gui::CEdgePainter* Painter(int x, int y, int w, int h, uint32_t style, uint32_t vertical = 0) {
    auto* p = new gui::CEdgePainter(Content());
    p->style = style;
    p->vertical = vertical;
    gui::CView* v = p->GetView();
    v->SetX(x), v->SetY(y), v->SetWidth(w), v->SetHeight(h);
    v->SetForegroundColor(0xFFFFFFFF);
    p->Release();
    return p;
  }
};

TEST_F(EdgeTest, EachStyleDrawsItsLine) {
  Painter(100, 100, 200, 2, 1);      // the separator's rule
  Painter(100, 200, 200, 10, 0);     // a hairline at the bottom
  Painter(500, 100, 10, 100, 0, 1);  // at the right, upright
  Painter(100, 300, 400, 4, 4);      // fading to the right end
  Painter(100, 400, 400, 4, 6);      // fading from the centre
  Painter(100, 500, 200, 10, 3);     // unknown: nothing
  Draw();
  for (int x : {100, 200, 299}) {
    EXPECT_EQ(Pixel(x, 100), 0xFFFFFFu) << x;
    EXPECT_EQ(Pixel(x, 101), 0xFFFFFFu) << x;
  }
  EXPECT_EQ(Pixel(200, 102), 0u);
  EXPECT_EQ(Pixel(200, 209), 0xFFFFFFu);
  EXPECT_EQ(Pixel(200, 208), 0u);
  EXPECT_EQ(Pixel(509, 150), 0xFFFFFFu);
  EXPECT_EQ(Pixel(508, 150), 0u);
  // Style 4: centre at the right end, so bright there and dark at the left.
  EXPECT_GT(Pixel(495, 301) & 0xFF, 0xC0u);
  EXPECT_LT(Pixel(110, 301) & 0xFF, 0x30u);
  // Style 6: bright in the middle, gone at both ends.
  EXPECT_GT(Pixel(300, 401) & 0xFF, 0xC0u);
  EXPECT_LT(Pixel(102, 401) & 0xFF, 0x20u);
  EXPECT_LT(Pixel(498, 401) & 0xFF, 0x20u);
  EXPECT_EQ(Pixel(150, 505), 0u);
  Frame("edges");
}

}  // namespace
