// The vertical list: the list layout's stacking at two scales, the keys
// keeping the focused row visible (Up/Down, pages, Home, End), the
// pointer's drag and the wheel, and a list of 1,000 rows whose scrolling
// redraws no row outside the visible area.
#include "gui/framework/containers/vertical_list_container.h"

#include "gui/framework/views/layout_scale.h"
#include "support/control_test.h"

namespace {

using gui::CVerticalListContainer;
using guitest::gEvents;

// A focusable row that counts its draws.
class Row : public gui::CControlBase {
 public:
  Row(gui::CView* parent, int index, int height, std::vector<int>* drawn)
      : CControlBase(parent), index_(index), drawn_(drawn) {
    GetView()->SetHeight(height);
    GetView()->SetWidth(parent->GetWidth());
    GetView()->SetBackgroundColor(index % 2 ? 0xFF303848 : 0xFF485060);
    GetView()->SetFocusable(true);
    GetView()->SetEnabled(true);
    Release();
  }
  void Draw(gfx::Canvas* canvas) override {
    if (drawn_) drawn_->push_back(index_);
    CControlBase::Draw(canvas);
  }

 private:
  int index_;
  std::vector<int>* drawn_;
};

class ListTest : public guitest::ControlTest {
 protected:
  // A list at (100, 100), `w` x `h`, of `n` rows of `rowHeight`.
  CVerticalListContainer* List(int n, int rowHeight, int w = 300, int h = 200, std::vector<int>* drawn = nullptr) {
    auto* l = Place(new CVerticalListContainer(Content()), 100, 100, w, h);
    l->innerOffsetX = l->innerOffsetY = 0;
    l->OnResizedWidth();
    l->OnResizedHeight();
    for (int i = 0; i < n; ++i) {
      auto* r = new Row(l->GetContentView(), i, rowHeight, drawn);
      App()->RegisterFocusable(r->GetView(), true);
      rows.push_back(r);
    }
    return l;
  }
  gui::CView* RowView(int i) { return rows[size_t(i)]->GetView(); }
  int FocusedRow() {
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i]->focused) return int(i);
    return -1;
  }
  // Lets the 100 ms scroll animation end.
  void Settle() { RunUntil(Now() + 150, 1000); }
  std::vector<gui::CControlBase*> rows;
};

void SetProps(gui::CControlBase* c, int32_t start, int32_t spacing) {
  gui::PropertyListEntry* list = nullptr;
  gui::PropertyListEntry** tail = &list;
  ASSERT_TRUE(gui::AppendPropertyU32(&tail, gui::kPropListStartOffset, uint32_t(start)));
  ASSERT_TRUE(gui::AppendPropertyU32(&tail, gui::kPropListSpacing, uint32_t(spacing)));
  c->ApplyProperties(list);
  gui::FreePropertyList(&list);
}

TEST_F(ListTest, StacksVisibleChildrenAtEachScale) {
  const struct {
    const char* mode;
    float sx, sy;
    std::vector<int> y;  // of the three visible rows
  } cases[] = {
      {"1024x768", 1.0f, 1.0f, {10, 35, 70}},
      {"1920x1080", 1.875f, 1.40625f, {14, 41, 78}},  // start 14, spacing 7
      {"800x600", 0.78125f, 0.78125f, {7, 30, 63}},   // start 7, spacing 3
  };
  for (const auto& k : cases) {
    gui::LayoutScaleX = k.sx;
    gui::LayoutScaleY = k.sy;
    rows.clear();
    auto* l = List(0, 0);
    const int heights[] = {20, 30, 25, 40, 15};
    for (int i = 0; i < 5; ++i) rows.push_back(new Row(l->GetContentView(), i, heights[i], nullptr));
    RowView(2)->SetVisible(false);        // hidden: no room
    RowView(4)->SetLayoutExcluded(true);  // excluded: no room, left where it is
    SetProps(l, 10, 5);
    EXPECT_EQ(RowView(0)->GetY(), k.y[0]) << k.mode;
    EXPECT_EQ(RowView(1)->GetY(), k.y[1]) << k.mode;
    EXPECT_EQ(RowView(3)->GetY(), k.y[2]) << k.mode;
    // The list view reaches at least the last stacked row's bottom.
    EXPECT_GE(l->listView->GetHeight(), k.y[2] + 40) << k.mode;
    Content()->RemoveChild(l->GetView());
  }
  gui::LayoutScaleX = gui::LayoutScaleY = 1.0f;
}

