/*
 * Places visible children in wrapped rows and lets a pressed one trade slots with its siblings. A
 * child is laid out first and tracked afterwards; from then on shared listeners report moves and
 * raises, and the reaction is worked out for the dragged item alone. A raise records the home
 * slot, moves are clamped and may exchange, and Settle snaps the item into the slot it owns. A
 * layout pass sets recordPending, which holds Settle back until a home is recorded again.
 */
#include "gui/framework/containers/drag_layout.h"

#include "gui/framework/views/element.h"
#include "gui/framework/views/view.h"
#include "gui/framework/widgets/widget.h"

namespace gui {

namespace {

CWidget* WidgetOf(const CView* v) {
  CElement* owner = v ? v->GetOwner() : nullptr;
  return owner ? owner->AsWidget() : nullptr;
}

int32_t Pos(const CView* v, bool vertical) { return vertical ? v->GetY() : v->GetX(); }
int32_t Extent(const CView* v, bool vertical) { return vertical ? v->GetHeight() : v->GetWidth(); }
void SetPos(CView* v, bool vertical, int32_t p) {
  if (vertical)
    v->SetY(p);
  else
    v->SetX(p);
}

}  // namespace

void CDragLayoutListener::Invoke() {
  if (!layout_) return;
  switch (kind_) {
    case kMovedX: layout_->OnChildMovedX(); return;
    case kMovedY: layout_->OnChildMovedY(); return;
    case kRaised: layout_->OnChildRaised(); return;
  }
}

CDragLayout::CDragLayout() {
  listeners_[0] = new CDragLayoutListener(this, CDragLayoutListener::kMovedX);
  listeners_[1] = new CDragLayoutListener(this, CDragLayoutListener::kMovedY);
  listeners_[2] = new CDragLayoutListener(this, CDragLayoutListener::kRaised);
}

CDragLayout::~CDragLayout() {
  // The items may outlive the layout (a view that takes another layout):
  // the listeners they still hold do nothing from now on.
  for (CDragLayoutListener*& l : listeners_) {
    if (!l) continue;
    l->Forget();
    l->Release();
    l = nullptr;
  }
}

void CDragLayout::Arrange(CView* view) {
  if (!view) return;
  int32_t x = marginX, y = marginY, rowHeight = 0;
  for (CView* c = view->GetFirstChild(); c; c = c->GetNextSibling()) {
    if (!c->IsVisible()) continue;
    // The spacing after the child counts towards the width. With margin 10, spacing 5 and a view
    // 200 wide, children 60 wide start at 10 and 75; the third would start at 140, and 140 + 60 +
    // 5 = 205 wraps it, although it would end at exactly 200.
    if (view->GetWidth() < x + c->GetWidth() + spacingX) {
      x = marginX;
      y += rowHeight + spacingY;
      rowHeight = 0;
    }
    c->SetX(x);
    c->SetY(y);
    if (c->GetHeight() > rowHeight) rowHeight = c->GetHeight();
    x += c->GetWidth() + spacingX;
  }
  // The items have new slots: the next press takes its home from there.
  recordPending = 1;
}

int32_t CDragLayout::IndexOf(const CView* v) const {
  if (!v) return -1;
  for (uint32_t i = 0; i < count; ++i)
    if (items[i] == v) return int32_t(i);
  return -1;
}

bool CDragLayout::Track(CView* child, int32_t axisMode) {
  if (!child || count >= kMaxDragItems || Tracks(child)) return false;
  child->SetAcceptsPointer(true);
  child->SetLayoutExcluded(true);
  if (CWidget* w = WidgetOf(child)) {
    w->dragMode = true;
    w->dragTracker.axisMode = axisMode;
  }
  items[count++] = child;
  child->AddListener(listeners_[0], kViewEventX);
  child->AddListener(listeners_[1], kViewEventY);
  child->AddListener(listeners_[2], kViewEventBroughtToFront);
  return true;
}

void CDragLayout::ChildAdded(CView* view, CView* child) {
  if (!view || !child) return;
  parent = view;
  if (count >= kMaxDragItems || Tracks(child)) {
    // Refused: an ordinary child in the flow, outside the reorder.
    Arrange(view);
    return;
  }
  child->SetId(0);
  Arrange(view);
  Track(child, kAxisBoth);
  dragged = child;
  recordPending = 1;
}

void CDragLayout::ChildRemoved(CView* view, CView* child) {
  const int32_t i = IndexOf(child);
  if (i >= 0) {
    for (CDragLayoutListener* l : listeners_) child->RemoveListener(l);
    for (uint32_t k = uint32_t(i); k + 1 < count; ++k) items[k] = items[k + 1];
    items[--count] = nullptr;
    // A removed item leaves a null in order instead of closing the gap, so the other entries keep
    // their places.
    for (CView*& o : order)
      if (o == child) o = nullptr;
    child->SetAcceptsPointer(false);
    child->SetLayoutExcluded(false);
    if (CWidget* w = WidgetOf(child)) {
      w->dragMode = false;
      w->dragTracker.axisMode = kAxisBoth;
      // Pointer input stays for the widget's other gestures.
      child->SetAcceptsPointer(w->resizeMode || w->kineticMode);
    }
    if (dragged == child) {
      dragged = nullptr;
      exchanged = 0;
      recordPending = 1;
    }
  }
  if (view) Arrange(view);
}

bool CDragLayout::DragActive() const {
  if (!parent || !dragged || !dragged->IsVisible() || !Tracks(dragged)) return false;
  CWidget* w = WidgetOf(dragged);
  // Moves of an item nobody drags (a layout pass, the settling after a
  // release) are not clamped and exchange nothing.
  return w && w->IsDragPressed();
}

void CDragLayout::OnChildRaised() {
  if (!parent) return;
  CView* front = nullptr;
  for (CView* c = parent->GetLastChild(); c && !front; c = c->GetPrevSibling())
    if (c->IsVisible()) front = c;
  if (!front || !Tracks(front)) return;
  // A raise of the same item with no exchange since keeps the old home. Taking the position here
  // too would turn a point reached in mid-drag into the home, and a release would settle the item
  // there.
  if (front != dragged || recordPending) {
    dragged = front;
    homeX = front->GetX();
    homeY = front->GetY();
    recordPending = 0;
    exchanged = 0;
  } else if (exchanged) {
    exchanged = 0;
    homeX = front->GetX();
    homeY = front->GetY();
  }
}

bool CDragLayout::ClampAlong(bool vertical, int32_t margin) {
  CView* d = dragged;
  const int32_t p = Pos(d, vertical), size = Extent(d, vertical), extent = Extent(parent, vertical);
  // In the parent's own coordinates: a scrolled parent moves its items
  // with it, so its own position plays no part.
  if (p < margin) {
    SetPos(d, vertical, margin);
    return true;
  }
  if (extent - margin < p + size) {
    SetPos(d, vertical, extent - margin - size);
    return true;
  }
  return false;
}

// Both targets are read before q moves, because q is about to take the home slot. The home itself
// stays; Settle or the next raise moves it on.
void CDragLayout::Exchange(CView* q) {
  CView* d = dragged;
  targetX = q->GetX();
  targetY = q->GetY();
  d->SetX(targetX);
  d->SetY(targetY);
  q->SetX(homeX);
  q->SetY(homeY);
  exchanged = 1;
}

// Looks for a partner once the item has moved at least half its size. With home 200 and width 100,
// x from 151 to 249 does nothing. Going forward, a neighbour at 310 with width 100 has its middle
// at 360, so the exchange comes when the trailing edge gets there, at x 260. If several siblings
// qualify, the first in child order is taken, not the nearest.
void CDragLayout::ExchangeAlong(bool vertical) {
  CView* d = dragged;
  const int32_t p = Pos(d, vertical), half = Extent(d, vertical) / 2;
  const int32_t home = vertical ? homeY : homeX;
  if (p < home + half) {
    if (home < half + p) return;
    const int32_t a = p;  // the dragged item's leading edge
    // The raised item comes after its visible siblings in child order, so stopping at it still
    // covers them all.
    for (CView* q = parent->GetFirstChild(); q && q != d; q = q->GetNextSibling()) {
      if (!q->IsVisible() || !Tracks(q)) continue;
      if (Pos(q, vertical) < home && Extent(q, vertical) / 2 + Pos(q, vertical) >= a) {
        Exchange(q);
        return;
      }
    }
    return;
  }
  const int32_t a = p + Extent(d, vertical);  // its trailing edge
  for (CView* q = parent->GetFirstChild(); q && q != d; q = q->GetNextSibling()) {
    if (!q->IsVisible() || !Tracks(q)) continue;
    if (home < Pos(q, vertical) && a >= Extent(q, vertical) / 2 + Pos(q, vertical)) {
      Exchange(q);
      return;
    }
  }
}

void CDragLayout::OnChildMovedX() {
  if (!DragActive()) return;
  if (ClampAlong(false, marginX)) return;
  ExchangeAlong(false);
}

// Vertical movement is clamped but starts no exchange. The x test ignores rows, and Exchange
// copies both coordinates, so a partner may come from another row.
void CDragLayout::OnChildMovedY() {
  if (!DragActive()) return;
  ClampAlong(true, marginY);
}

void CDragLayout::Settle() {
  CView* d = dragged;
  if (!d || !Tracks(d) || recordPending) return;
  if (exchanged) {
    d->SetX(targetX);
    d->SetY(targetY);
  } else {
    d->SetX(homeX);
    d->SetY(homeY);
  }
  // The slot just taken becomes the home, so a later press of the same item measures from here.
  homeX = d->GetX();
  homeY = d->GetY();
  exchanged = 0;
}

// Picks the smallest remaining position on each pass. Children in the order A at 200, B at 0, C at
// 0 come out as B, C, A.
uint32_t CDragLayout::ComputeOrder(CView** out, bool vertical, bool withHidden) const {
  if (!out || !parent) return 0;
  bool chosen[kMaxDragItems] = {};
  uint32_t n = 0;
  for (uint32_t entry = 0; entry < count; ++entry) {
    int32_t best = -1;
    // Child order decides ties: the first child with the smallest position.
    for (CView* c = parent->GetFirstChild(); c; c = c->GetNextSibling()) {
      const int32_t i = IndexOf(c);
      if (i < 0 || chosen[i] || (!withHidden && !c->IsVisible())) continue;
      if (best < 0 || Pos(c, vertical) < Pos(items[best], vertical)) best = i;
    }
    if (best < 0) break;
    chosen[best] = true;
    out[n++] = items[best];
  }
  // Unused places are nulled, so a caller can copy all ten without looking at n.
  for (uint32_t i = n; i < kMaxDragItems; ++i) out[i] = nullptr;
  return n;
}

}  // namespace gui
