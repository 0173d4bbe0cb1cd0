// The tree node: rows and their heights as nodes expand and collapse, the
// arrows walking the shown nodes in tree order (a node hidden by its
// state is never shown nor visited), clicks on the expand area and the
// action square, Enter's event, the label from the value, relinking that
// keeps the label, and a tree in a vertical list kept in view by the
// focus.
#include "gui/framework/containers/tree_node_container.h"

#include "gui/framework/containers/vertical_list_container.h"
#include "support/control_test.h"

namespace {

using gui::CTreeNodeContainer;
using guitest::gEvents;

class TreeTest : public guitest::ControlTest {
 protected:
  // A node under `parent` (a tree node's children view, or the list's).
  CTreeNodeContainer* Node(gui::CView* parent, const std::u16string& text, bool expandable, uint32_t state = 0) {
    auto* n = new CTreeNodeContainer(parent);
    gui::CView* v = n->GetView();
    v->SetWidth(parent->GetWidth() > 0 ? parent->GetWidth() : 400);
    v->SetAutoHeight(true);
    v->SetFocusable(true);
    v->SetEnabled(true);
    n->innerOffsetX = n->innerOffsetY = 0;
    gui::PropertyListEntry* list = nullptr;
    gui::PropertyListEntry** tail = &list;
    EXPECT_TRUE(gui::AppendPropertyByte(&tail, gui::kPropTreeExpandable, expandable ? 1 : 0));
    n->ApplyProperties(list);
    gui::FreePropertyList(&list);
    n->OnResizedWidth();
    n->SetValueKind(gui::kValueString);
    n->SetValue(guitest::TextBlock(text));
    n->SetUserData(0x2000);
    n->SetActivateCallback(guitest::RecordEvent);
    n->SetState(state);
    n->Release();
    App()->RegisterFocusable(v, true);
    nodes.push_back(n);
    return n;
  }
  // A list of 300 x 200 at (100, 100) holding:
  //   A (expandable): A1, A2 (expandable): A2a; A3 (disabled)
  //   B
  //   C (expandable): C1
  gui::CVerticalListContainer* Build() {
    auto* l = Place(new gui::CVerticalListContainer(Content()), 100, 100, 300, 200);
    l->innerOffsetX = l->innerOffsetY = 0;
    l->OnResizedWidth();
    l->OnResizedHeight();
    gui::CView* lv = l->GetContentView();
    a = Node(lv, u"A", true);
    a1 = Node(a->GetContentView(), u"A1", false);
    a2 = Node(a->GetContentView(), u"A2", true);
    a2a = Node(a2->GetContentView(), u"A2a", false);
    a3 = Node(a->GetContentView(), u"A3", false, gui::kControlDisabled);
    b = Node(lv, u"B", false);
    c = Node(lv, u"C", true);
    c1 = Node(c->GetContentView(), u"C1", false);
    return l;
  }
  std::string Focused() {
    for (auto* n : nodes)
      if (n->focused) return guitest::Narrow(n->valueText);
    return "";
  }
  std::vector<CTreeNodeContainer*> nodes;
  CTreeNodeContainer *a = nullptr, *a1 = nullptr, *a2 = nullptr, *a2a = nullptr, *a3 = nullptr, *b = nullptr,
                     *c = nullptr, *c1 = nullptr;
};

TEST_F(TreeTest, RowsGrowAndShrinkAsNodesExpand) {
  Build();
  // Collapsed: each top node is one row; children hidden.
  EXPECT_EQ(guitest::Narrow(a->valueText), "A");
  EXPECT_EQ(a->GetView()->GetHeight(), gui::kTreeRowHeight);
  EXPECT_TRUE(a->GetView()->IsVisible());
  EXPECT_FALSE(a1->GetView()->IsVisible());
  EXPECT_EQ(b->GetView()->GetY(), gui::kTreeRowHeight);
  // Expanded: A1 and A2 below A's label, 20 pixels in; A3 (disabled)
  // stays hidden.
  a->Expand();
  EXPECT_TRUE(a1->GetView()->IsVisible());
  EXPECT_FALSE(a3->GetView()->IsVisible());
  EXPECT_EQ(a1->GetView()->GetX(), gui::kTreeIndent);
  EXPECT_EQ(a1->GetView()->GetY(), gui::kTreeRowHeight);
  EXPECT_EQ(a2->GetView()->GetY(), 2 * gui::kTreeRowHeight);
  EXPECT_EQ(a->GetView()->GetHeight(), 3 * gui::kTreeRowHeight);
  EXPECT_EQ(b->GetView()->GetY(), 3 * gui::kTreeRowHeight);
  a2->Expand();
  EXPECT_EQ(a->GetView()->GetHeight(), 4 * gui::kTreeRowHeight);
  EXPECT_EQ(c->GetView()->GetY(), 5 * gui::kTreeRowHeight);
  a->Collapse();
  EXPECT_EQ(a->GetView()->GetHeight(), gui::kTreeRowHeight);
  EXPECT_EQ(b->GetView()->GetY(), gui::kTreeRowHeight);
}

TEST_F(TreeTest, ArrowsWalkTheShownNodesInTreeOrder) {
  const struct {
    const char* what;
    std::string keys;
    std::string focused;
  } cases[] = {
      {"down over collapsed nodes", "DD", "C"},
      {"down at the last node stays", "DDDD", "C"},
      {"right expands, down enters", "RD", "A1"},
      {"into a nested node and out", "RDDRD", "A2a"},
      {"past the last child to the next top node", "RDDRDD", "B"},
      {"up from a top node to the deepest shown descendant", "RDDRDDU", "A2a"},
      {"up from a first child to its parent", "RDU", "A"},
      {"left collapses: down skips the children", "RLD", "B"},
      {"left on a plain node is not the tree's", "DL", "B"},
  };
  for (const auto& k : cases) {
    nodes.clear();
    auto* l = Build();
    Focus(a);
    Keys(k.keys);
    EXPECT_EQ(Focused(), k.focused) << k.what;
    Content()->RemoveChild(l->GetView());
  }
}

TEST_F(TreeTest, ClicksToggleOrActivate) {
  Build();
  a->OnClick(20, 10, 0, a->GetView());  // the expand area ends at x = 20
  EXPECT_TRUE(a->expanded);
  a->OnClick(21, 10, 0, a->GetView());  // the label: nothing
  EXPECT_TRUE(a->expanded);
  EXPECT_TRUE(gEvents.empty());
  // The row is 20 pixels narrower than the list: 280 wide.
  const int w = a->innerView->GetWidth();
  EXPECT_EQ(w, 280);
  a->OnClick(w - 23, 10, 0, a->GetView());  // just left of the action square
  EXPECT_TRUE(gEvents.empty());
  a->OnClick(w - 10, 10, 0, a->GetView());  // the action square
  EXPECT_EQ(gEvents, (std::vector<std::string>{"9"}));
  a->OnClick(w - 10, 30, 0, a->GetView());  // below the row
  EXPECT_EQ(gEvents.size(), 1u);
  a->OnClick(5, 10, 0, a->GetView());
  EXPECT_FALSE(a->expanded);
  b->OnClick(5, 10, 0, b->GetView());  // not expandable
  EXPECT_FALSE(b->expanded);
  Focus(b);
  Keys("\r");
  EXPECT_EQ(gEvents, (std::vector<std::string>{"9", "9"}));
}

TEST_F(TreeTest, RelinkingKeepsTheLabelFirst) {
  Build();
  a->Expand();
  // A child's layout change makes A's children view relink its items.
  a1->OnNotify(gui::kNotifyLayoutChanged);
  gui::CView* cv = a->GetContentView();
  EXPECT_EQ(cv->GetFirstChild(), a->label->GetView());
  EXPECT_EQ(cv->GetFirstChild()->GetNextSibling(), a1->GetView());
  EXPECT_EQ(cv->GetLastChild(), a3->GetView());
  EXPECT_EQ(a->layout->items.Count(), 3u);
  // A removed child leaves the item list.
  cv->RemoveChild(a3->GetView());
  EXPECT_EQ(a->layout->items.Count(), 2u);
  a1->OnNotify(gui::kNotifyLayoutChanged);
  EXPECT_EQ(cv->GetLastChild(), a2->GetView());
}

TEST_F(TreeTest, TheFocusedRowStaysInTheListsView) {
  auto* l = Build();
  // More top nodes than the 200-pixel view holds (8 rows of 23 + ...).
  for (int i = 0; i < 12; ++i) Node(l->GetContentView(), u"X" + std::u16string(1, char16_t('a' + i)), false);
  Focus(a);
  Keys("DDDDDDDDDD");  // ten rows down: row 10 of the list
  EXPECT_EQ(Focused(), "Xh");
  gui::CView* f = gui::FocusedView;
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(l->ScrollY(), -(11 * gui::kTreeRowHeight - 200));
  Keys("H");  // Home is the list's (animated)
  RunUntil(Now() + 150, 1000);
  EXPECT_EQ(l->ScrollY(), 0);
  EXPECT_EQ(Focused(), "A");
  // A page down: the focus moves on until the list has moved a page, here
  // the 145 pixels left to its end (15 rows of 23 in a view of 200).
  Keys("N");
  EXPECT_EQ(l->ScrollY(), -(15 * gui::kTreeRowHeight - 200));
  EXPECT_EQ(Focused(), "Xl");
  for (auto* n : nodes)
    if (n->focused) {
      EXPECT_GE(n->GetView()->GetAbsY(), 100);
      EXPECT_LE(n->GetView()->GetAbsY() + gui::kTreeRowHeight, 300);
    }
  Frame("tree-in-list");
}

}  // namespace
