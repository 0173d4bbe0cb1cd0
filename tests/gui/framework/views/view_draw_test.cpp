// Drawing: effective alpha, culling and redrawing, keep content, cached
// subtrees inside cached subtrees, clipping, rotation and colour
// matrices; what a hidden, removed or destroyed view leaves on the screen
// (nothing: PNG frames before and after); blur behind making every frame
// whole; and an invalidation made during an update pass that the next
// pass renders. Setting what a view (or a text) has already redraws
// nothing; each real change redraws.
#include <fstream>

#include "gfx/canvas/canvas.h"
#include "gui/framework/surface/surface.h"
#include "gui/framework/text/text_object.h"
#include "support/gui_screen.h"
#include "support/png_pictures.h"

namespace {

using gui::CView;
using guitest::Box;
using guitest::GuiTest;

class DrawTest : public GuiTest {
 protected:
  void SetUp() override {
    Start();
    Screen();
    gui::GetWindowManager()->PointerView()->SetVisible(false);  // not in the pictures
    Draw();
    Updates();
  }
};

// An element that paints a rectangle of its own, and may run something
// while it draws.
class Painter : public gui::CElement {
 public:
  Painter(CView* parent, int x, int y, int w, int h) {
    auto* v = new CView(parent);
    v->SetOwner(this);
    v->SetX(x), v->SetY(y), v->SetWidth(w), v->SetHeight(h);
    v->SetHasContent(true);
    Release();
  }
  void Draw(gfx::Canvas* canvas) override {
    gfx::Paint p;
    p.SetColor(colour);
    canvas->DrawRect(rect, p);
    if (during) during();
  }
  uint32_t colour = 0xFFFF0000;
  gfx::Rect rect = {0, 0, 10, 10};
  std::function<void()> during;
};

TEST_F(DrawTest, AlphaMultipliesDownTheTree) {
  CView* parent = Box(Content(), 0, 0, 200, 200, 0);
  parent->SetAlpha(128);
  CView* child = Box(parent, 10, 10, 50, 50, 0xFFFF0000);
  child->SetAlpha(128);
  EXPECT_EQ(child->GetEffectiveAlpha(), 64u);
  Draw();
  EXPECT_EQ(Pixel(20, 20), 0x400000u);
  EXPECT_EQ(Pixel(100, 100), 0u);
}

TEST_F(DrawTest, AViewOffTheScreenLosesItsSurfaceAndComesBackWhole) {
  CView* v = Box(Content(), 100, 100, 50, 50, 0xFF00FF00);
  Draw();
  ASSERT_NE(v->GetSurface(), nullptr);
  v->SetX(-20);  // partly off: still drawn
  Draw();
  EXPECT_EQ(Pixel(10, 120), 0x00FF00u);
  EXPECT_EQ(Pixel(40, 120), 0u);
  v->SetX(-60);  // wholly off: the next update pass culls it
  Content()->Invalidate();
  Draw();
  EXPECT_EQ(v->GetSurface(), nullptr);
  EXPECT_TRUE(v->IsInvalidated());
  EXPECT_EQ(Pixel(10, 120), 0u);
  v->SetX(300);
  Draw();
  EXPECT_NE(v->GetSurface(), nullptr);
  EXPECT_EQ(Pixel(320, 120), 0x00FF00u);
}

TEST_F(DrawTest, KeepContentKeepsWhatWasDrawnBefore) {
  auto* p = new Painter(Content(), 0, 0, 100, 100);
  p->GetView()->SetKeepContent(true);
  Draw();
  p->colour = 0xFF0000FF;
  p->rect = {20, 0, 30, 10};
  p->GetView()->Invalidate();
  Draw();
  EXPECT_EQ(Pixel(5, 5), 0xFF0000u);
  EXPECT_EQ(Pixel(25, 5), 0x0000FFu);
  p->GetView()->SetKeepContent(false);
  p->GetView()->Invalidate();
  Draw();
  EXPECT_EQ(Pixel(5, 5), 0u);
}

TEST_F(DrawTest, CachedSubtreesInsideCachedSubtreesDrawInPlace) {
  CView* outer = Box(Content(), 100, 100, 300, 300, 0xFF202020);
  outer->SetCacheSubtree(true);
  CView* inner = Box(outer, 50, 60, 100, 100, 0xFF404040);
  inner->SetCacheSubtree(true);
  Box(inner, 10, 10, 20, 20, 0xFFFFFF00);
  Draw();
  EXPECT_TRUE(outer->IsSubtreeCacheValid());
  EXPECT_EQ(Pixel(165, 175), 0xFFFF00u);
  EXPECT_EQ(Pixel(155, 165), 0x404040u);
  EXPECT_EQ(Pixel(120, 120), 0x202020u);
  // A change below invalidates the caches up the tree.
  CView* dot = inner->GetFirstChild();
  dot->SetBackgroundColor(0xFF00FFFF);
  Draw();
  EXPECT_EQ(Pixel(165, 175), 0x00FFFFu);
}

TEST_F(DrawTest, ClippingRotationAndColourMatrix) {
  CView* parent = Box(Content(), 100, 100, 100, 100, 0);
  CView* child = Box(parent, 80, 0, 60, 20, 0xFF00FF00);
  Draw();
  EXPECT_EQ(Pixel(190, 110), 0x00FF00u);
  EXPECT_EQ(Pixel(230, 110), 0x00FF00u);  // outside its parent
  parent->SetClipToBounds(true);
  Draw();
  EXPECT_EQ(Pixel(190, 110), 0x00FF00u);
  EXPECT_EQ(Pixel(230, 110), 0u);
  (void)child;

  // A bar turned 90 degrees about its centre stands upright.
  CView* bar = Box(Content(), 400, 400, 100, 10, 0xFFFFFFFF);
  bar->SetPivotX(50), bar->SetPivotY(5);
  bar->SetRotation(90);
  Draw();
  EXPECT_EQ(Pixel(450, 365), 0xFFFFFFu);
  EXPECT_EQ(Pixel(410, 405), 0u);

  // Red and blue swapped.
  CView* tinted = Box(Content(), 600, 100, 20, 20, 0xFFFF0000);
  const float swap[20] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  tinted->SetColorMatrix(swap);
  tinted->SetUseColorMatrix(true);
  tinted->Invalidate();
  Draw();
  EXPECT_EQ(Pixel(610, 110), 0x0000FFu);
}

// A picture view of 20 x 20: opaque red on the left, half-covering green
// on the right (premultiplied).
CView* Picture(CView* parent, int x, int y) {
  CView* v = Box(parent, x, y, 20, 20, 0);
  std::vector<uint32_t> pixels(20 * 20);
  for (int i = 0; i < 20 * 20; ++i) pixels[i] = (i % 20) < 10 ? 0xFFFF0000u : 0x80008000u;
  static const uint8_t kKey[16] = {'d', 'r', 'a', 'w', '-', 't', 'e', 's', 't'};
  v->SetImagePixels(pixels.data(), pixels.size() * 4, kKey);
  v->SetShowImage(true);
  return v;
}

// Containers that draw nothing and pictures shown at their size give their
// surfaces back after rendering them. What they compose stays what a
// surface gives (a twin beside each whose pixels were lent out, so that it
// keeps its surface), whatever the alpha, matrix, turn or cache.
TEST_F(DrawTest, ViewsThatDrawNothingOrOnlyTheirPictureHoldNoSurface) {
  CView* backdrop = Box(Content(), 0, 0, 1024, 768, 0xFF203040);
  auto* painter = new Painter(Content(), 700, 600, 50, 50);
  CView* holder[2];
  CView* picture[2];
  CView* empty[2];
  for (int i = 0; i < 2; ++i) {
    holder[i] = new CView(Content());
    holder[i]->SetX(100 + 200 * i), holder[i]->SetY(100);
    holder[i]->SetWidth(100), holder[i]->SetHeight(100);
    holder[i]->SetHasContent(true);
    picture[i] = Picture(holder[i], 40, 40);
    empty[i] = new CView(holder[i]);
    empty[i]->SetWidth(30), empty[i]->SetHeight(30);
    empty[i]->SetHasContent(true);
    if (i == 1)
      for (CView* v : {holder[i], picture[i], empty[i]}) v->GetPixels();
  }
  Draw();
  for (CView* v : {holder[0], picture[0], empty[0]}) EXPECT_EQ(v->GetSurface(), nullptr);
  for (CView* v : {holder[1], picture[1], empty[1], backdrop, painter->GetView()}) EXPECT_NE(v->GetSurface(), nullptr);
  EXPECT_EQ(Pixel(145, 145), 0xFF0000u);
  EXPECT_EQ(Pixel(110, 110), 0x203040u);  // under the empty views

  auto same = [&](const char* what) {
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x)
        ASSERT_EQ(Pixel(100 + x, 100 + y), Pixel(300 + x, 100 + y)) << what << " at " << x << "," << y;
  };
  same("plain");
  const float swap[20] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  // Blue everywhere, transparent pixels too.
  const float flood[20] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255};
  struct Case {
    const char* what;
    uint8_t alpha;
    const float* matrix;
    int rotation;
    bool cached;
  } cases[] = {{"faded", 128, nullptr, 0, false},
               {"tinted", 255, swap, 0, false},
               {"faded and tinted", 77, swap, 0, false},
               {"turned", 255, nullptr, 90, false},
               {"turned and faded", 200, nullptr, 180, false},
               {"cached", 255, nullptr, 0, true},
               {"cached and faded", 128, swap, 0, true},
               {"flooded", 255, flood, 0, false}};
  for (const Case& k : cases) {
    for (int i = 0; i < 2; ++i) {
      holder[i]->SetCacheSubtree(k.cached);
      for (CView* v : {picture[i], empty[i]}) {
        v->SetAlpha(k.alpha);
        if (k.matrix) v->SetColorMatrix(k.matrix);
        v->SetUseColorMatrix(k.matrix != nullptr);
        v->SetPivotX(10), v->SetPivotY(10);
        v->SetRotation(k.rotation);
      }
    }
    Draw();
    same(k.what);
  }
  EXPECT_EQ(Pixel(110, 110), 0x0000FFu);  // the flood reached the empty view

  // A picture no longer at its size is drawn scaled into a surface.
  for (CView* v : {picture[0], picture[1]}) {
    v->SetUseColorMatrix(false), v->SetRotation(0), v->SetAlpha(255);
    v->SetWidth(40);
  }
  holder[0]->SetCacheSubtree(false), holder[1]->SetCacheSubtree(false);
  Draw();
  EXPECT_NE(picture[0]->GetSurface(), nullptr);
  same("scaled");
}

