// The row layout's first fit as a table: margins, spacings, wrapping,
// obstacles, a child wider than the view, spacings that lead back, the
// right-to-left mode and the content height.
#include "gui/framework/containers/row_layout.h"

#include <gtest/gtest.h>

#include <vector>

#include "gui/framework/views/view.h"
#include "support/gui_screen.h"

namespace {

struct Child {
  int w, h;
  bool excluded = false;
  int x = 0, y = 0;  // where an excluded child stands
  bool hidden = false;
};
struct Place {
  int x, y;
};
struct Case {
  const char* name;
  int viewW, viewH, margin, spacing;
  uint32_t mode;
  std::vector<Child> children;
  std::vector<Place> expected;  // of every child, in child order
  int contentHeight;
};

class RowLayoutTest : public guitest::GuiTest, public ::testing::WithParamInterface<Case> {};

TEST_P(RowLayoutTest, PlacesChildrenFirstFit) {
  const Case& tc = GetParam();
  Start();
  m.Run([&] {
    auto* view = new gui::CView(nullptr);
    view->SetWidth(tc.viewW);
    view->SetHeight(tc.viewH);
    auto* layout = new gui::CRowLayout();
    layout->SetMarginX(tc.margin);
    layout->SetMarginY(tc.margin);
    layout->SetSpacingX(tc.spacing);
    layout->SetSpacingY(tc.spacing);
    layout->mode = tc.mode;
    std::vector<gui::CView*> kids;
    for (const Child& k : tc.children) {
      auto* v = new gui::CView(view);
      v->SetWidth(k.w);
      v->SetHeight(k.h);
      if (k.excluded) {
        v->SetLayoutExcluded(true);
        v->SetX(k.x);
        v->SetY(k.y);
      }
      if (k.hidden) v->SetVisible(false);
      kids.push_back(v);
    }
    view->SetLayout(layout);
    layout->Release();
    for (size_t i = 0; i < kids.size(); ++i) {
      EXPECT_EQ(kids[i]->GetX(), tc.expected[i].x) << "child " << i;
      EXPECT_EQ(kids[i]->GetY(), tc.expected[i].y) << "child " << i;
    }
    EXPECT_EQ(layout->contentHeight, tc.contentHeight);
    view->Release();
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RowLayoutTest,
    ::testing::Values(
        // Three of 100 in 250 with margin and spacing 10/5: the third is
        // blocked by the first and the second and wraps below the second.
        Case{"ThreeWrap", 250, 200, 10, 5, 0, {{100, 20}, {100, 30}, {100, 20}}, {{10, 10}, {115, 10}, {10, 45}}, 75},
        Case{"WiderThanView", 100, 100, 4, 2, 0, {{300, 10}}, {{4, 4}}, 18},
        // An obstacle at the corner pushes the first child past it.
        Case{"Obstacle", 400, 100, 0, 7, 0, {{50, 50, true, 0, 0}, {40, 10}}, {{0, 0}, {57, 0}}, 50},
        // Spacings that lead back never end the search: the child stays.
        Case{"NegativeSpacing", 300, 100, 0, -200, 0, {{100, 20}, {100, 20}}, {{0, 0}, {0, 0}}, 20},
        // A hidden first child: content height 0, still placed.
        Case{"HiddenFirst", 300, 100, 5, 5, 0, {{50, 20, false, 0, 0, true}, {50, 20}}, {{5, 5}, {60, 5}}, 0},
        // Right to left from the bottom-right corner, 10 in and 15 apart;
        // the child that no longer fits goes to the row above.
        Case{
            "RightToLeft", 300, 100, 0, 4, 3, {{100, 20}, {100, 20}, {100, 20}}, {{190, 56}, {75, 80}, {190, 80}}, 44}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
