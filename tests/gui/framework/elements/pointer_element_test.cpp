// The pointer element: a 32 x 32 view of its own showing picture 2560 of
// the GUI's image resource, owned by the element.
#include "gui/framework/elements/pointer_element.h"
#include "support/gui_screen.h"

namespace {

using guitest::GuiTest;

TEST_F(GuiTest, ThePointerElementShowsTheArrow) {
  Start();
  Screen();
  auto* p = new gui::CPointerElement(Content());
  gui::CView* v = p->GetView();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->GetParent(), Content());
  EXPECT_EQ(v->GetOwner(), p);
  EXPECT_EQ(p->RefCount(), 2);
  p->Release();
  EXPECT_EQ(v->GetWidth(), 32);
  EXPECT_EQ(v->GetHeight(), 32);
  EXPECT_TRUE(v->GetShowImage());
  ASSERT_NE(v->GetImage(), nullptr);
  EXPECT_EQ(v->GetImage()->Width(), 32);
  v->SetX(700), v->SetY(500);
  Draw();
  EXPECT_EQ(Pixel(701, 510), 0xF8F8F8u);
  EXPECT_EQ(Pixel(720, 510), 0u);
  // The hand over controls that can be activated.
  v->SetImage(&kGuiImageResourceGuid, gui::kPointerHandImage);
  Draw();
  EXPECT_EQ(Pixel(710, 510), 0xF8F8F8u);
}

}  // namespace
