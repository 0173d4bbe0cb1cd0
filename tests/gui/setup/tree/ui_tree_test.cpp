// The UI tree on the screen: unlinking and searching nodes, ShowPage with
// one page, the same page again and a return to an earlier page (views
// brought to the front, focus registrations rebuilt, the page timer
// re-pointed), a rebuild that keeps the nodes and makes new controls, and
// the focusable rule of GUI items.
#include "gui/setup/tree/ui_tree.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/pool.h"
#include "gui/framework/input/key_router.h"
#include "gui/framework/input/pointer_router.h"
#include "gui/framework/runtime/timer_manager.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/setup/tables/node_factory.h"
#include "support/gui_screen.h"

namespace {

using gui::UiNode;

// A node of the given type, id and set, with a GUI-item action record.
UiNode* Node(UINT32 type, UINT32 id, UINT32 set = 0, UINT32 command = 0) {
  auto* n = static_cast<UiNode*>(fw::PoolAllocZero(sizeof(UiNode)));
  auto* a = static_cast<gui::ActionRecord*>(fw::PoolAllocZero(sizeof(gui::ActionRecord)));
  a->Kind = gui::kActionGuiItem;
  a->Command = command;
  a->Parameter = fw::PoolAllocZero(sizeof(gui::GuiItemParameter));
  n->Action = a;
  n->NodeType = type;
  n->NodeId = id;
  n->PropertySetId = set;
  n->PendingWork = gui::kWorkFullUpdate;
  return n;
}

std::vector<UINT32> Children(const UiNode* parent) {
  std::vector<UINT32> out;
  for (const UiNode* c = parent->FirstChild; c; c = c->NextSibling) out.push_back(c->NodeId);
  return out;
}

// A page of the screen's size with two buttons and a label.
UiNode* Page(UINT32 id) {
  UiNode* page = Node(gui::kNodePageContainer, id);
  for (UINT32 i = 1; i <= 3; ++i)
    gui::AppendChildNode(page, Node(i == 3 ? gui::kNodeLabel : gui::kNodeButton, id + i, id + i));
  for (UiNode* n = page; n; n = gui::NextNodeInTree(page, n)) {
    INT32 size[2] = {n == page ? 1024 : 100, n == page ? 768 : 30};
    gui::AppendPropertyEntry(&n->PropertyList, 303, 4, &size[0]);
    gui::AppendPropertyEntry(&n->PropertyList, 304, 4, &size[1]);
  }
  return page;
}

class UiTreeTest : public guitest::GuiTest {
 protected:
  void SetUp() override {
    Start();
    Screen();
  }
  void TearDown() override {
    m.Run([&] {
      gui::ForgetShownPages();
      for (UiNode* p : pages) gui::ReleaseNodeTree(p);
    });
    guitest::GuiTest::TearDown();
  }
  gui::CView* ViewOf(UiNode* n) { return gui::NodeControl(n)->GetView(); }
  std::vector<UiNode*> pages;
};

TEST_F(UiTreeTest, RemovingAndFindingNodes) {
  m.Run([&] {
    struct Case {
      const char* what;
      UINT32 remove;  // 0: a node that is not a child
      std::vector<UINT32> left;
    } cases[] = {
        {"the first", 1, {2, 3}}, {"the middle", 2, {1, 3}}, {"the last", 3, {1, 2}}, {"no child", 0, {1, 2, 3}}};
    for (const Case& tc : cases) {
      SCOPED_TRACE(tc.what);
      UiNode* parent = Node(gui::kNodePageContainer, 100);
      for (UINT32 i = 1; i <= 3; ++i) gui::AppendChildNode(parent, Node(gui::kNodeButton, i, 7));
      UiNode* stranger = Node(gui::kNodeButton, 9);
      UiNode* child = tc.remove ? gui::FindNodeById(parent, tc.remove) : stranger;
      gui::RemoveChildNode(parent, child);
      EXPECT_EQ(Children(parent), tc.left);
      // Its own links stay (the caller frees or relinks it).
      if (tc.remove == 2) {
        EXPECT_EQ(child->NextSibling->NodeId, 3u);
      }
      if (tc.remove) child->Parent = child->NextSibling = child->PrevSibling = nullptr;
      gui::ReleaseNodeTree(child == stranger ? nullptr : child);
      gui::ReleaseNodeTree(stranger);
      gui::ReleaseNodeTree(parent);
    }
    // The set-id search: depth first, the first of two, never the root.
    UiNode* root = Node(gui::kNodePageContainer, 1, 5);
    UiNode* a = Node(gui::kNodeFrame, 2, 6);
    UiNode* deep = Node(gui::kNodeButton, 3, 5);
    gui::AppendChildNode(root, a);
    gui::AppendChildNode(a, deep);
    gui::AppendChildNode(root, Node(gui::kNodeButton, 4, 5));
    EXPECT_EQ(gui::FindNodeBySetId(root, 5), deep);
    EXPECT_EQ(gui::FindNodeBySetId(root, 8), nullptr);
    EXPECT_EQ(gui::FindNodeByAction(deep->Action, root), deep);
    EXPECT_EQ(gui::FindNodeByAction(deep->Action, a), deep);
    gui::ReleaseNodeTree(root);
  });
}

TEST_F(UiTreeTest, ShowingPagesAgainAndInTurn) {
  m.Run([&] {
    pages = {Page(100), Page(200)};
    UiNode* a = pages[0];
    UiNode* b = pages[1];
    gui::ShowPage(a, nullptr);
    ASSERT_NE(gui::NodeControl(a), nullptr);
    EXPECT_EQ(ViewOf(a)->GetId(), gui::NodePageTag(a));
    EXPECT_EQ(gui::CurrentPage, a);
    for (UiNode* n = a; n; n = gui::NextNodeInTree(a, n)) EXPECT_EQ(n->PendingWork, 0) << n->NodeId;
    // The first button has the focus; the label is no stop.
    gui::CKeyRouter* keys = gui::GetKeyRouter();
    EXPECT_EQ(keys->FocusedView(), ViewOf(gui::FindNodeById(a, 101)));
    gui::CTimerManager* timers = gui::GetTimerManager();
    auto timerOf = [&](gui::CView* v) {
      for (uint32_t i = 0; i < gui::kTimerSlots; ++i)
        if (timers->viewTimer(i).active && timers->viewTimer(i).view == v) return int(i);
      return -1;
    };
    int timer = timerOf(ViewOf(a));
    ASSERT_GE(timer, 0);
    EXPECT_EQ(timers->viewTimer(uint32_t(timer)).reload, 10u);

    // The same page again: found, focus kept where the user moved it.
    App()->SetFocus(ViewOf(gui::FindNodeById(a, 102)));
    gui::ShowPage(a, nullptr);
    EXPECT_EQ(keys->FocusedView(), ViewOf(gui::FindNodeById(a, 102))) << "registrations not cleared";

    // B, then A again: A's view comes to the front with its focus order
    // rebuilt, and the one page timer follows.
    gui::ShowPage(b, nullptr);
    EXPECT_EQ(Content()->GetLastChild(), ViewOf(b));
    EXPECT_EQ(timerOf(ViewOf(b)), timer);
    gui::ShowPage(a, gui::FindNodeById(a, 102)->Action);
    EXPECT_EQ(Content()->GetLastChild(), ViewOf(a));
    EXPECT_EQ(timerOf(ViewOf(a)), timer);
    EXPECT_EQ(keys->FocusedView(), ViewOf(gui::FindNodeById(a, 102))) << "the focus action given";
    EXPECT_EQ(gui::CurrentPageAction, a->Action);
  });
}

TEST_F(UiTreeTest, ARebuildKeepsTheNodesAndMakesNewControls) {
  m.Run([&] {
    pages = {Page(100)};
    UiNode* a = pages[0];
    gui::ShowPage(a, nullptr);
    UiNode* button = gui::FindNodeById(a, 101);
    // A mark on the old control's view (the new control may reuse its
    // memory, so the addresses prove nothing).
    ViewOf(button)->SetX(77);
    button->PendingWork = gui::kWorkRebuild;
    gui::ShowPage(a, nullptr);
    EXPECT_EQ(gui::FindNodeById(a, 101), button);
    ASSERT_NE(button->Control, nullptr);
    EXPECT_EQ(ViewOf(button)->GetX(), 0) << "a control made anew";
    EXPECT_EQ(ViewOf(button)->GetParent(), ViewOf(a)) << "back in its page";
    EXPECT_EQ(button->PendingWork, 0);
    // Focusable GUI items: buttons yes, labels no, never-focusable commands no.
    UiNode* label = gui::FindNodeById(a, 103);
    EXPECT_FALSE(ViewOf(label)->IsFocusable());
    button->Action->Command = gui::kCommandNeverFocusableA;
    gui::RefreshNodeFocusable(button);
    EXPECT_FALSE(ViewOf(button)->IsFocusable());
  });
}

}  // namespace
