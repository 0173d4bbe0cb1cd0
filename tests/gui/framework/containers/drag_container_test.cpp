// The drag-reorder container, driven by the board's scripted pointer: a
// tile dragged half a neighbour's width over it exchanges places, clamps
// hold it inside, a drop anywhere (outside too, or ended by another button
// or by the application) settles it in its slot, and the key order follows
// the tiles from left to right; eleven tiles (the eleventh is refused),
// and the keys the tiles leave to the container.
#include "gui/framework/containers/drag_container.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui/framework/controls/button_control.h"
#include "support/control_test.h"

namespace {

using engine::KeyAction;
using gui::CView;

// A press at (x, y), moves by (dx, dy) each, 40 ms apart, from 100 ms on.
struct Move {
  int dx, dy;
};

std::string DragScript(int x, int y, const std::vector<Move>& moves, const std::string& end) {
  std::string s = "at 100 pointer " + std::to_string(x) + " " + std::to_string(y) + " left\n";
  int t = 100;
  for (const Move& m : moves) {
    x += m.dx, y += m.dy, t += 40;
    s += "at " + std::to_string(t) + " pointer " + std::to_string(x) + " " + std::to_string(y) + " left\n";
  }
  t += 40;
  s += "at " + std::to_string(t) + " pointer " + std::to_string(x) + " " + std::to_string(y) + " " + end + "\n";
  // Afterwards the pointer goes on: a tile no longer held stays put.
  s += "at " + std::to_string(t + 40) + " pointer " + std::to_string(x + 30) + " " + std::to_string(y) + "\n";
  return s;
}

std::vector<Move> Steps(int n, int dx, int dy = 0) { return std::vector<Move>(size_t(n), Move{dx, dy}); }

class DragContainerTest : public guitest::ControlTest {
 protected:
  std::string Script() override { return script; }
  // The container at (100, 100), 400 x 200, margins 10, spacings 5, with
  // n focusable tiles 100 x 40 (three a row).
  void Build(int n) {
    m.Run([&] {
      box = Place(new gui::CDragContainer(Content()), 100, 100, 400, 200);
      box->layout->marginX = box->layout->marginY = 10;
      box->layout->spacingX = box->layout->spacingY = 5;
      for (int i = 0; i < n; ++i) {
        auto* b = new gui::CButtonControl(box->GetContentView());
        CView* v = b->GetView();
        v->SetWidth(100);
        v->SetHeight(40);
        v->SetFocusable(true);
        v->SetEnabled(true);
        b->RegisterFocusable();
        b->Release();
        tiles.push_back(v);
      }
      box->layout->Arrange(box->GetContentView());
    });
  }
  // The tiles in key order (the router's registrations).
  std::vector<CView*> KeyOrder() {
    std::vector<CView*> out;
    for (auto* r = gui::GetKeyRouter()->First(); r; r = r->next) out.push_back(r->view);
    return out;
  }
  std::vector<CView*> Tiles(std::initializer_list<int> idx) {
    std::vector<CView*> out;
    for (int i : idx) out.push_back(tiles[size_t(i)]);
    return out;
  }
  std::string script;
  gui::CDragContainer* box = nullptr;
  std::vector<CView*> tiles;
};

struct DragRow {
  const char* what;
  int tile;                 // pressed at its centre
  std::vector<Move> moves;  // then released where the last move ends
  const char* end;          // how the drag ends: "" (release) or "right"
  int heldX, heldY;         // the tile's place before the release (-1: not checked)
  std::vector<int> x;       // the tiles' x after the release
  std::vector<int> order;   // the key order after the release
};

class DragContainerRows : public DragContainerTest, public ::testing::WithParamInterface<DragRow> {
 protected:
  void SetUp() override {
    const DragRow& r = GetParam();
    // Tiles at x 10, 115, 220 (y 10): the centre of tile i on the screen.
    script = DragScript(100 + 10 + 105 * r.tile + 50, 130, r.moves, r.end);
    DragContainerTest::SetUp();
  }
};

TEST_P(DragContainerRows, ReorderByDrag) {
  const DragRow& r = GetParam();
  Build(3);
  const int releaseAt = 100 + 40 * int(r.moves.size()) + 40;
  RunUntil(releaseAt - 20, 1000);
  if (r.heldX >= 0) {
    EXPECT_EQ(tiles[size_t(r.tile)]->GetX(), r.heldX);
  }
  if (r.heldY >= 0) {
    EXPECT_EQ(tiles[size_t(r.tile)]->GetY(), r.heldY);
  }
  RunUntil(releaseAt + 100, 1000);
  for (size_t i = 0; i < r.x.size(); ++i) EXPECT_EQ(tiles[i]->GetX(), r.x[i]) << "tile " << i;
  for (CView* t : tiles) EXPECT_EQ(t->GetY(), 10);
  std::vector<CView*> expected;
  for (int i : r.order) expected.push_back(tiles[size_t(i)]);
  EXPECT_EQ(KeyOrder(), expected);
  EXPECT_FALSE(box->layout->exchanged);
  EXPECT_EQ(App()->GetPointerListener(1), nullptr);  // the tracker let go
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DragContainerRows,
    ::testing::Values(
        // 100-wide tiles at 10 and 115: at x 64 the first tile's right edge
        // has not passed the second's centre, at 65 it has.
        DragRow{"54 pixels exchange nothing", 0, Steps(6, 9), "", 64, 10, {10, 115, 220}, {0, 1, 2}},
        DragRow{"55 pixels exchange", 0, {{27, 0}, {28, 0}}, "", 115, 10, {115, 10, 220}, {1, 0, 2}},
        DragRow{"across two tiles", 0, Steps(8, 30), "", 250, 10, {220, 10, 115}, {1, 2, 0}},
        DragRow{"backward", 2, Steps(4, -30), "", 100, 10, {10, 220, 115}, {0, 2, 1}},
        DragRow{"held at the left margin", 0, Steps(3, -45), "", 10, 10, {10, 115, 220}, {0, 1, 2}},
        DragRow{"held inside at the bottom", 1, Steps(4, 0, 60), "", 115, 200 - 10 - 40, {10, 115, 220}, {0, 1, 2}},
        // Out of the container to the right and down, dropped there.
        DragRow{"dropped outside", 2, Steps(5, 80, 80), "", 400 - 10 - 100, 150, {10, 115, 220}, {0, 1, 2}},
        DragRow{"dropped outside after an exchange",
                1,
                {{30, 0}, {30, 0}, {0, 300}},
                "",
                175,
                150,
                {10, 220, 115},
                {0, 2, 1}},
        // The right button while the left is held ends the drag there.
        DragRow{"ended by the right button", 0, {{27, 0}, {28, 0}}, "right", 115, 10, {115, 10, 220}, {1, 0, 2}}),
    [](const auto& p) {
      std::string s = p.param.what;
      for (char& c : s)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return s;
    });

class EndedDrag : public DragContainerTest {
  std::string Script() override { return DragScript(160, 130, {{30, 0}, {30, 0}}, ""); }
};

TEST_F(EndedDrag, ADragEndedByTheApplicationSettlesAndKeysFollowTheNewOrder) {
  Build(3);
  RunUntil(100 + 40 * 2 + 10, 1000);  // exchanged, still held
  EXPECT_EQ(tiles[1]->GetX(), 10);
  // A page change: the application ends every press.
  m.Run([&] { App()->CancelPointerPress(); });
  m.Run([&] { gui::GetEventPump()->DispatchPending(); });
  EXPECT_EQ(tiles[0]->GetX(), 115);
  EXPECT_EQ(KeyOrder(), Tiles({1, 0, 2}));
  RunUntil(400, 1000);  // the scripted release finds nothing to end
  EXPECT_EQ(tiles[0]->GetX(), 115);
  // Keys: the tiles pass Right and Left up to the container.
  m.Run([&] { App()->SetFocus(tiles[1]); });
  Keys("R");
  EXPECT_EQ(gui::GetKeyRouter()->FocusedView(), tiles[0]);
  Keys("R");
  EXPECT_EQ(gui::GetKeyRouter()->FocusedView(), tiles[2]);
  Keys("L");
  EXPECT_EQ(gui::GetKeyRouter()->FocusedView(), tiles[0]);
  Keys("H");
  EXPECT_EQ(gui::GetKeyRouter()->FocusedView(), tiles[1]);
  Keys("E");
  EXPECT_EQ(gui::GetKeyRouter()->FocusedView(), tiles[2]);
}

class ElevenTiles : public DragContainerTest {
  // The first tile (10, 10) dragged 55 over the second.
  std::string Script() override { return DragScript(160, 130, {{27, 0}, {28, 0}}, ""); }
};

TEST_F(ElevenTiles, TheEleventhIsRefusedAndHiddenTilesAreLeftOut) {
  Build(11);
  EXPECT_EQ(box->layout->Count(), gui::kMaxDragItems);
  auto* eleventh = tiles[10]->GetOwner()->AsWidget();
  EXPECT_FALSE(eleventh->dragMode);
  EXPECT_FALSE(box->layout->Tracks(tiles[10]));
  m.Run([&] { tiles[5]->SetVisible(false); });
  RunUntil(400, 1000);
  EXPECT_EQ(tiles[0]->GetX(), 115);
  EXPECT_EQ(tiles[1]->GetX(), 10);
  // The order: the nine visible tracked tiles by x, child order on a tie.
  std::vector<CView*> order(box->layout->order, box->layout->order + gui::kMaxDragItems);
  EXPECT_EQ(order[0], tiles[1]);
  EXPECT_EQ(order[9], nullptr);
  EXPECT_EQ(std::count(order.begin(), order.end(), tiles[5]), 0);
  EXPECT_EQ(std::count(order.begin(), order.end(), tiles[10]), 0);
  // Removing tiles lowers the count; a removed tile is forgotten.
  m.Run([&] {
    box->GetContentView()->RemoveChild(tiles[0]);
    box->GetContentView()->RemoveChild(tiles[3]);
  });
  EXPECT_EQ(box->layout->Count(), 8u);
  EXPECT_EQ(box->layout->dragged, nullptr);
  for (CView* o : box->layout->order) EXPECT_NE(o, tiles[0]);
}

}  // namespace
