#include "gui/framework/views/window_manager.h"

#include "base/pool.h"
#include "gfx/core/matrix.h"
#include "gui/framework/surface/surface.h"
#include "gui/framework/views/screen_surface.h"
#include "gui/framework/views/view.h"

namespace gui {

namespace {

CWindowManager* gWindowManager;

constexpr uint32_t kClearColour = 0xFF000000;

bool Overlap(const gfx::Rect& a, const gfx::Rect& b) {
  return !a.IsEmpty() && !b.IsEmpty() && a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Whether a visible view of the tree blurs what lies behind it.
bool AnyBlurBehind(const CView* v) {
  if (!v->IsVisible()) return false;
  if (v->GetBlurBehind()) return true;
  for (const CView* c = v->GetFirstChild(); c; c = c->GetNextSibling())
    if (AnyBlurBehind(c)) return true;
  return false;
}

// Whether a visible view of the tree covers the rectangle with an opaque
// surface copied as it is (no alpha, matrix, rotation or scale): the
// frame then need not be cleared there.
bool CoveredByOpaque(const CView* v, const gfx::Rect& r) {
  if (!v->IsVisible()) return false;
  const gfx::Rect b = v->GetBounds();
  const CSurface* s = v->GetSurface();
  if (s && s->HasPixels() && s->Bitmap().IsOpaque() && v->GetRotation() == 0 && !v->GetUseColorMatrix() &&
      !v->GetCacheSubtree() && v->GetEffectiveAlpha() == 255 && b.left <= r.left && b.top <= r.top &&
      r.right <= b.right && r.bottom <= b.bottom)
    return true;
  // Below a cache, a turn or a clip that leaves part of the rectangle out,
  // what is drawn is not a plain copy.
  const bool inside = b.left <= r.left && b.top <= r.top && r.right <= b.right && r.bottom <= b.bottom;
  if (v->GetCacheSubtree() || v->GetRotation() != 0 || (v->GetClipToBounds() && !inside)) return false;
  for (const CView* c = v->GetFirstChild(); c; c = c->GetNextSibling())
    if (CoveredByOpaque(c, r)) return true;
  return false;
}

// The pixels a blit of the rectangle covers (its whole-pixel truncation),
// within the bitmap.
void Clear(const gfx::Bitmap& b, const gfx::Rect& r) {
  int32_t x0 = static_cast<int32_t>(r.left), y0 = static_cast<int32_t>(r.top);
  int32_t x1 = x0 + static_cast<int32_t>(r.right - r.left), y1 = y0 + static_cast<int32_t>(r.bottom - r.top);
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 > b.Width()) x1 = b.Width();
  if (y1 > b.Height()) y1 = b.Height();
  for (int32_t y = y0; y < y1; ++y) {
    uint32_t* row = b.Row(y);
    for (int32_t x = x0; x < x1; ++x) row[x] = kClearColour;
  }
}

}  // namespace

CWindowManager* GetWindowManager() {
  if (!gWindowManager) gWindowManager = new (fw::kPool) CWindowManager();
  return gWindowManager;
}

CWindowManager* WindowManagerIfMade() { return gWindowManager; }

bool CWindowManager::SetRoot(CView* root) {
  root_ = nullptr;
  canvas_.SetBitmapDevice(gfx::Bitmap());
  backBuffer_.Reset();
  dirtyCount_ = 0;
  drawPending_ = 0;
  screen_ = {};
  if (!root) return true;
  if (!backBuffer_.SetConfig(gfx::Bitmap::Config::kARGB8888, root->GetWidth(), root->GetHeight()) ||
      !backBuffer_.AllocPixels()) {
    backBuffer_.Reset();
    return false;
  }
  root_ = root;
  screen_ = root->GetBounds();
  canvas_.SetBitmapDevice(backBuffer_);
  return true;
}

void CWindowManager::RegisterHandlers() {
  if (handlersRegistered_) return;
  CApplication* app = GetApplication();
  if (!app) return;
  handlersRegistered_ = true;
  updateHandler_ = app->AddEventHandler(this, kAppEventUpdate, 0);
  drawHandler_ = app->AddEventHandler(this, kAppEventDraw, 1);
}

void CWindowManager::ForgetView(CView* view) {
  if (root_ == view) SetRoot(nullptr);
  if (pointerView_ == view) pointerView_ = nullptr;
  if (tooltipView_ == view) tooltipView_ = nullptr;
  if (defaultKeyView_ == view) defaultKeyView_ = nullptr;
}

void CWindowManager::Invalidate(CView* view) {
  if (!view) return;
  view->OnInvalidated();
  if (updatePending_) return;
  if (CApplication* app = GetApplication()) app->updateRequested = 1;
  updatePending_ = 1;
}

bool CWindowManager::InRootTree(const CView* view) const {
  while (view->GetParent()) view = view->GetParent();
  return view == root_;
}

void CWindowManager::RequestDraw() {
  if (drawPending_) return;
  if (CApplication* app = GetApplication()) app->drawRequested = 1;
  drawPending_ = 1;
}

void CWindowManager::AddDirtyRect(CView* view) {
  if (!root_ || !view || !InRootTree(view)) return;
  gfx::Rect r = view->GetBounds();
  if (view->HasOverhang()) {
    const float o = static_cast<float>(view->GetOverhang());
    r.Inset(-o, -o);
  }
  if (view->GetRotation()) {
    gfx::Matrix m = gfx::Matrix::Rotate(static_cast<float>(view->GetRotation()),
                                        static_cast<float>(view->GetAbsX() + view->GetPivotX()),
                                        static_cast<float>(view->GetAbsY() + view->GetPivotY()));
    gfx::Rect mapped = m.MapRect(r);
    gfx::Rect box = {static_cast<float>(static_cast<int32_t>(mapped.left) - 1),
                     static_cast<float>(static_cast<int32_t>(mapped.top) - 1),
                     static_cast<float>(static_cast<int32_t>(mapped.right) + 1),
                     static_cast<float>(static_cast<int32_t>(mapped.bottom) + 1)};
    r.Join(box);
  }
  // Nothing of the view shows outside the views that clip it (a long
  // list's rows beyond its viewport dirty nothing).
  for (CView* p = view->GetParent(); p; p = p->GetParent())
    if (p->GetClipToBounds() && !r.Intersect(p->GetBounds())) return;
  AddDirtyArea(r);
}

void CWindowManager::AddDirtyArea(const gfx::Rect& area) {
  if (!root_) return;
  gfx::Rect r = area;
  if (!r.Intersect(screen_)) return;
  int found = -1;
  for (int i = 0; i < dirtyCount_ && found < 0; ++i)
    if (Overlap(dirty_[i], r)) found = i;
  if (found >= 0) {
    gfx::Rect& grown = dirty_[found];
    grown.Join(r);
    grown.Intersect(screen_);
    // Later rectangles the grown one now meets are folded in and emptied
    // (they keep their place in the count); earlier ones are not checked
    // again.
    for (int j = found + 1; j < dirtyCount_; ++j) {
      if (!Overlap(grown, dirty_[j])) continue;
      grown.Join(dirty_[j]);
      dirty_[j] = {};
    }
  } else if (dirtyCount_ == kMaxDirtyRects) {
    dirty_[0] = screen_;
    dirtyCount_ = 1;
  } else {
    dirty_[dirtyCount_++] = r;
  }
  RequestDraw();
}

void CWindowManager::MoveCursorTo(int32_t x, int32_t y) {
  if (!pointerView_) return;
  pointerView_->SetX(x);
  pointerView_->SetY(y);
}

void CWindowManager::DrawPass() {
  if (root_ && dirtyCount_ > 0) {
    // A frame under a blurring view starts from the whole screen: the
    // blur must see this frame's image beneath it, not the last one's.
    if (AnyBlurBehind(root_)) {
      dirty_[0] = screen_;
      dirtyCount_ = 1;
    }
    for (int i = 0; i < dirtyCount_; ++i)
      if (!dirty_[i].IsEmpty() && !CoveredByOpaque(root_, dirty_[i])) Clear(backBuffer_, dirty_[i]);
    root_->Draw(&canvas_, dirtyCount_, dirty_, &screen_, 0, 0);
    if (CScreenSurface* screen = GetScreenSurface())
      screen->BlitDirtyRects(dirtyCount_, dirty_, backBuffer_.Pixels(), static_cast<uint32_t>(backBuffer_.Width()),
                             static_cast<uint32_t>(backBuffer_.Height()));
  }
  dirtyCount_ = 0;
  drawPending_ = 0;
}

void CWindowManager::OnAppEvent(uint32_t type, uint32_t) {
  if (type == kAppEventUpdate) {
    // Cleared first: what is invalidated during the walk asks for the
    // next pass instead of being lost.
    updatePending_ = 0;
    if (root_) root_->Update();
  } else if (type == kAppEventDraw) {
    DrawPass();
  }
}

}  // namespace gui
