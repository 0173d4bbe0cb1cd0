// The top bar's tooltips: where a button's tooltip goes for a pointer
// position (below it, moved in from the right edge, above it at the
// bottom edge), and on the demo board the hot-key, search and language
// buttons showing their texts there while the pointer is over them.
#include <gtest/gtest.h>

#include <string>

#include "gui/framework/text/tooltip.h"
#include "gui/framework/views/view.h"
#include "gui/framework/views/window_manager.h"
#include "gui/setup/panel/top_bar.h"
#include "gui/setup/rows/engine_rows.h"
#include "panel_session.h"

namespace {

// Plain arithmetic on a 1024 x 768 screen, with no board running. The expected numbers fix both
// the offsets and the exact pixel at which each edge rule starts.
TEST(TopBar, TheTooltipStaysOnTheScreen) {
  struct Case {
    const char* what;
    INT32 x, y;
    gui::TooltipPlace want;
  } cases[] = {
      {"below the pointer", 300, 40, {300, 72, 115, 25}},
      {"115 pixels from the right edge", 909, 40, {899, 72, 115, 25}},
      {"114 pixels from the right edge", 910, 40, {899, 72, 115, 25}},
      {"116 pixels from the right edge", 908, 40, {908, 72, 115, 25}},
      {"at the bottom edge: above the pointer", 300, 711, {300, 682, 115, 25}},
      {"in the bottom-right corner", 1020, 760, {899, 731, 115, 25}},
      {"at the top-left corner", 0, 0, {0, 32, 115, 25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A tooltip that would just touch an edge already counts as not fitting. At x 908 the right
    // side is 908 + 115 = 1023 and x stays; at 909 it is 1024, so x becomes 1024 - 115 - 10 = 899.
    // At y 711 the bottom would be 711 + 32 + 25 = 768, so y becomes 711 - 25 - 4 = 682.
    gui::TooltipPlace p = gui::PlaceTooltip(c.x, c.y, 1024, 768);
    EXPECT_EQ(p.X, c.want.X);
    EXPECT_EQ(p.Y, c.want.Y);
    EXPECT_EQ(p.Width, c.want.Width);
    EXPECT_EQ(p.Height, c.want.Height);
  }
  // A text two lines high near the bottom goes above the pointer by its height.
  EXPECT_EQ(gui::PlaceTooltip(300, 700, 1024, 768, 40).Y, 700 - 40 - 4);
  // Here 600 + 32 + 40 = 672 is still on the screen, so the taller text stays below the pointer.
  EXPECT_EQ(gui::PlaceTooltip(300, 600, 1024, 768, 40).Y, 632);
}

TEST(TopBar, ButtonsShowTheirTooltipWhileThePointerIsOverThem) {
  struct Case {
    UINT32 set;
    const char* text;
  } cases[] = {
      {30733, "Display the hot keys list."},
      {30734, "Search"},
      {30738, "Select your preferred language"},
  };
  boottest::Board board(paneltest::Settings());
  board.SetUpWithDrivers();
  auto tooltip = [] { return gui::GetWindowManager()->TooltipView(); };
  EXPECT_EQ(
      paneltest::RunSession(board, {{1,
                                     [&] {
                                       GuiPointerProtocol* device = gui::GetApplication()->pointerSource->device;
                                       // Set in an earlier step than the checks, so that the
                                       // pointer view has taken the position over by the time the
                                       // tooltips are placed from it.
                                       device->SetPosition(device, 1000, 750);
                                     }},
                                    {4,
                                     [&] {
                                       gui::CView* pointer = gui::GetWindowManager()->PointerView();
                                       // The place checks below hold only for this pointer
                                       // position. A failed ASSERT leaves just this step; the
                                       // session still runs on.
                                       ASSERT_EQ(pointer->GetAbsX(), 1000);
                                       for (const Case& c : cases) {
                                         SCOPED_TRACE(c.text);
                                         gui::UiNode* button = gui::FindNodeBySetId(gui::AdvancedFrameRoot, c.set);
                                         ASSERT_TRUE(button);
                                         UINT16 entered = 0, left = 1;
                                         // The event goes straight to the button's action, so the
                                         // pointer itself stays at 1000, 750 and all three
                                         // tooltips share one expected x.
                                         paneltest::Send(button->Action, gui::kEventPointerEntered, &entered);
                                         gui::CView* tip = tooltip();
                                         ASSERT_TRUE(tip);
                                         EXPECT_TRUE(tip->IsVisible());
                                         // 1000 + 115 passes the right edge, so x is 1024 - 115 -
                                         // 10 = 899.
                                         EXPECT_EQ(tip->GetX(), 1024 - 125);
                                         EXPECT_LT(tip->GetY() + tip->GetHeight(), 768) << "above the pointer";
                                         auto* owner = static_cast<gui::CTooltip*>(tip->GetOwner());
                                         EXPECT_EQ(paneltest::Utf8(owner->TextObject()->GetText()), c.text);
                                         paneltest::Send(button->Action, gui::kEventPointerLeft, &left);
                                         // The same view pointer is read after the leave event, so
                                         // leaving has to hide the tooltip and not free it.
                                         EXPECT_FALSE(tip->IsVisible());
                                       }
                                       // The loop ends with the tooltip hidden; entering once more
                                       // keeps one on screen for the frame written in the next
                                       // step.
                                       UINT16 entered = 0;
                                       paneltest::Send(gui::FindNodeBySetId(gui::AdvancedFrameRoot, 30733)->Action,
                                                       gui::kEventPointerEntered, &entered);
                                     }},
                                    {6, [&] { paneltest::WriteFrame(board, "top-bar-tooltip"); }}}),
      EFI_SUCCESS);
  board.ExpectNoFaults();
}

}  // namespace
