// The containers gallery: a page container holding a frame whose row
// layout wraps six buttons, a nested page slid in from the right, a
// horizontal list of eight tabs with the focus moved to the sixth, a
// sliding panel opened from its corner and a popup dialog at the end of
// its slide, built from a compiled screen table through the factory and
// drawn with the build's image set at 1024 x 768 and 1920 x 1080. Checks
// the nodes' classes and their scaled places at both scales and keeps the
// frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/pool.h"
#include "gallery_support.h"
#include "gui/framework/containers/frame_container.h"
#include "gui/framework/containers/horizontal_list_container.h"
#include "gui/framework/containers/page_container.h"
#include "gui/framework/containers/popup_container.h"
#include "gui/framework/containers/sliding_panel_container.h"
#include "gui/framework/input/key_router.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tables/screen_scale.h"
#include "platform/standins/image_provider.h"
#include "screens/containers_gallery.h"
#include "support/gui_screen.h"

namespace {

using gallery::Mode;
using gallery::PoolText;
using gallery::Scaled;
using gui::CControlBase;
using gui::UiNode;

class ContainersGalleryTest : public gallery::PageTest {
 protected:
  // Builds the page at the current mode and gives every control its text
  // and state (which takes its colours) as the front end does; the buttons
  // take the focus as the front end registers them.
  void Build() {
    const std::pair<UINT32, const char16_t*> texts[] = {
        {2, u"Frame: a row layout that wraps"},
        {3, u"Page slid in"},
        {4, u"Horizontal list, focus on the sixth"},
        {5, u"Sliding panel, opened"},
        {6, u"Popup"},
        {11, u"Boot order"},
        {12, u"Fast boot"},
        {13, u"Secure boot"},
        {14, u"CSM"},
        {15, u"Network stack"},
        {16, u"TPM"},
        {21, u"The nested page keeps its children where the table puts them."},
        {22, u"Apply"},
        {23, u"Discard"},
        {31, u"Main"},
        {32, u"Tweaker"},
        {33, u"Settings"},
        {34, u"System"},
        {35, u"Boot"},
        {36, u"Save"},
        {37, u"Exit"},
        {38, u"Help"},
        {41, u"Profile 1"},
        {42, u"Profile 2"},
        {43, u"Profile 3"},
        {51, u"Save the changes and reset the board?"},
        {52, u"Yes"},
        {53, u"No"},
    };
    root = gui::BuildNodeTree(gui::screens::kContainersGalleryScreen, nullptr);
    ASSERT_NE(root, nullptr);
    gui::AttachNodeControls(root, Content());
    for (const auto& [id, text] : texts) {
      ASSERT_NE(Control(id), nullptr) << id;
      Control(id)->SetValue(PoolText(text));
      Control(id)->SetState(0);
    }
    for (UINT32 id : {11, 12, 13, 14, 15, 16, 22, 23, 31, 32, 33, 34, 35, 36, 37, 38, 41, 42, 43, 52, 53}) {
      gui::CView* v = View(id);
      v->SetFocusable(true);
      v->SetEnabled(true);
      Control(id)->RegisterFocusable();
    }
  }
};

TEST_P(ContainersGalleryTest, FramePagesListsPanelAndPopup) {
  const Mode mode = GetParam();
  gui::SetLayoutScreen(mode.width, mode.height);
  Screen(mode.width, mode.height);
  const float fx = gui::LayoutScaleX, fy = gui::LayoutScaleY;
  gui::CPageContainer* nested = nullptr;
  gui::CHorizontalListContainer* tabs = nullptr;
  gui::CSlidingPanelContainer* panel = nullptr;
  gui::CPopupContainer* popup = nullptr;
  ASSERT_EQ(m.Run([&] {
    Build();
    // Every container node made the class its type names.
    EXPECT_TRUE(Control(1)->IsClass(gui::kPageContainerClass));
    EXPECT_TRUE(Control(10)->IsClass(gui::kFrameContainerClass));
    EXPECT_TRUE(Control(20)->IsClass(gui::kPageContainerClass));
    EXPECT_TRUE(Control(30)->IsClass(gui::kHorizontalListClass));
    EXPECT_TRUE(Control(40)->IsClass(gui::kSlidingPanelClass));
    EXPECT_TRUE(Control(50)->IsClass(gui::kPopupContainerClass));
    nested = static_cast<gui::CPageContainer*>(Control(20));
    tabs = static_cast<gui::CHorizontalListContainer*>(Control(30));
    panel = static_cast<gui::CSlidingPanelContainer*>(Control(40));
    popup = static_cast<gui::CPopupContainer*>(Control(50));
    nested->StartSlideIn();
    popup->startX = Scaled(40, fx);
    popup->startY = int32_t(mode.height);
    popup->slideTargetX = popup->endX = Scaled(40, fx);
    popup->slideTargetY = popup->endY = Scaled(560, fy);
    popup->StartSlide();
    gui::GetApplication()->SetFocus(View(31));
  }),
            emu::EndReason::None);
  // The focus walks the tabs to the sixth; the list scrolls it into view.
  for (int i = 0; i < 5; ++i) m.Run([&] { EXPECT_TRUE(tabs->OnKey(engine::KeyAction::Right)); });
  EXPECT_EQ(gui::GetKeyRouter()->FocusedView(), View(36));
  gui::CView* pv = panel->GetView();
  m.Run([&] { panel->OnPointerEnter(pv->GetWidth() - 5, 5, 0, pv); });
  EXPECT_TRUE(panel->open);
  RunUntil(Now() + 800, 1000);  // the slides: 400 and 700 ms
  Draw();

  // The slides ended where the table puts the containers.
  EXPECT_FALSE(nested->SlideRunning());
  EXPECT_EQ(View(20)->GetX(), Scaled(560, fx));
  EXPECT_EQ(View(20)->GetY(), Scaled(60, fy));
  EXPECT_FALSE(popup->Sliding());
  EXPECT_EQ(View(50)->GetX(), Scaled(40, fx));
  EXPECT_EQ(View(50)->GetY(), Scaled(560, fy));
  EXPECT_FALSE(panel->animating);
  EXPECT_EQ(pv->GetX(), Scaled(560, fx));
  EXPECT_TRUE(panel->GetContentView()->IsVisible());
  // Page children keep their own (scaled) coordinates.
  EXPECT_EQ(View(22)->GetX(), Scaled(16, fx));
  EXPECT_EQ(View(23)->GetY(), Scaled(150, fy));
  // The frame's row layout: margins 12, spacings 10, three buttons a row.
  const int32_t bw = Scaled(136, fx), bh = Scaled(30, fy);
  const int32_t mx = Scaled(12, fx), my = Scaled(12, fy), sx = Scaled(10, fx), sy = Scaled(10, fy);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(View(11 + UINT32(i))->GetX(), mx + (i % 3) * (bw + sx)) << i;
    EXPECT_EQ(View(11 + UINT32(i))->GetY(), my + (i / 3) * (bh + sy)) << i;
  }
  // The tabs: 100 wide, 8 apart, in a row; the sixth wholly in the view.
  const int32_t tw = Scaled(100, fx), tsp = Scaled(8, fx);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(View(31 + UINT32(i))->GetX(), i * (tw + tsp)) << i;
  const int32_t viewLeft = tabs->GetInnerView()->GetAbsX(), viewRight = viewLeft + Scaled(460, fx);
  EXPECT_GE(View(36)->GetAbsX(), viewLeft);
  EXPECT_LE(View(36)->GetAbsX() + tw, viewRight);
  EXPECT_LT(View(31)->GetAbsX(), viewLeft);  // scrolled
  // The panel's list: 12 from the top, 8 between, vertical factor.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(View(41 + UINT32(i))->GetY(), Scaled(12, fy) + i * (bh + Scaled(8, fy))) << i;

  std::filesystem::create_directories(FWSETUP_TEST_ARTIFACTS);
  std::string path = std::string(FWSETUP_TEST_ARTIFACTS) + "/containers-gallery-" + std::to_string(mode.width) + "x" +
                     std::to_string(mode.height) + ".png";
  std::string error;
  EXPECT_TRUE(c->WriteFrame(path, &error)) << error;
}

INSTANTIATE_TEST_SUITE_P(Modes, ContainersGalleryTest, ::testing::Values(Mode{1024, 768, 2}, Mode{1920, 1080, 4}),
                         [](const auto& p) {
                           return std::to_string(p.param.width) + "x" + std::to_string(p.param.height);
                         });

}  // namespace
