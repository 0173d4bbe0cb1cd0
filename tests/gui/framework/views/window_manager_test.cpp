// The window manager's dirty rectangles (merging, the limit of 40,
// rotation, overhang, the screen's edges, views off the tree) and what
// reaches the Graphics Output protocol: exactly the dirty rectangles, as
// the event log's screen updates show.
#include "support/gui_screen.h"

namespace {

using gui::CView;
using guitest::Box;
using guitest::GuiTest;

class DirtyTest : public GuiTest {
 protected:
  void SetUp() override {
    Start();
    Screen();
    Draw();  // the first frame
    Updates();
    wm = gui::GetWindowManager();
  }
  std::vector<gfx::Rect> Dirty() {
    return std::vector<gfx::Rect>(wm->DirtyRects(), wm->DirtyRects() + wm->DirtyCount());
  }
  static gfx::Rect R(float l, float t, float r, float b) { return {l, t, r, b}; }
  gui::CWindowManager* wm = nullptr;
};

bool Same(const gfx::Rect& a, const gfx::Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

#define EXPECT_RECTS(actual, ...)                                                                                \
  do {                                                                                                           \
    std::vector<gfx::Rect> want = {__VA_ARGS__};                                                                 \
    auto got = (actual);                                                                                         \
    ASSERT_EQ(got.size(), want.size());                                                                          \
    for (size_t i = 0; i < want.size(); ++i)                                                                     \
      EXPECT_TRUE(Same(got[i], want[i])) << i << ": " << got[i].left << "," << got[i].top << " " << got[i].right \
                                         << "," << got[i].bottom;                                                \
  } while (0)

TEST_F(DirtyTest, OverlappingAreasMergeAndEmptiedEntriesKeepTheirPlace) {
  wm->AddDirtyArea(R(0, 0, 100, 100));
  wm->AddDirtyArea(R(50, 50, 150, 150));
  EXPECT_RECTS(Dirty(), R(0, 0, 150, 150));
  wm->AddDirtyArea(R(300, 0, 400, 100));
  // Overlapping both: the first grows over the new area and the second,
  // which is emptied; the count stays.
  wm->AddDirtyArea(R(140, 40, 310, 60));
  EXPECT_RECTS(Dirty(), R(0, 0, 400, 150), R(0, 0, 0, 0));
  // Areas that only touch do not merge.
  wm->AddDirtyArea(R(400, 0, 410, 10));
  EXPECT_EQ(wm->DirtyCount(), 3);
}

TEST_F(DirtyTest, TheFortyFirstDistinctAreaMakesTheWholeScreen) {
  for (int i = 0; i < 40; ++i) wm->AddDirtyArea(R(i * 20.f, 0, i * 20.f + 10, 10));
  EXPECT_EQ(wm->DirtyCount(), 40);
  wm->AddDirtyArea(R(0, 100, 10, 110));
  EXPECT_RECTS(Dirty(), R(0, 0, 1024, 768));
}

TEST_F(DirtyTest, ViewsDirtyTheirOverhangRotationAndOnlyTheScreen) {
  CView* v = Box(Content(), 100, 100, 100, 50, 0);
  Draw();
  v->SetOverhang(8);
  v->SetHasOverhang(true);
  Draw();
  v->AddDirtyArea();
  EXPECT_RECTS(Dirty(), R(92, 92, 208, 158));
  Draw();
  v->SetHasOverhang(false);
  Draw();
  v->SetRotation(45);
  Draw();
  v->AddDirtyArea();
  // The rotated bounds about (100, 100) (clockwise on the screen): x from
  // 64.6 to 170.7, y from 100 to 206.1; truncated, grown by 1, joined with
  // the bounds.
  EXPECT_RECTS(Dirty(), R(63, 99, 200, 207));
  Draw();
  v->SetRotation(0);
  v->SetX(-50);
  Draw();
  v->AddDirtyArea();
  EXPECT_RECTS(Dirty(), R(0, 100, 50, 150));
  Draw();
  v->SetX(2000);
  Draw();
  v->AddDirtyArea();
  EXPECT_EQ(wm->DirtyCount(), 0);
  // A view outside the screen's tree is not on the screen.
  CView* loose = Box(nullptr, 10, 10, 10, 10, 0xFFFFFFFF);
  EXPECT_EQ(wm->DirtyCount(), 0);
  loose->Release();
}

TEST_F(DirtyTest, OnlyTheDirtyRectanglesReachTheScreen) {
  CView* a = Box(Content(), 10, 10, 20, 20, 0xFFFF0000);
  CView* b = Box(Content(), 500, 300, 30, 10, 0xFF00FF00);
  Draw();
  auto updates = Updates();
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0], (std::pair<int, long long>{2, 20 * 20 + 30 * 10}));
  a->SetX(15);  // old and new area merge
  Draw();
  updates = Updates();
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0], (std::pair<int, long long>{1, 25 * 20}));
  Draw();  // nothing changed: nothing blitted
  EXPECT_TRUE(Updates().empty());
  (void)b;
}

}  // namespace
