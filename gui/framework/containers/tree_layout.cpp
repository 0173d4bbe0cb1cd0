/*
 * Stacks a tree node's visible children under each other and measures the height they need;
 * adding, removing or refreshing children leads to Arrange, which then calls the client so the
 * node can resize itself.
 */
#include "gui/framework/containers/tree_layout.h"

#include "gui/framework/views/view.h"

namespace gui {

void TreeLayout::Arrange(CView* view) {
  // A child moved by this pass asks for another: the pass under way
  // places the rest.
  if (!view || arranging_) return;
  arranging_ = true;
  int32_t y = topMargin;
  for (CView* c = view->GetFirstChild(); c; c = c->GetNextSibling()) {
    if (!c->IsVisible()) continue;
    c->SetX(xOffset + kTreeIndent);
    c->SetY(y);
    y += c->GetHeight() + rowSpacing;
  }
  CView* first = view->GetFirstChild();
  int32_t top = first && first->IsVisible() ? first->GetY() : 0, bottom = 0;
  for (CView* c = view->GetFirstChild(); c; c = c->GetNextSibling()) {
    if (!c->IsVisible()) continue;
    if (c->GetY() < top) top = c->GetY();
    if (c->GetY() + c->GetHeight() > bottom) bottom = c->GetY() + c->GetHeight();
  }
  const int32_t margin = top != bottom ? topMargin : 0;
  // With a top margin of 4, two rows of 23 and a spacing of 2, the rows start at 4 and 29, bottom
  // is 52 and the total is 52 + 8 - 4 = 56.
  totalHeight = bottom + 2 * margin - top;
  arranging_ = false;
  if (client) client->OnTreeHeight();
}

void TreeLayout::ChildAdded(CView* view, CView* child) {
  items.Add(child);
  Arrange(view);
  ++childCount;
}

void TreeLayout::ChildRemoved(CView* view, CView* child) {
  items.Remove(child);
  Arrange(view);
  if (childCount > 0) --childCount;
}

void TreeLayout::Refresh(CView* view) {
  if (!view) return;
  items.ApplyTo(view);
  Arrange(view);
}

}  // namespace gui
