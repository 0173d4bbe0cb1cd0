// The drag-reorder list: a row laid out from its margin with its extent,
// reordered by the board's scripted pointer (exchange, the held cross
// axis, a drop outside, an unmoved release), each release reporting the
// items' ids in the new order with event 9 (none for user data -1),
// duplicate ids and eleven items, and the keys at the ends of the row.
#include "gui/framework/containers/drag_list_container.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui/framework/controls/button_control.h"
#include "gui/framework/widgets/property_list.h"
#include "support/control_test.h"

namespace {

using engine::KeyAction;
using gui::CView;

// What event 9 reported: the ids, one line a release.
std::vector<std::vector<uint16_t>> gReports;
uint32_t gIdCount = 3;

void RecordIds(uint64_t, uint32_t* event, void* value) {
  if (*event != gui::kEventActivate || !value) return;
  const auto* ids = static_cast<const uint16_t*>(value);
  gReports.emplace_back(ids, ids + gIdCount);
}

// An owner above the list that writes down the notifications it gets.
class Sink : public gui::CElement {
 public:
  explicit Sink(CView* parent) {
    auto* v = new CView(parent);
    v->SetOwner(this);
    v->SetWidth(1024);
    v->SetHeight(768);
    Release();
  }
  void OnNotify(uint32_t code) override { codes.push_back(code); }
  std::vector<uint32_t> codes;
};

struct Move {
  int dx, dy;
};

std::string DragScript(int x, int y, const std::vector<Move>& moves) {
  std::string s = "at 100 pointer " + std::to_string(x) + " " + std::to_string(y) + " left\n";
  int t = 100;
  for (const Move& m : moves) {
    x += m.dx, y += m.dy, t += 40;
    s += "at " + std::to_string(t) + " pointer " + std::to_string(x) + " " + std::to_string(y) + " left\n";
  }
  s += "at " + std::to_string(t + 40) + " pointer " + std::to_string(x) + " " + std::to_string(y) + "\n";
  return s;
}

class DragListTest : public guitest::ControlTest {
 protected:
  std::string Script() override { return script; }
  // A row at (100, 100), 400 x 60: margin 10, spacing 5, n items 100 x 40
  // with the ids given.
  void Build(int n, std::vector<uint16_t> ids, uint64_t userData = 0x1000) {
    gReports.clear();
    gIdCount = uint32_t(n < 10 ? n : 10);
    m.Run([&] {
      sink = new Sink(Content());
      list = new gui::CDragListContainer(sink->GetView());
      list->SetUserData(userData);
      list->SetActivateCallback(RecordIds);
      gui::PropertyListEntry* props = nullptr;
      gui::PropertyListEntry** tail = &props;
      for (auto [id, v] : std::vector<std::pair<uint32_t, uint32_t>>{
               {301, 100}, {302, 100}, {303, 400}, {304, 60}, {340, 1}, {346, 10}, {347, 5}})
        gui::AppendPropertyU32(&tail, id, v);
      list->ApplyProperties(props);
      gui::FreePropertyList(&props);
      list->Release();
      for (int i = 0; i < n; ++i) {
        auto* b = new gui::CButtonControl(list->GetContentView());
        CView* v = b->GetView();
        v->SetWidth(100);
        v->SetHeight(40);
        v->SetFocusable(true);
        v->SetEnabled(true);
        b->RegisterFocusable();
        b->Release();
        items.push_back(v);
      }
      auto* value = static_cast<gui::DragListValue*>(fw::PoolAllocZero(sizeof(gui::DragListValue)));
      value->kind = gui::kBindingOptionList;
      value->count = uint8_t(ids.size());
      idStore = ids;
      value->ids = idStore.data();
      list->SetValue(value);
      gui::GetEventPump()->DispatchPending();
    });
  }
  std::vector<CView*> Children() {
    std::vector<CView*> out;
    for (CView* v = list->GetContentView()->GetFirstChild(); v; v = v->GetNextSibling()) out.push_back(v);
    return out;
  }
  std::string script;
  Sink* sink = nullptr;
  gui::CDragListContainer* list = nullptr;
  std::vector<CView*> items;
  std::vector<uint16_t> idStore;
};

TEST_F(DragListTest, ARowIsLaidOutFromItsMarginWithItsExtent) {
  Build(3, {1, 2, 3});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(items[size_t(i)]->GetX(), 10 + 105 * i);
  EXPECT_EQ(list->layout->contentWidth, 320 - 10 + 2 * 10);
  EXPECT_EQ(list->GetContentView()->GetWidth(), 330);
  EXPECT_EQ(items[1]->GetId(), 2u);
  // A hidden last item: the extent counts from 0 at that end.
  m.Run([&] {
    items[2]->SetVisible(false);
    list->ResetPositions();
  });
  EXPECT_EQ(list->layout->contentWidth, 0 - 10 + 2 * 10);
}

struct ListRow {
  const char* what;
  int item;
  std::vector<Move> moves;
  std::vector<uint16_t> ids;
  uint64_t userData;
  std::vector<int> order;  // the children after the release, by item index
  std::vector<std::vector<uint16_t>> reports;
};

class DragListRows : public DragListTest, public ::testing::WithParamInterface<ListRow> {
 protected:
  void SetUp() override {
    const ListRow& r = GetParam();
    script = DragScript(100 + 10 + 105 * r.item + 50, 120, r.moves);
    DragListTest::SetUp();
  }
};

TEST_P(DragListRows, ReleaseRelinksAndReports) {
  const ListRow& r = GetParam();
  Build(3, r.ids, r.userData);
  RunUntil(100 + 40 * int(r.moves.size()) + 140, 1000);
  std::vector<CView*> expected;
  for (int i : r.order) expected.push_back(items[size_t(i)]);
  EXPECT_EQ(Children(), expected);
  for (size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(expected[k]->GetX(), 10 + 105 * int(k)) << k;
    EXPECT_EQ(expected[k]->GetY(), 0) << k;  // never off the row
  }
  EXPECT_EQ(gReports, r.reports);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DragListRows,
    ::testing::Values(
        ListRow{"an unmoved release reports the same ids", 1, {}, {1, 2, 3}, 0x1000, {0, 1, 2}, {{1, 2, 3}}},
        ListRow{"half an item over its neighbour", 0, {{27, 0}, {28, 0}}, {1, 2, 3}, 0x1000, {1, 0, 2}, {{2, 1, 3}}},
        ListRow{"dragged across the row, held on it",
                1,
                {{0, 40}, {0, 40}, {5, 0}},
                {1, 2, 3},
                0x1000,
                {0, 1, 2},
                {{1, 2, 3}}},
        ListRow{"dropped outside above", 2, {{-30, -50}, {-30, -50}}, {1, 2, 3}, 0x1000, {0, 2, 1}, {{1, 3, 2}}},
        ListRow{"duplicate ids, each reported once", 0, {{27, 0}, {28, 0}}, {7, 7, 3}, 0x1000, {1, 0, 2}, {{7, 7, 3}}},
        ListRow{"user data -1 sends nothing", 0, {{27, 0}, {28, 0}}, {1, 2, 3}, ~0ull, {1, 0, 2}, {}}),
    [](const auto& p) {
      std::string s = p.param.what;
      for (char& c : s)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return s;
    });

class ElevenItems : public DragListTest {
  // The first item dragged over the second; the row scrolls, the items
  // stay where the list puts them.
  std::string Script() override { return DragScript(160, 120, {{27, 0}, {28, 0}}); }
};

TEST_F(ElevenItems, TenAreReorderedTheEleventhStaysLast) {
  std::vector<uint16_t> ids;
  for (uint16_t i = 1; i <= 11; ++i) ids.push_back(i);
  Build(11, ids);
  EXPECT_EQ(list->layout->Count(), gui::kMaxDragItems);
  EXPECT_EQ(items[10]->GetId(), 11u);  // the value reaches every child
  RunUntil(400, 1000);
  std::vector<CView*> children = Children();
  ASSERT_EQ(children.size(), 11u);
  EXPECT_EQ(children[0], items[1]);
  EXPECT_EQ(children[1], items[0]);
  EXPECT_EQ(children[10], items[10]);
  ASSERT_EQ(gReports.size(), 1u);
  EXPECT_EQ(gReports[0], (std::vector<uint16_t>{2, 1, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(DragListTest, KeysMoveAlongTheRowAndLeaveItAtTheEnds) {
  Build(5, {1, 2, 3, 4, 5});
  m.Run([&] { App()->SetFocus(items[0]); });
  sink->codes.clear();
  // Left at the first item: the enclosing container hears NotifyNavUp.
  Keys("L");
  EXPECT_EQ(gui::GetKeyRouter()->FocusedView(), items[0]);
  EXPECT_EQ(std::count(sink->codes.begin(), sink->codes.end(), gui::kNotifyUp), 1);
  Keys("RRRR");
  EXPECT_EQ(gui::GetKeyRouter()->FocusedView(), items[4]);
  RunUntil(Now() + 300, 1000);  // the scroll
  CView* inner = list->GetInnerView();
  EXPECT_LE(items[4]->GetAbsX() + 100, inner->GetAbsX() + inner->GetWidth());
  sink->codes.clear();
  Keys("R");
  EXPECT_EQ(std::count(sink->codes.begin(), sink->codes.end(), gui::kNotifyDown), 1);
  // Without forwarding the list keeps the keys at its ends.
  list->forwardAtEnds = 0;
  sink->codes.clear();
  Keys("R");
  EXPECT_EQ(std::count(sink->codes.begin(), sink->codes.end(), gui::kNotifyDown), 0);
  // A row leaves Home to its page; its own Home takes the first item.
  Keys("H");
  EXPECT_EQ(std::count(sink->codes.begin(), sink->codes.end(), gui::kNotifyHome), 1);
  m.Run([&] { EXPECT_TRUE(list->OnKey(KeyAction::Home)); });
  EXPECT_EQ(gui::GetKeyRouter()->FocusedView(), items[0]);
}

}  // namespace
