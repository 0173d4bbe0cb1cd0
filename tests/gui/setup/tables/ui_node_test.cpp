// The node tree of a screen's tables: nodes, links in table order, pending
// work, action records, property sets applied and kept, unlinked nodes,
// and the removal of node records from a writable table.
#include "gui/setup/tables/ui_node.h"

#include <gtest/gtest.h>

#include <vector>

#include "gui/setup/tables/screen_scale.h"
#include "screens/scaling.h"
#include "support/test_machine.h"

namespace {

using gui::ScreenNodeRecord;
using gui::UiNode;

std::vector<UINT32> Ids(UiNode* root) {
  std::vector<UINT32> out;
  for (UiNode* n = root; n; n = gui::NextNodeInTree(root, n)) out.push_back(n->NodeId);
  return out;
}

UINT32 CommandOf(UINT32 id) { return id == 102 ? 0x10013 : 0; }

class UiNodeTest : public fwtest::MachineTest {
 protected:
  void SetUp() override { serial = m->pool().Serial(); }
  void TearDown() override {
    gui::ReleaseNodeTree(root);
    // Everything the test made is freed.
    EXPECT_TRUE(m->pool().LiveSince(serial).empty());
    fwtest::MachineTest::TearDown();
  }
  uint64_t serial = 0;
  UiNode* root = nullptr;
};

TEST_F(UiNodeTest, CompiledScreenBuildsItsTree) {
  gui::SetLayoutScreen(1920, 1080);
  root = gui::BuildNodeTree(gui::screens::kScalingScreen, CommandOf);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Ids(root), (std::vector<UINT32>{100, 101, 102, 103, 104}));
  UiNode* label = gui::FindNodeById(root, 102);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Parent->NodeId, 101u);
  EXPECT_EQ(label->NodeType, gui::kNodeLabel);
  EXPECT_EQ(label->ValueKind, 105u);
  EXPECT_EQ(label->PropertySetId, 0x1002u);
  EXPECT_EQ(label->Action->Kind, gui::kActionGuiItem);
  EXPECT_EQ(label->Action->Command, 0x10013u);
  EXPECT_EQ(static_cast<gui::GuiItemParameter*>(label->Action->Parameter)->StringId, 12);
  EXPECT_EQ(label->HasHandler, 0);
  for (UiNode* n = root; n; n = gui::NextNodeInTree(root, n)) EXPECT_EQ(n->PendingWork, gui::kWorkFullUpdate);
  // Scaled at 1920 x 1080 when the tree was built.
  UINT32 v = 0;
  UiNode* frame = gui::FindNodeById(root, 101);
  ASSERT_TRUE(gui::PropertyU32(gui::FindProperty(frame->PropertyList, 301), &v));
  EXPECT_EQ(INT32(v), -9);
  ASSERT_TRUE(gui::PropertyU32(gui::FindProperty(frame->PropertyList, 303), &v));
  EXPECT_EQ(v, 468u);
  ASSERT_TRUE(gui::PropertyU32(gui::FindProperty(frame->PropertyList, 304), &v));
  EXPECT_EQ(v, 35u);
  ASSERT_TRUE(gui::PropertyU32(gui::FindProperty(label->PropertyList, 310), &v));
  EXPECT_EQ(v, 19u);
  // An empty set gives no list; a node without a set has none.
  EXPECT_EQ(gui::FindNodeById(root, 103)->PropertyList, nullptr);
  EXPECT_EQ(gui::FindNodeById(root, 104)->PropertyList, nullptr);
}

TEST_F(UiNodeTest, ApplyingAgainReplacesListsAndKeepsOthers) {
  gui::SetLayoutScreen(1024, 768);
  root = gui::BuildNodeTree(gui::screens::kScalingScreen, nullptr);
  ASSERT_NE(root, nullptr);
  UiNode* image = gui::FindNodeById(root, 104);
  ASSERT_TRUE(gui::AppendPropertyEntry(&image->PropertyList, 305, 4, "\x11\x22\x33\x44"));
  for (UiNode* n = root; n; n = gui::NextNodeInTree(root, n)) n->PendingWork = 0;
  // A node's set re-copied (at the new scale); a node whose set the table
  // lacks keeps its list; every node's work is raised to 4.
  gui::SetLayoutScreen(1920, 1080);
  gui::ApplyPropertyTable(root, gui::screens::kScalingScreen);
  UINT32 v = 0;
  ASSERT_TRUE(gui::PropertyU32(gui::FindProperty(gui::FindNodeById(root, 101)->PropertyList, 303), &v));
  EXPECT_EQ(v, 468u);
  EXPECT_NE(gui::FindProperty(image->PropertyList, 305), nullptr);
  for (UiNode* n = root; n; n = gui::NextNodeInTree(root, n)) EXPECT_EQ(n->PendingWork, gui::kWorkFullUpdate);
}