TEST_F(ListTest, KeysKeepTheFocusedRowVisible) {
  // 20 rows of 40 in a view of 200: the list scrolls from 0 to -600.
  const struct {
    const char* what;
    std::string keys;
    int focused;
    int y;
  } cases[] = {
      {"down inside the view", "DDD", 3, 0},
      {"down past the bottom scrolls it in", "DDDDD", 5, -40},
      {"end", "E", 19, -600},
      {"end then home", "EH", 0, 0},
      {"up at the first row is home", "DU", 0, 0},
      {"down at the last row stays", "ED", 19, -600},
      // A page moves the list by the view's height and focuses the first
      // row whose top lies strictly inside the view.
      {"page down", "N", 6, -200},
      {"page down near the end stops at the end", "NNNN", 16, -600},
      {"page up at the top does nothing", "P", 0, 0},
      {"page down then up", "NNP", 6, -200},
  };
  for (const auto& k : cases) {
    rows.clear();
    auto* l = List(20, 40);
    Focus(rows[0]);
    for (char key : k.keys) {
      Keys(std::string(1, key));
      Settle();
    }
    EXPECT_EQ(FocusedRow(), k.focused) << k.what;
    EXPECT_EQ(l->ScrollY(), k.y) << k.what;
    // The focused row lies inside the visible area.
    gui::CView* f = RowView(FocusedRow() < 0 ? 0 : FocusedRow());
    EXPECT_GE(f->GetAbsY(), 100) << k.what;
    EXPECT_LE(f->GetAbsY() + f->GetHeight(), 300) << k.what;
    Content()->RemoveChild(l->GetView());
  }
}

TEST_F(ListTest, AShortListIgnoresPagesButMovesTheFocus) {
  auto* l = List(3, 40);
  Focus(rows[0]);
  Keys("NN");
  EXPECT_EQ(l->ScrollY(), 0);
  EXPECT_EQ(FocusedRow(), 0);
  Keys("DD");
  EXPECT_EQ(FocusedRow(), 2);
  EXPECT_EQ(l->scrollBar->HasThumb(), false);
}

class DraggedListTest : public ListTest {
 protected:
  // A drag upwards from (200, 280) to (200, 130) over 150 ms, released
  // there (a fling follows), then the wheel two steps towards the user.
  std::string Script() override {
    std::string s = "at 100 pointer 200 280\nat 110 pointer 200 280 left\n";
    for (int i = 1; i <= 15; ++i)
      s += "at " + std::to_string(110 + 10 * i) + " pointer 200 " + std::to_string(280 - 10 * i) + " left\n";
    s += "at 600 pointer 200 130\n";
    s += "at 900 wheel -2\n";
    return s;
  }
};

TEST_F(DraggedListTest, TheDragMovesTheListAndTheWheelMovesTheFocus) {
  auto* l = List(20, 40);
  Focus(rows[0]);
  RunUntil(400, 1000);
  // Following the pointer while it is held.
  EXPECT_EQ(l->ScrollY(), -150);
  RunUntil(850, 1000);
  // The fling goes on upwards and stays inside the limits; no row took a
  // click.
  EXPECT_LT(l->ScrollY(), -150);
  EXPECT_GE(l->ScrollY(), -600);
  EXPECT_EQ(l->scrollBar->scroller.minY, -600);
  EXPECT_TRUE(gEvents.empty());
  RunUntil(1100, 1000);
  // Two steps towards the user: Down twice for the focused row.
  EXPECT_EQ(FocusedRow(), 2);
}

TEST_F(ListTest, ThumbPressesStartAThumbDrag) {
  auto* l = List(20, 40);  // viewport 300 x 200, content 800: thumb 0..50
  gui::CScrollBar* bar = l->scrollBar;
  bar->OnPointerDown(300 - 8, 10, 0, bar->GetView());
  EXPECT_EQ(bar->scroller.tracker.thumbMode, 1);
  bar->OnPointerUp(300 - 8, 10, 0, bar->GetView());
  bar->OnPointerDown(300 - 11, 10, 0, bar->GetView());
  EXPECT_EQ(bar->scroller.tracker.thumbMode, 0);
  bar->OnPointerUp(300 - 11, 10, 0, bar->GetView());
  // Without content the bar draws nothing and ignores presses.
  auto* bare = new gui::CScrollBar(Content(), gui::kScrollVertical);
  bare->Release();
  bare->OnPointerDown(1, 1, 0, bare->GetView());
  EXPECT_FALSE(bare->HasThumb());
  EXPECT_EQ(bare->scroller.tracker.pressed, 0);
}

TEST_F(ListTest, AThousandRowsScrollWithoutDrawingRowsOffScreen) {
  std::vector<int> drawn;
  auto* l = List(1000, 30, 300, 300, &drawn);  // 10 rows visible
  EXPECT_EQ(l->listView->GetHeight(), 30000);
  Focus(rows[0]);
  Settle();
  Updates();
  drawn.clear();
  // Down to row 12: the list scrolls by 90 pixels in steps.
  Keys("DDDDDDDDDDDD");
  Settle();
  EXPECT_EQ(FocusedRow(), 12);
  EXPECT_EQ(l->ScrollY(), -90);
  ASSERT_FALSE(drawn.empty());
  for (int i : drawn) {
    EXPECT_GE(i, 0);
    EXPECT_LE(i, 13) << "row " << i << " is off screen";
  }
  // Every frame's blits stay inside the list's 300 x 300.
  auto updates = Updates();
  ASSERT_FALSE(updates.empty());
  for (auto& u : updates) EXPECT_LE(u.second, 300LL * 300LL);
  Frame("vertical-list-1000");
  // End: the last row shows at the bottom.
  Keys("E");
  Settle();
  EXPECT_EQ(l->ScrollY(), -(30000 - 300));
  EXPECT_EQ(FocusedRow(), 999);
}

}  // namespace
