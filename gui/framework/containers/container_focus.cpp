/*
 * Finds the view that should take the focus next in a row of siblings. WalkSiblings steps from
 * view to view and asks FocusableWithin about each, which may answer with the sibling itself or
 * something inside it. ChildTowards climbs parent links to find which member of a row holds a
 * deeper view.
 */
#include "gui/framework/containers/container_focus.h"

#include "gui/framework/views/view.h"

namespace gui {

CView* FocusableWithin(CView* child, bool backward) {
  if (!child || !child->IsVisible()) return nullptr;
  // A disabled child is not returned itself, but the views inside it are still searched below.
  if (child->GetOwner() && child->IsFocusable() && child->IsEnabled()) return child;
  if (CView* f = child->GetFocusChild())
    if (CView* r = backward ? child->FindLastFocusable(f) : child->FindFirstFocusable(f)) return r;
  if (backward) return child->GetLastChild() ? child->FindLastFocusable(child->GetLastChild()) : nullptr;
  return child->GetFirstChild() ? child->FindFirstFocusable(child->GetFirstChild()) : nullptr;
}

CView* WalkSiblings(CView* row, CView* from, bool backward, bool wrap, bool* wrapped) {
  if (wrapped) *wrapped = false;
  if (from) row = from->GetParent();  // the row is the one `from` stands in
  if (!row) return nullptr;
  auto step = [backward](CView* v) { return backward ? v->GetPrevSibling() : v->GetNextSibling(); };
  CView* end = backward ? row->GetLastChild() : row->GetFirstChild();
  CView* v = from ? step(from) : end;
  for (; v; v = step(v))
    if (CView* r = FocusableWithin(v, backward)) return r;
  // With `from` null the first loop has already covered the whole row, so there is nothing to wrap
  // to.
  if (!wrap || !from) return nullptr;
  // Around the end: every sibling up to and including `from` once.
  for (v = end; v; v = step(v)) {
    if (CView* r = FocusableWithin(v, backward)) {
      if (wrapped) *wrapped = true;
      return r;
    }
    if (v == from) break;
  }
  return nullptr;
}

CView* ChildTowards(CView* row, CView* descendant) {
  for (CView* v = descendant; v; v = v->GetParent())
    if (v->GetParent() == row) return v;
  return nullptr;
}

}  // namespace gui
