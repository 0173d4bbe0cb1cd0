// The lists gallery: a tree in a vertical list (one node expanded, one
// focused), a list of 30 rows scrolled to its end, a separator and the
// graph in curve and history modes, built from a compiled screen table
// through the factory and drawn with the build's image set at 1024 x 768
// and 1920 x 1080. Checks the places of the tree's rows and the list's
// scroll at both scales and keeps the frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/memory.h"
#include "base/pool.h"
#include "gallery_support.h"
#include "gui/framework/containers/graph_control.h"
#include "gui/framework/containers/tree_node_container.h"
#include "gui/framework/containers/vertical_list_container.h"
#include "gui/framework/input/key_router.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tables/screen_scale.h"
#include "platform/standins/image_provider.h"
#include "screens/lists_gallery.h"
#include "support/gui_screen.h"

namespace {

using gallery::Mode;
using gallery::PoolText;
using gallery::Scaled;
using gui::CControlBase;
using gui::UiNode;

class ListsGalleryTest : public gallery::PageTest {
 protected:
  gui::CTreeNodeContainer* Tree(UINT32 id) { return static_cast<gui::CTreeNodeContainer*>(Control(id)); }
};

TEST_P(ListsGalleryTest, TreesListsSeparatorAndGraphs) {
  const Mode mode = GetParam();
  gui::SetLayoutScreen(mode.width, mode.height);
  Screen(mode.width, mode.height);
  const float fx = gui::LayoutScaleX, fy = gui::LayoutScaleY;
  const char16_t* names[] = {u"Storage", u"SATA port 0", u"NVMe",  u"Namespace 1", u"USB devices",
                             u"Network", u"Boot",        u"Order", u"Fast boot"};
  std::vector<uint8_t> preset(gui::kCurvePresetSize, 0);
  uint8_t curveSettings[16] = {1}, historySettings[16] = {0, 0, 0, 0, 0, 0, 100, 0};
  ASSERT_EQ(m.Run([&] {
    root = gui::BuildNodeTree(gui::screens::kListsGalleryScreen, nullptr);
    ASSERT_NE(root, nullptr);
    gui::AttachNodeControls(root, Content());
    Control(7)->SetValue(PoolText(u"Tree in a list"));
    Control(8)->SetValue(PoolText(u"30 rows, at the end"));
    Control(9)->SetValue(PoolText(u"Fan curve and history"));
    // The tree nodes grow with their children (as the front end sets them).
    for (UINT32 id = 20; id <= 28; ++id) {
      UiNode* n = gui::FindNodeById(root, id);
      gui::CTreeNodeContainer* t = Tree(id);
      ASSERT_NE(t, nullptr) << id;
      ASSERT_TRUE(t->IsClass(gui::kTreeNodeClassName));
      t->GetView()->SetAutoHeight(true);
      t->GetView()->SetFocusable(true);
      t->ApplyProperties(n->PropertyList);
      t->SetValue(PoolText(names[id - 20]));
      t->SetState(0);
      gui::GetApplication()->RegisterFocusable(t->GetView(), true);
    }
    Tree(20)->Expand();
    for (int i = 0; i < 30; ++i)
      Control(100 + UINT32(i))
          ->SetValue(PoolText(u"Row " + std::u16string(1, char16_t('A' + i % 26)) + (i >= 26 ? u"2" : u"")));
    // The graph's records go by pointer, patched into the nodes' lists.
    for (int i = 0; i < 5; ++i) {
      fw::StoreUnaligned<int32_t>(preset.data() + 16 + 4 * i, Scaled(20 + 55 * i, fx));
      fw::StoreUnaligned<int32_t>(preset.data() + 36 + 4 * i, Scaled(130 - 25 * i, fy));
    }
    const uint64_t cs = uintptr_t(curveSettings), hs = uintptr_t(historySettings), pp = uintptr_t(preset.data());
    gui::PropertyListEntry* list = nullptr;
    gui::PropertyListEntry** tail = &list;
    gui::AppendProperty(&tail, gui::kPropGraphSettings, &cs, 8);
    gui::AppendProperty(&tail, gui::kPropGraphCurvePreset, &pp, 8);
    Control(5)->ApplyProperties(list);
    gui::FreePropertyList(&list);
    tail = &list;
    gui::AppendProperty(&tail, gui::kPropGraphSettings, &hs, 8);
    Control(6)->ApplyProperties(list);
    gui::FreePropertyList(&list);
    auto* history = static_cast<gui::CGraphControl*>(Control(6));
    for (uint64_t i = 0; i < history->sampleCount; ++i)
      history->samples[i] = uint16_t(50 + 40 * std::sin(double(i) / 20.0));
    gui::GetApplication()->SetFocus(Tree(22)->GetView());
  }),
            emu::EndReason::None);
  // The long list to its end, at once.
  auto* longList = static_cast<gui::CVerticalListContainer*>(Control(3));
  m.Run([&] { longList->OnKey(engine::KeyAction::End); });
  RunUntil(Now() + 200, 1000);
  Draw();

  // The tree: rows of 23 one below the other from the list's start offset,
  // children 20 pixels in.
  const int32_t start = Scaled(4, fy), spacing = Scaled(2, fy);
  EXPECT_EQ(Tree(20)->GetView()->GetY(), start);
  EXPECT_EQ(Tree(21)->GetView()->GetX(), gui::kTreeIndent);
  EXPECT_EQ(Tree(21)->GetView()->GetY(), gui::TreeRowHeight());
  EXPECT_TRUE(Tree(22)->focused);
  EXPECT_FALSE(Tree(23)->GetView()->IsVisible());  // Namespace 1: NVMe is collapsed
  EXPECT_EQ(Tree(20)->GetView()->GetHeight(), 4 * gui::TreeRowHeight());
  EXPECT_EQ(Tree(25)->GetView()->GetY(), start + 4 * gui::TreeRowHeight() + spacing);
  EXPECT_EQ(Tree(26)->GetView()->GetY(), start + 5 * gui::TreeRowHeight() + 2 * spacing);
  // The long list: 30 rows of 30 (scaled) in a view of 360 (scaled), at
  // its end.
  const int32_t row = Scaled(30, fy), view = Scaled(360, fy);
  EXPECT_EQ(Control(129)->GetView()->GetY(), 29 * row);
  EXPECT_EQ(longList->ScrollY(), -(30 * row - view));
  EXPECT_EQ(Control(2)->GetView()->GetX(), Scaled(40, fx));
  EXPECT_EQ(Control(4)->GetView()->GetWidth(), Scaled(620, fx));

  std::filesystem::create_directories(FWSETUP_TEST_ARTIFACTS);
  std::string path = std::string(FWSETUP_TEST_ARTIFACTS) + "/lists-gallery-" + std::to_string(mode.width) + "x" +
                     std::to_string(mode.height) + ".png";
  std::string error;
  EXPECT_TRUE(c->WriteFrame(path, &error)) << error;
}

INSTANTIATE_TEST_SUITE_P(Modes, ListsGalleryTest, ::testing::Values(Mode{1024, 768, 2}, Mode{1920, 1080, 4}),
                         [](const auto& p) {
                           return std::to_string(p.param.width) + "x" + std::to_string(p.param.height);
                         });

}  // namespace
