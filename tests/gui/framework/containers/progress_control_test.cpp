// The progress bar's fill for values, maximums and widths, as a table;
// the fill stays inside the bar and follows a resize.
#include "gui/framework/containers/progress_control.h"

#include <gtest/gtest.h>

#include "gui/framework/views/view.h"
#include "gui/framework/widgets/property_ids.h"
#include "support/control_test.h"

namespace {

using gui::CProgressControl;

class ProgressTest : public guitest::ControlTest {};

TEST_F(ProgressTest, FillWidthsAsAShareOfTheBar) {
  struct Case {
    const char* what;
    int32_t width;
    uint32_t count, maximum;
    int32_t fill;
  } cases[] = {
      {"50 of the default 100", 202, 50, 0, 100},
      {"a whole bar", 202, 100, 100, 200},
      {"nothing yet", 202, 0, 100, 0},
      {"150 of 100 stays inside the bar", 202, 150, 100, 200},
      {"whole percents only", 202, 999, 1000, 198},
      {"bytes of a 3 GB download", 402, 1500000000u, 3000000000u, 200},
      {"above 42,949,672 without overflow", 102, 50000000u, 100000000u, 50},
      {"the largest count", 102, 0xFFFFFFFFu, 0xFFFFFFFFu, 100},
      {"a bar 1 pixel wide", 1, 50, 100, 0},
      {"a bar of no width", 0, 100, 100, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(CProgressControl::FillWidth(k.width, k.count, k.maximum), k.fill);
    auto* bar = Place(new CProgressControl(Content()), 10, 10, k.width, 20);
    bar->SetProgress(k.count, k.maximum);
    EXPECT_EQ(bar->fillView->GetWidth(), k.fill);
    EXPECT_TRUE(bar->fillView->IsVisible());
    EXPECT_EQ(bar->fillView->GetBackgroundColor(), gui::kProgressFillColor);
    bar->GetView()->GetParent()->RemoveChild(bar->GetView());
  }
}

TEST_F(ProgressTest, GeometryColoursAndResize) {
  auto* bar = Place(new CProgressControl(Content()), 10, 10, 202, 20);
  EXPECT_EQ(bar->GetView()->GetBackgroundColor(), 0xFFFFFFFFu);
  EXPECT_EQ(bar->fillView->GetX(), 1);
  EXPECT_EQ(bar->fillView->GetY(), 1);
  EXPECT_EQ(bar->fillView->GetHeight(), 18);
  // Before any value the fill spans the bar (it has no colour yet).
  EXPECT_EQ(bar->fillView->GetWidth(), 201);
  // A property colour goes to the fill, and each value paints it orange.
  gui::PropertyListEntry* list = nullptr;
  gui::PropertyListEntry** tail = &list;
  ASSERT_TRUE(gui::AppendPropertyU32(&tail, gui::kPropBackgroundColor, 0xFF00FF00));
  ASSERT_TRUE(gui::AppendPropertyU32(&tail, gui::kPropBackgroundColorDisabled, 0xFF808080));
  bar->ApplyProperties(list);
  EXPECT_EQ(bar->fillView->GetBackgroundColor(), 0xFF00FF00u);
  EXPECT_EQ(bar->GetView()->GetBackgroundColor(), 0xFFFFFFFFu);
  bar->SetProgress(25, 0);
  EXPECT_EQ(bar->fillView->GetBackgroundColor(), gui::kProgressFillColor);
  EXPECT_EQ(bar->fillView->GetWidth(), 50);
  // A resize keeps the value's share.
  bar->GetView()->SetWidth(402);
  EXPECT_EQ(bar->fillView->GetWidth(), 100);
  bar->GetView()->SetHeight(1);
  EXPECT_EQ(bar->fillView->GetHeight(), 0);
  // Disabled: the disabled colour; enabled again: orange; hidden: no view.
  bar->SetState(gui::kControlDisabled);
  EXPECT_EQ(bar->fillView->GetBackgroundColor(), 0xFF808080u);
  bar->SetState(gui::kControlNormal);
  EXPECT_EQ(bar->fillView->GetBackgroundColor(), gui::kProgressFillColor);
  bar->SetState(gui::kControlHidden);
  EXPECT_FALSE(bar->GetView()->IsVisible());
  gui::FreePropertyList(&list);
}

}  // namespace
