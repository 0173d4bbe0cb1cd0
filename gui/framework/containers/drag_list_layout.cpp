/*
 * Stacks the visible children along one axis, leaves their other coordinate alone and measures the
 * length they take up. The event fired at the end of a pass prompts the list to read that length
 * from contentWidth or contentHeight. During a drag, movement across the axis is undone and
 * movement along it may exchange items.
 */
#include "gui/framework/containers/drag_list_layout.h"

#include "gui/framework/gestures/pointer_gesture.h"
#include "gui/framework/views/view.h"

namespace gui {

void CDragListLayout::Arrange(CView* view) {
  if (!view) return;
  const bool vertical = Vertical();
  int32_t position = margin;
  for (CView* c = view->GetFirstChild(); c; c = c->GetNextSibling()) {
    if (!c->IsVisible()) continue;
    if (vertical) {
      c->SetY(position);
      position += c->GetHeight() + spacing;
    } else {
      c->SetX(position);
      position += c->GetWidth() + spacing;
    }
  }
  CView* first = view->GetFirstChild();
  CView* last = view->GetLastChild();
  const int32_t start = first && first->IsVisible() ? (vertical ? first->GetY() : first->GetX()) : 0;
  const int32_t end =
      last && last->IsVisible() ? (vertical ? last->GetY() + last->GetHeight() : last->GetX() + last->GetWidth()) : 0;
  // Three items of 50 with margin 10 and spacing 5 start at 10, 65 and 120 and end at 170, so the
  // extent is 170 - 10 + 20 = 180. An empty list gets 0, not two margins.
  const int32_t extent = end - start == 0 ? 0 : end - start + 2 * margin;
  if (vertical)
    contentHeight = extent;
  else
    contentWidth = extent;
  recordPending = 1;
  // The list sizes its content view to the new extent.
  view->FireEvent(kViewEventLayout);
}

void CDragListLayout::ChildAdded(CView* view, CView* child) {
  if (!view || !child) return;
  parent = view;
  Arrange(view);
  // Along the list's axis only; the held coordinate is checked as well.
  if (!Track(child, Vertical() ? kAxisY : kAxisX)) return;
  // Arrange has just placed the child, so its home can be taken here instead of waiting for a
  // raise.
  dragged = child;
  homeX = child->GetX();
  homeY = child->GetY();
  recordPending = 0;
  exchanged = 0;
}

void CDragListLayout::OnMovedAlong(bool vertical) {
  if (!DragActive()) return;
  CView* d = dragged;
  if (vertical != Vertical()) {
    // Across the axis: back to the home.
    const int32_t home = vertical ? homeY : homeX;
    if ((vertical ? d->GetY() : d->GetX()) != home) {
      if (vertical)
        d->SetY(home);
      else
        d->SetX(home);
    }
    return;
  }
  if (ClampAlong(vertical, margin)) return;
  ExchangeAlong(vertical);
}

void CDragListLayout::OnChildMovedX() { OnMovedAlong(false); }
void CDragListLayout::OnChildMovedY() { OnMovedAlong(true); }

}  // namespace gui
