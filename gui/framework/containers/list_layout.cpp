#include "gui/framework/containers/list_layout.h"

#include "gui/framework/views/view.h"

namespace gui {

void ListLayout::Arrange(CView* view) {
  // Moving a child asks its parent to lay out again: the pass under way
  // places the rest (no recursion as deep as the list is long).
  if (!view || arranging_) return;
  arranging_ = true;
  int32_t pos = startOffset;
  for (CView* c = view->GetFirstChild(); c; c = c->GetNextSibling()) {
    if (!c->IsVisible() || c->IsLayoutExcluded()) continue;
    if (orientation) {
      c->SetY(pos);
      pos += c->GetHeight();
    } else {
      c->SetX(pos);
      pos += c->GetWidth();
    }
    pos += spacing;
  }
  arranging_ = false;
}

void ListLayout::ChildAdded(CView* view, CView* child) {
  items.Add(child);
  Arrange(view);
}

void ListLayout::ChildRemoved(CView* view, CView* child) {
  items.Remove(child);
  Arrange(view);
}

void ListLayout::Refresh(CView* view) {
  if (!view || !applyOrder) return;
  items.ApplyTo(view);
  Arrange(view);
}

}  // namespace gui