// Raw RGB of a written frame's pixel, read back from the PNG.
uint32_t PngPixel(const std::string& path, int x, int y) {
  fwtest::RgbPicture frame = fwtest::ReadPngPicture(path);
  return frame.pixels.empty() ? 0xFFFFFFFF : frame.At(x, y);
}

TEST_F(DrawTest, HiddenRemovedAndDestroyedViewsLeaveNothingOnTheScreen) {
  CView* background = Box(Content(), 0, 0, 1024, 768, 0xFF102040);
  CView* hidden = Box(Content(), 100, 100, 200, 100, 0xFFFF8000);
  CView* removed = Box(Content(), 400, 100, 200, 100, 0xFF00C000);
  auto* destroyed = new Painter(Content(), 700, 100, 200, 100);
  destroyed->rect = {0, 0, 200, 100};
  // Nothing below this one: its pixels must go all the same.
  CView* alone = Box(Content(), 100, 400, 200, 100, 0xFFFFFFFF);
  background->SetHeight(380);
  Draw();
  std::string before = Frame("views-shown");
  EXPECT_EQ(PngPixel(before, 150, 150), 0xFF8000u);
  EXPECT_EQ(PngPixel(before, 450, 150), 0x00C000u);
  EXPECT_EQ(PngPixel(before, 750, 150), 0xFF0000u);
  EXPECT_EQ(PngPixel(before, 150, 450), 0xFFFFFFu);
  hidden->SetVisible(false);
  removed->AddRef();  // removed, not destroyed
  Content()->RemoveChild(removed);
  Content()->RemoveChild(destroyed->GetView());  // the last reference: it dies
  alone->SetVisible(false);
  Draw();
  std::string after = Frame("views-gone");
  for (int x : {150, 450, 750}) EXPECT_EQ(PngPixel(after, x, 150), 0x102040u) << x;
  EXPECT_EQ(PngPixel(after, 150, 450), 0u);
  removed->Release();
}

