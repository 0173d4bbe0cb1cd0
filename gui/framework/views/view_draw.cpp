// The two passes over the view tree: Update renders the content of
// invalidated views into their surfaces (background, picture, the owner's
// Draw); Draw composes surfaces into the back buffer inside the frame's
// dirty rectangles, with each view's effective alpha, colour matrix,
// rotation and clip. A view that caches its subtree is composed from one
// bitmap. Hidden and off-screen views give up their surfaces, and so do
// views whose surface would hold nothing or only their picture.
#include "base/memory.h"
#include "gfx/canvas/canvas.h"
#include "gfx/effects/color_matrix_filter.h"
#include "gui/framework/surface/box_blur.h"
#include "gui/framework/surface/surface.h"
#include "gui/framework/views/element.h"
#include "gui/framework/views/view.h"
#include "gui/framework/views/window_manager.h"

namespace gui {

void CView::AddDirtyArea() {
  if (CWindowManager* wm = WindowManagerIfMade()) wm->AddDirtyRect(this);
}

void CView::Invalidate() {
  invalidated_ = 1;
  if (CWindowManager* wm = GetWindowManager()) wm->Invalidate(this);
}

void CView::OnInvalidated() {
  FireEvent(kViewEventInvalidated);
  invalidated_ = 1;
}

void CView::ReleaseSurfaces() {
  // Content that stood without a surface is rendered again too, as a
  // surface would be.
  if (surface_ || sharedContent_) {
    invalidated_ = 1;
    fw::Delete(surface_);
    surface_ = nullptr;
    sharedContent_ = kSharedNone;
  }
  for (CView* c = firstChild_; c; c = c->next_) c->ReleaseSurfaces();
}

bool CView::IsCulled() {
  CWindowManager* wm = WindowManagerIfMade();
  CView* root = wm ? wm->Root() : nullptr;
  if (!root) return false;
  const int32_t rw = root->GetWidth(), rh = root->GetHeight();
  bool culled =
      !visible_ || (absX_ < 0 && absX_ + width_ < 0) || absX_ > rw || (absY_ < 0 && absY_ + height_ < 0) || absY_ > rh;
  // Wholly outside a view that clips it (a row scrolled out of its list's
  // viewport) it shows nothing either.
  for (CView* p = parent_; p && !culled; p = p->parent_) {
    if (!p->clipToBounds_) continue;
    gfx::Rect b = GetBounds();
    if (!b.Intersect(p->GetBounds())) culled = true;
  }
  if (culled) ReleaseSurfaces();
  return culled;
}

uint32_t* CView::GetPixels() {
  hasContent_ = true;
  pixelsLent_ = true;
  if (!surface_) {
    surface_ = new (fw::kPool) CSurface(width_, height_);
    // What the view showed without a surface is what the caller starts from.
    if (sharedContent_ && surface_ && surface_->HasPixels()) RenderContent();
    sharedContent_ = kSharedNone;
  }
  return surface_ ? surface_->Pixels() : nullptr;
}

void CView::RenderContent() {
  // An opaque background fills every pixel first: the surface is opaque
  // (copied, not blended, when composed) and needs no erasing.
  const bool opaqueBackground = (background_ >> 24) == 0xFF;
  surface_->SetOpaque(opaque_ || opaqueBackground);
  if (!keepContent_ && !opaqueBackground) fw::MemZero(surface_->Pixels(), surface_->Bitmap().ByteSize());
  surface_->Save(gfx::Canvas::kSaveMatrixClip);
  if (scale_ != 1.0f) surface_->Scale(scale_, scale_);
  if (background_) {
    gfx::Paint p;
    p.SetAntiAlias(true);
    p.SetColor(background_);
    surface_->DrawPaint(p);
  }
  if (showImage_ && image_)
    surface_->DrawBitmapRect(*image_, nullptr,
                             gfx::Rect::MakeWH(static_cast<float>(width_), static_cast<float>(height_)));
  if (owner_) owner_->Draw(surface_);
  surface_->Restore();
}

// Most views of a screen are containers that draw nothing of their own and
// pictures shown at their size: their surfaces would hold nothing or a copy
// of the picture. Once rendered, such a surface is compared with what
// stands for it and given back, so the pool holds the pixels once. A
// surface kept between passes (kept content, lent pixels) or copied as it
// is (opaque) stays.
bool CView::ShareContent() {
  if (keepContent_ || pixelsLent_ || opaque_) return false;
  const gfx::Bitmap& own = surface_->Bitmap();
  bool blank = !useColorMatrix_;  // a matrix may colour transparent pixels
  for (int32_t y = 0; blank && y < own.Height(); ++y) {
    const uint32_t* row = own.Row(y);
    for (int32_t x = 0; x < own.Width(); ++x)
      if (row[x]) {
        blank = false;
        break;
      }
  }
  uint8_t shared = blank ? kSharedBlank : kSharedNone;
  if (!blank && showImage_ && image_ && image_->IsDrawable() && image_->Width() == own.Width() &&
      image_->Height() == own.Height()) {
    shared = kSharedPicture;
    for (int32_t y = 0; y < own.Height(); ++y)
      if (fw::MemCompare(own.Row(y), image_->Row(y), own.RowBytes()) != 0) {
        shared = kSharedNone;
        break;
      }
  }
  if (shared == kSharedNone) return false;
  fw::Delete(surface_);
  surface_ = nullptr;
  sharedContent_ = shared;
  return true;
}

const gfx::Bitmap* CView::ContentBitmap() const {
  if (surface_ && surface_->HasPixels()) return &surface_->Bitmap();
  // A picture changed during this pass shows from the next update pass on
  // (the size check keeps a picture of another size out until then).
  if (sharedContent_ == kSharedPicture && image_ && image_->IsDrawable() && image_->Width() == width_ &&
      image_->Height() == height_)
    return image_;
  return nullptr;
}

void CView::Update() {
  if (IsCulled()) return;
  if (invalidated_ && hasContent_) {
    sharedContent_ = kSharedNone;
    if (!surface_) surface_ = new (fw::kPool) CSurface(width_, height_);
    if (surface_ && surface_->HasPixels()) {
      RenderContent();
      ShareContent();
    }
    AddDirtyArea();
    invalidated_ = 0;
    InvalidateSubtreeCachesFrom(this);
  }
  for (CView* c = firstChild_; c; c = c->next_) c->Update();
}

// Copies of `source` (a surface or the subtree cache, at the view's
// place) into each rectangle that meets the view's bounds.
void CView::DrawCopies(gfx::Canvas* canvas, const gfx::Bitmap& source, int n, const gfx::Rect* rects,
                       const gfx::Rect& bounds, int32_t dx, int32_t dy, bool withMatrix) {
  const uint32_t alpha = GetEffectiveAlpha();
  const bool matrix = withMatrix && useColorMatrix_;
  gfx::Paint paint;
  const gfx::Paint* use = nullptr;
  if (alpha != 255 || matrix) {
    paint.SetColor(alpha << 24);
    if (matrix) {
      gfx::Ref<gfx::ColorMatrixFilter> filter(gfx::ColorMatrixFilter::Create(colorMatrix_));
      paint.SetColorFilter(filter.Get());
    }
    use = &paint;
  }
  for (int i = 0; i < n; ++i) {
    gfx::Rect r = rects[i];
    if (!(r.right - r.left > 0) || !r.Intersect(bounds)) continue;
    gfx::IRect src =
        gfx::IRect::MakeXYWH(static_cast<int32_t>(r.left - absX_), static_cast<int32_t>(r.top - absY_),
                             static_cast<int32_t>(r.right - r.left), static_cast<int32_t>(r.bottom - r.top));
    r.Offset(static_cast<float>(-dx), static_cast<float>(-dy));
    canvas->DrawBitmapRect(source, &src, r, use);
  }
}

void CView::RenderSubtreeCache() {
  subtreeCache_.Reset();
  subtreeCacheValid_ = 0;
  if (!subtreeCache_.SetConfig(gfx::Bitmap::Config::kARGB8888, width_, height_) || !subtreeCache_.AllocPixels()) {
    subtreeCache_.Reset();
    return;
  }
  gfx::Canvas temporary(subtreeCache_);
  gfx::Rect c = GetBounds();
  if (const gfx::Bitmap* own = ContentBitmap()) temporary.DrawBitmap(*own, 0, 0);
  for (CView* child = firstChild_; child; child = child->next_) {
    gfx::Rect area = c;
    child->Draw(&temporary, 1, &area, &c, absX_, absY_);
  }
  subtreeCacheValid_ = 1;
}

void CView::Draw(gfx::Canvas* canvas, int n, gfx::Rect* rects, const gfx::Rect* clip, int32_t dx, int32_t dy) {
  if (!visible_) return;
  if (blurBehind_) {
    CWindowManager* wm = WindowManagerIfMade();
    if (wm && wm->Root() && wm->BackBuffer().IsDrawable()) {
      BoxBlur(wm->BackBuffer().Pixels(), kBoxBlurRadius, wm->BackBuffer().Width(), wm->BackBuffer().Height());
      if (n > 0) rects[0] = wm->Root()->GetBounds();
      n = 1;
    }
  }
  gfx::Rect b = GetBounds();
  if (!b.Intersect(*clip)) return;
  canvas->Save(gfx::Canvas::kSaveMatrixClip);
  if (clipToBounds_) {
    gfx::Rect local = b;
    local.Offset(static_cast<float>(-dx), static_cast<float>(-dy));
    canvas->ClipRect(local);
  }
  if (rotation_)
    canvas->Rotate(static_cast<float>(rotation_), static_cast<float>(absX_ + pivotX_ - dx),
                   static_cast<float>(absY_ + pivotY_ - dy));
  if (!cacheSubtree_) {
    if (const gfx::Bitmap* own = ContentBitmap()) DrawCopies(canvas, *own, n, rects, b, dx, dy, true);
    for (CView* c = firstChild_; c; c = c->next_) c->Draw(canvas, n, rects, clip, dx, dy);
  } else {
    if (!subtreeCacheValid_) RenderSubtreeCache();
    if (subtreeCache_.IsDrawable()) DrawCopies(canvas, subtreeCache_, n, rects, b, dx, dy, false);
  }
  canvas->Restore();
}

}  // namespace gui
