// The horizontal list (keys with and without wrap, scrolling the focus
// into view, activate on focus), the sliding panel (the corner, the slide
// on the virtual clock, closing towards the left) and the frame (focus
// events and highlight, Left by layout mode).
#include "gui/framework/containers/horizontal_list_container.h"

#include <gtest/gtest.h>

#include "gui/framework/containers/frame_container.h"
#include "gui/framework/containers/page_container.h"
#include "gui/framework/containers/sliding_panel_container.h"
#include "gui/framework/controls/button_control.h"
#include "support/control_test.h"

namespace {

using engine::KeyAction;
using gui::CView;

class ContainerTest : public guitest::ControlTest {
 protected:
  gui::CButtonControl* Button(CView* parent, int w, uint64_t user) {
    auto* b = new gui::CButtonControl(parent);
    CView* v = b->GetView();
    v->SetWidth(w);
    v->SetHeight(30);
    v->SetFocusable(true);
    v->SetEnabled(true);
    b->SetUserData(user);
    b->SetActivateCallback(guitest::RecordEvent);
    b->RegisterFocusable();
    b->Release();
    return b;
  }
  CView* Focused() { return gui::GetKeyRouter()->FocusedView(); }
};

TEST_F(ContainerTest, HorizontalListMovesWrapsAndScrolls) {
  gui::CHorizontalListContainer* list = nullptr;
  gui::CButtonControl* b[6] = {};
  m.Run([&] {
    gui::CPageContainer* page = Place(new gui::CPageContainer(Content()), 0, 0, 1024, 768);
    list = new gui::CHorizontalListContainer(page->GetView());
    list->GetView()->SetX(50);
    list->GetView()->SetWidth(300);
    list->GetView()->SetHeight(40);
    list->Release();
    for (int i = 0; i < 6; ++i) b[i] = Button(list->GetContentView(), 100, 0x30 + i);
    App()->SetFocus(b[0]->GetView());
  });
  // The content grows with the items, laid out in a row.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(b[i]->GetView()->GetX(), 100 * i) << i;
  bool handled = false;
  m.Run([&] { handled = list->OnKey(KeyAction::Right); });
  EXPECT_TRUE(handled);
  EXPECT_EQ(Focused(), b[1]->GetView());
  m.Run([&] { list->OnKey(KeyAction::End); });
  EXPECT_EQ(Focused(), b[5]->GetView());
  RunUntil(Now() + 300, 10000);  // the 100 ms scroll
  // The last item's right edge at the viewport's right edge.
  EXPECT_EQ(b[5]->GetView()->GetAbsX() + 100, list->GetInnerView()->GetAbsX() + 300);
  // Right at the last wraps to the first and scrolls it to the leading edge.
  m.Run([&] { handled = list->OnKey(KeyAction::Right); });
  EXPECT_TRUE(handled);
  EXPECT_EQ(Focused(), b[0]->GetView());
  RunUntil(Now() + 300, 10000);
  EXPECT_EQ(b[0]->GetView()->GetAbsX(), list->GetInnerView()->GetAbsX());
  // No wrap: Left at the first is not handled, Right at the last neither.
  list->noWrap = 1;
  m.Run([&] { handled = list->OnKey(KeyAction::Left); });
  EXPECT_FALSE(handled);
  EXPECT_EQ(Focused(), b[0]->GetView());
  m.Run([&] {
    App()->SetFocus(b[5]->GetView());
    handled = list->OnKey(KeyAction::Right);
  });
  EXPECT_FALSE(handled);
  // Activate on focus: moving onto an item activates it.
  list->activateOnFocus = 1;
  guitest::gEvents.clear();
  m.Run([&] { list->OnKey(KeyAction::Left); });
  EXPECT_EQ(Focused(), b[4]->GetView());
  ASSERT_FALSE(guitest::gEvents.empty());
  EXPECT_EQ(guitest::gEvents.back(), "9");
}

TEST_F(ContainerTest, SlidingPanelOpensFromItsCornerAndClosesToTheLeft) {
  gui::CSlidingPanelContainer* panel = nullptr;
  m.Run([&] {
    panel = Place(new gui::CSlidingPanelContainer(Content()), 600, 100, 300, 400);
    for (int i = 0; i < 3; ++i) Button(panel->GetContentView(), 200, 0x40 + i);
  });
  CView* v = panel->GetView();
  m.Run([&] { panel->OnPointerEnter(300 - 21, 5, 0, v); });  // outside the corner
  EXPECT_FALSE(panel->open);
  m.Run([&] { panel->OnPointerEnter(300 - 5, 5, 0, v); });
  EXPECT_TRUE(panel->open);
  const uint64_t start = panel->slide.timing.start;
  RunUntil(start + 350, 10000);
  double t = double(panel->slide.timing.now - start) / 700.0;
  EXPECT_EQ(v->GetX(), int32_t((600.0 - 900.0) * t * t * t + 900.0));
  EXPECT_TRUE(panel->GetContentView()->IsVisible());
  RunUntil(start + 800, 10000);
  EXPECT_EQ(v->GetX(), 600);
  EXPECT_FALSE(panel->animating);
  // Leaving through the right edge keeps it open; towards the left closes.
  m.Run([&] { panel->OnPointerLeave(310, 50, 0, v); });
  EXPECT_TRUE(panel->open);
  m.Run([&] { panel->OnPointerLeave(-5, 50, 0, v); });
  EXPECT_FALSE(panel->open);
  RunUntil(Now() + 800, 10000);
  EXPECT_FALSE(v->IsVisible());
  EXPECT_EQ(v->GetX(), 600);
}

TEST_F(ContainerTest, FrameReportsFocusAndMovesByLayoutMode) {
  gui::CFrameContainer* frame = nullptr;
  gui::CButtonControl* b[3] = {};
  m.Run([&] {
    gui::CPageContainer* page = Place(new gui::CPageContainer(Content()), 0, 0, 1024, 768);
    frame = new gui::CFrameContainer(page->GetView());
    frame->GetView()->SetWidth(400);
    frame->GetView()->SetHeight(120);
    frame->SetUserData(0x99);
    frame->SetActivateCallback(guitest::RecordEvent);
    frame->backgroundColors[gui::kVisualFocused] = 0xFF3A5A8A;
    frame->Release();
    for (int i = 0; i < 3; ++i) b[i] = Button(frame->GetContentView(), 100, 0x50 + i);
  });
  EXPECT_EQ(b[1]->GetView()->GetX(), 100);
  guitest::gEvents.clear();
  m.Run([&] { App()->SetFocus(b[0]->GetView()); });
  EXPECT_EQ(frame->focusInside, 1);
  EXPECT_EQ(frame->decorationView->GetBackgroundColor(), 0xFF3A5A8Au);
  bool sent3 = false;
  for (const auto& e : guitest::gEvents) sent3 = sent3 || e == "3";
  EXPECT_TRUE(sent3);
  // Mode 0 passes Left on (the page wraps to the last), mode 3 cycles.
  frame->layoutMode = 3;
  m.Run([&] { b[0]->GetView()->NotifyOwnerAncestor(gui::kNotifyLeft); });
  EXPECT_EQ(Focused(), b[2]->GetView());
  guitest::gEvents.clear();
}

}  // namespace