TEST_F(DrawTest, WhileAViewBlursBehindItEveryFrameIsTheWholeScreen) {
  Box(Content(), 0, 0, 1024, 768, 0xFF306090);
  CView* square = Box(Content(), 10, 10, 40, 40, 0xFFFFFFFF);
  CView* popup = Box(Content(), 300, 200, 400, 300, 0x80000000);
  popup->SetBlurBehind(true);
  Draw();
  Updates();
  square->SetBackgroundColor(0xFFFF0000);  // a small change far from the popup
  Draw();
  auto updates = Updates();
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].second, 1024LL * 768);
  // The blur sees this frame's image: the same picture every frame.
  uint32_t first = Pixel(500, 350);
  for (int i = 0; i < 3; ++i) {
    square->Invalidate();
    Draw();
    EXPECT_EQ(Pixel(500, 350), first) << i;
  }
  popup->SetVisible(false);
  Draw();
  Updates();
  square->SetBackgroundColor(0xFF00FF00);
  Draw();
  updates = Updates();
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].second, 40LL * 40);
}

TEST_F(DrawTest, AnInvalidationDuringTheUpdatePassIsRenderedByTheNextOne) {
  auto* early = new Painter(Content(), 0, 0, 50, 50);
  auto* late = new Painter(Content(), 100, 0, 50, 50);
  Draw();
  // While the later view draws, the earlier one (walked already) changes.
  late->during = [&] {
    early->colour = 0xFF00FF00;
    early->GetView()->Invalidate();
    late->during = nullptr;
  };
  late->GetView()->Invalidate();
  Draw();
  EXPECT_EQ(Pixel(5, 5), 0xFF0000u);
  EXPECT_TRUE(App()->updateRequested);
  Draw();
  EXPECT_EQ(Pixel(5, 5), 0x00FF00u);
}

}  // namespace

