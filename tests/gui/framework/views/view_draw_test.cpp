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

// Raw RGB of a written frame's pixel, read back from the PNG.
uint32_t PngPixel(const std::string& path, int x, int y) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return 0xFFFFFFFF;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return 0xFFFFFFFF;
  const uint8_t* p = &rgb[(size_t(y) * image.width + x) * 3];
  return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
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