TEST_F(UiNodeTest, HandBuiltTablesWithOddRecords) {
  // Children come before their parent, a parent id names no node, a
  // second root, types 0 and 1014: the tree is the first root's, the rest
  // is freed at once (the machine's pool check sees no leak).
  static void (*const kHandler)() = [] {};
  ScreenNodeRecord nodes[] = {
      {nullptr, 0, 0, 1001, 5, 6, 0},  {nullptr, 0, 0, 2001, 0, 5, 0},  {nullptr, 0, 0, 0, 5, 7, 0},
      {kHandler, 3, 0, 1014, 6, 8, 0}, {nullptr, 0, 0, 1001, 99, 9, 0}, {nullptr, 0, 0, 2001, 0, 10, 0},
  };
  gui::PropertyRecord props[] = {{0, 0, {}}};
  gui::ScreenTable t{nodes, 6, props, 0};
  root = gui::BuildNodeTree(t, nullptr);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Ids(root), (std::vector<UINT32>{5, 6, 8, 7}));
  EXPECT_EQ(gui::FindNodeById(root, 8)->HasHandler, 1);
  gui::ScreenTable none{nodes, 0, props, 0};
  EXPECT_EQ(gui::BuildNodeTree(none, nullptr), nullptr);
  ScreenNodeRecord orphans[] = {{nullptr, 0, 0, 1001, 3, 4, 0}};
  EXPECT_EQ(gui::BuildNodeTree(gui::ScreenTable{orphans, 1, props, 0}, nullptr), nullptr);
}

TEST_F(UiNodeTest, RemoveNodeRecords) {
  auto table = [] {
    std::vector<ScreenNodeRecord> t;
    for (UINT32 id = 1; id <= 5; ++id) t.push_back({nullptr, id, 0, 1001, 0, id, id});
    return t;
  };
  struct Case {
    const char* what;
    std::vector<UINT32> ids;
    std::vector<UINT32> left;
  } cases[] = {
      {"the second of five", {2}, {1, 3, 4, 5}},
      {"an id not in the table", {42}, {1, 2, 3, 4, 5}},
      {"the last", {5}, {1, 2, 3, 4}},
      {"several, in any order", {4, 1}, {2, 3, 5}},
      {"all", {1, 2, 3, 4, 5}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ScreenNodeRecord> t = table();
    UINT64 count = t.size();
    ASSERT_EQ(gui::RemoveNodeRecords(t.data(), &count, c.ids.data(), UINT32(c.ids.size())), EFI_SUCCESS);
    ASSERT_EQ(count, c.left.size());
    for (size_t i = 0; i < c.left.size(); ++i) {
      EXPECT_EQ(t[i].NodeId, c.left[i]);
      EXPECT_EQ(t[i].StringId, c.left[i]);  // whole records moved
    }
    for (size_t i = c.left.size(); i < t.size(); ++i) {
      EXPECT_EQ(t[i].NodeId, 0u);
      EXPECT_EQ(t[i].PropertySetId, 0u);
    }
  }
  std::vector<ScreenNodeRecord> t = table();
  UINT64 count = 0;
  UINT32 id = 1;
  EXPECT_EQ(gui::RemoveNodeRecords(t.data(), &count, &id, 1), EFI_UNSUPPORTED);
  count = 5;
  EXPECT_EQ(gui::RemoveNodeRecords(nullptr, &count, &id, 1), EFI_UNSUPPORTED);
  EXPECT_EQ(gui::RemoveNodeRecords(t.data(), nullptr, &id, 1), EFI_INVALID_PARAMETER);
}

}  // namespace