namespace {

// A refresh that sets a view's place, size, visibility or text to what it
// has already (a live value read again, a layout pass over unmoved rows)
// draws nothing; the same setter with a new value draws again.
TEST_F(DrawTest, SettingWhatAViewHasDrawsNothingAndAChangeDraws) {
  CView* row = Box(Content(), 100, 100, 300, 40, 0xFF203040);
  auto* text = new gui::CTextObject(row);
  text->Release();  // the row keeps it
  CView* tv = text->GetView();
  tv->SetWidth(200), tv->SetHeight(30);
  text->SetText(u"12.058 V");
  Draw();
  Updates();
  struct Step {
    const char* what;
    std::function<void()> same, change;
  };
  const Step steps[] = {
      {"x", [&] { row->SetX(100); }, [&] { row->SetX(110); }},
      {"y", [&] { row->SetY(100); }, [&] { row->SetY(90); }},
      {"width", [&] { row->SetWidth(300); }, [&] { row->SetWidth(320); }},
      {"height", [&] { row->SetHeight(40); }, [&] { row->SetHeight(44); }},
      {"visible", [&] { row->SetVisible(true); }, [&] { row->SetVisible(false), row->SetVisible(true); }},
      {"text", [&] { text->SetText(u"12.058 V"); }, [&] { text->SetText(u"12.094 V"); }},
      // The same text after a field that shapes it changed is drawn anew.
      {"text after its size", [&] { text->SetText(u"12.094 V"); },
       [&] {
         text->fontSize = 24;
         text->SetText(u"12.094 V");
       }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.same();
    Draw();
    EXPECT_TRUE(Updates().empty());
    s.change();
    Draw();
    EXPECT_EQ(Updates().size(), 1u);
  }
}

}  // namespace
