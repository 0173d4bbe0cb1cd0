#include "gui/framework/containers/row_layout.h"

#include "base/pool.h"
#include "gui/framework/views/view.h"

namespace gui {

namespace {

struct Box {
  float left, top, right, bottom;
};

Box BoxOf(const CView* v) {
  float x = float(v->GetX()), y = float(v->GetY());
  return {x, y, x + float(v->GetWidth()), y + float(v->GetHeight())};
}

// The first obstacle overlapping the rectangle (touching edges do not).
const CView* FirstHit(CView* const* work, uint32_t n, int32_t x, int32_t y, int32_t w, int32_t h) {
  Box c = {float(x), float(y), float(x) + float(w), float(y) + float(h)};
  for (uint32_t i = 0; i < n; ++i) {
    Box b = BoxOf(work[i]);
    if (c.left < b.right && b.left < c.right && c.top < b.bottom && b.top < c.bottom) return work[i];
  }
  return nullptr;
}

}  // namespace

void CRowLayout::Arrange(CView* view) {
  if (!view || arranging_) return;
  uint32_t n = 0;
  for (CView* c = view->GetFirstChild(); c; c = c->GetNextSibling()) ++n;
  // Every child can be an obstacle: the work list holds them all.
  CView** work = static_cast<CView**>(fw::PoolAlloc((n ? n : 1) * sizeof(CView*)));
  if (!work) return;  // positions stay as they are
  arranging_ = true;
  const bool rtl = mode == kRowLayoutRightToLeft;
  auto first = [&] { return rtl ? view->GetLastChild() : view->GetFirstChild(); };
  auto next = [&](CView* c) { return rtl ? c->GetPrevSibling() : c->GetNextSibling(); };
  uint32_t k = 0;
  for (CView* c = first(); c; c = next(c))
    if (c->IsLayoutExcluded()) work[k++] = c;
  const int32_t vw = view->GetWidth(), vh = view->GetHeight();
  for (CView* c = first(); c; c = next(c)) {
    if (c->IsLayoutExcluded()) continue;
    const int32_t w = c->GetWidth(), h = c->GetHeight();
    int32_t x = rtl ? vw - w - 10 : marginX;
    int32_t y = rtl ? vh - h : marginY;
    for (const CView* hit = FirstHit(work, k, x, y, w, h); hit; hit = FirstHit(work, k, x, y, w, h)) {
      Box b = BoxOf(hit);
      int32_t nx, ny = y;
      if (rtl) {
        nx = int32_t(b.left - float(w) - 15.0f);
        // No room left in this row: the row above, from the right again.
        if (nx < 0) {
          nx = vw - w - 10;
          ny = int32_t(b.top - float(h) - float(spacingY));
        }
      } else {
        nx = int32_t(b.right + float(spacingX));
        if (nx + w > vw) {
          nx = marginX;
          ny = int32_t(b.bottom + float(spacingY));
        }
      }
      // Spacings that lead back (negative ones) would search for ever: the
      // child stays where the search stands once it stops advancing.
      bool advances = rtl ? (ny < y || (ny == y && nx < x)) : (ny > y || (ny == y && nx > x));
      if (!advances) break;
      x = nx;
      y = ny;
    }
    c->SetX(x);
    c->SetY(y);
    work[k++] = c;
  }
  fw::PoolFree(work);

  // The content height: the children up to the first hidden one.
  int32_t top = 0, bottom = 0;
  bool any = false;
  for (CView* c = view->GetFirstChild(); c && c->IsVisible(); c = c->GetNextSibling()) {
    int32_t t = c->GetY(), b = c->GetY() + c->GetHeight();
    if (!any || t < top) top = t;
    if (!any || b > bottom) bottom = b;
    any = true;
  }
  contentHeight = (!any || bottom - top == 0) ? 0 : bottom - top + 2 * marginY;
  arranging_ = false;
}

void CRowLayout::ChildAdded(CView* view, CView* child) {
  children.Add(child);
  Arrange(view);
}

void CRowLayout::ChildRemoved(CView* view, CView* child) {
  children.Remove(child);
  Arrange(view);
}

void CRowLayout::Refresh(CView* view) {
  if (!view) return;
  children.ApplyTo(view);
  Arrange(view);
}

}  // namespace gui
