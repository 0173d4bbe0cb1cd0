// The resize tracker: width and height follow the pointer from the press,
// within the clamps and along the mode's axes; one slot from press to
// release.
#include "gui/framework/gestures/resize_tracker.h"
#include "support/gui_screen.h"

namespace {

using guitest::GuiTest;

TEST_F(GuiTest, AResizeFollowsThePointerWithinItsClamps) {
  Start();
  Screen();
  gui::CView* v = guitest::Box(Content(), 100, 100, 200, 100, 0xFF808080);
  gui::CResizeTracker r;
  r.target = v;
  r.maxWidth = 250;
  r.minHeight = 80;
  App()->pointerX = 300, App()->pointerY = 200;
  r.OnPress();
  r.OnPress();
  EXPECT_EQ(r.slot, 1);
  r.OnMove(400, 150, 0);
  EXPECT_EQ(v->GetWidth(), 250);
  EXPECT_EQ(v->GetHeight(), 80);
  r.OnMove(280, 230, 0);
  EXPECT_EQ(v->GetWidth(), 180);
  EXPECT_EQ(v->GetHeight(), 130);
  r.axisMode = gui::kAxisY;
  r.OnMove(500, 200, 0);
  EXPECT_EQ(v->GetWidth(), 180);
  EXPECT_EQ(v->GetHeight(), 100);
  r.OnRelease();
  EXPECT_EQ(r.slot, -1);
  EXPECT_EQ(App()->GetPointerListener(1), nullptr);
  r.OnMove(0, 0, 0);  // not pressed: nothing
  EXPECT_EQ(v->GetHeight(), 100);
}

}  // namespace
