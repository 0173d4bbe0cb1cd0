/*
 * Runs a scrolling column of items: the inner view is the window, the scroll bar's view sits in
 * it, and the list view inside that moves up and down by its y. Keys, and notifications turned
 * back into keys, pick a focusable target, scroll it into the window where needed and then focus
 * it. Focus entering a child is recorded through FocusedView, and KeyUp and KeyDown start from
 * that recorded child.
 */
#include "gui/framework/containers/vertical_list_container.h"

#include "gui/framework/runtime/application.h"
#include "gui/framework/views/layout_scale.h"
#include "gui/framework/views/view.h"

namespace gui {

const char kVerticalListClassName[] = "CVerticalListContainer";

namespace {

using engine::KeyAction;

constexpr int32_t kModeTop = 1, kModeBottom = 2;

// The first focusable view of one child's subtree (the child itself
// first), or null.
CView* FocusableIn(CView* c) {
  if (!c || !c->IsVisible()) return nullptr;
  if (c->GetOwner() && c->IsFocusable() && c->IsEnabled()) return c;
  // The child that last had the focus is tried before the first child, so returning to a group
  // tends to land where the user left it.
  if (c->GetFocusChild())
    if (CView* r = c->FindFirstFocusable(c->GetFocusChild())) return r;
  return c->GetFirstChild() ? c->FindFirstFocusable(c->GetFirstChild()) : nullptr;
}

}  // namespace

CVerticalListContainer::CVerticalListContainer(CView* parent) : CControlBase(parent) {
  SetClassName(kVerticalListClassName);
  scrollBar = new CScrollBar(innerView, kScrollVertical);
  if (!scrollBar) return;
  scrollBar->Release();  // its view keeps it
  listView = new CListView(scrollBar->GetView());
  if (!listView) return;
  scrollBar->Attach(listView);
  listView->SetAutoSize(false);
  // The list view takes its height from its children, so OnResizedHeight leaves it alone while
  // this is set.
  listView->SetAutoHeight(true);
  layout = new ListLayout(1);
  if (!layout) return;
  listView->SetLayout(layout);
  layout->Release();  // the list view holds the only reference
}

// The same scaled distance is the gap between items and the margin kept when a child is scrolled
// into view.
int32_t CVerticalListContainer::Margin() const {
  return static_cast<int32_t>(float(layoutValues[kPropListSpacing - kPropLayoutValue1]) * LayoutScaleY);
}

void CVerticalListContainer::ApplyProperties(const PropertyListEntry* list) {
  CControlBase::ApplyProperties(list);
  if (!layout || !listView) return;
  // Vertical distances scale with the screen's height.
  layout->startOffset =
      static_cast<int32_t>(float(layoutValues[kPropListStartOffset - kPropLayoutValue1]) * LayoutScaleY);
  layout->spacing = Margin();
  layout->Arrange(listView);
  // Sizing comes after Arrange because it measures the children where the new offset and spacing
  // have put them.
  listView->AutoSizeToChildren();
}

void CVerticalListContainer::OnResizedWidth() {
  CView* view = GetView();
  if (!view || !innerView) return;
  innerView->SetWidth(view->GetWidth() - 2 * innerOffsetX);
  if (listView && !listView->GetAutoWidth()) listView->SetWidth(innerView->GetWidth());
  if (scrollBar && scrollBar->GetView()) scrollBar->GetView()->SetWidth(innerView->GetWidth());
}

void CVerticalListContainer::OnResizedHeight() {
  CView* view = GetView();
  if (!view || !innerView) return;
  innerView->SetHeight(view->GetHeight() - 2 * innerOffsetY);
  if (listView && !listView->GetAutoHeight()) listView->SetHeight(innerView->GetHeight());
  if (scrollBar && scrollBar->GetView()) scrollBar->GetView()->SetHeight(innerView->GetHeight());
}

bool CVerticalListContainer::InList(const CView* v) const { return listView && v && listView->Contains(v); }

void CVerticalListContainer::Focus(CView* v) {
  if (v)
    if (CApplication* app = GetApplication()) app->SetFocus(v);
}

// Without a recorded focus child there is no starting point and nothing happens. A target already
// below the upper edge is focused without scrolling.
void CVerticalListContainer::KeyUp() {
  CView* fc = GetView()->GetFocusChild();
  if (!fc) return;
  CView* prev = fc->GetPrevSibling();
  CView* t = prev ? GetView()->FindLastFocusable(prev) : nullptr;
  // With nothing focusable above, Home still scrolls to the first visible child, so a heading that
  // cannot take the focus comes into view.
  if (!t) return Home();
  if (InList(t) && t->GetAbsY() < innerView->GetAbsY())
    ScrollChildIntoView(listView, t, innerView, Margin(), 0, kModeTop);
  Focus(t);
}

// The mirror of KeyUp: only a target reaching below the lower edge is scrolled, and with none left
// the list goes to its end.
void CVerticalListContainer::KeyDown() {
  CView* fc = GetView()->GetFocusChild();
  if (!fc) return;
  CView* next = fc->GetNextSibling();
  CView* t = next ? GetView()->FindFirstFocusable(next) : nullptr;
  if (!t) {
    Focus(End());
    return;
  }
  if (InList(t) && t->GetAbsY() + t->GetHeight() > innerView->GetAbsY() + innerView->GetHeight())
    ScrollChildIntoView(listView, t, innerView, Margin(), 0, kModeBottom);
  Focus(t);
}

CView* CVerticalListContainer::FirstFocusableInside() {
  const int32_t top = innerView->GetAbsY(), bottom = top + innerView->GetHeight();
  for (CView* c = listView->GetFirstChild(); c; c = c->GetNextSibling()) {
    CView* f = FocusableIn(c);
    // A view counts by its top edge, so one that begins above the window and reaches into it is
    // passed over. Null is possible, and Focus then leaves the focus as it is.
    if (f && f->GetAbsY() > top && f->GetAbsY() < bottom) return f;
  }
  return nullptr;
}

void CVerticalListContainer::PageUp() {
  const int32_t h = innerView->GetHeight();
  if (listView->GetHeight() < h) return;
  const int32_t top = innerView->GetAbsY();
  int32_t page = h;
  for (CView* c = listView->GetFirstChild(); c; c = c->GetNextSibling()) {
    if (!c->IsVisible() || c->IsLayoutExcluded()) continue;
    if (c->GetAbsY() >= top) break;
    if (c->GetAbsY() + c->GetHeight() > top) {
      // A child cut by the upper edge shortens the page so that it ends up whole at the bottom. In
      // a view of 200 with 20 of that child showing, the page is 180 and its lower edge moves from
      // 20 to 200.
      page = h - (c->GetAbsY() + c->GetHeight() - top);
      break;
    }
  }
  // A child taller than the view leaves no page: a whole view then.
  if (page <= 0) page = h;
  int32_t amount = -listView->GetY();
  // The move is limited to what is hidden above, so y does not rise past 0.
  if (page < amount) amount = page;
  if (amount <= 0) return;
  // A scroll still running would move the list away from the position set next.
  scrollAnimation.Stop();
  listView->SetY(listView->GetY() + amount);
  Focus(FirstFocusableInside());
}

void CVerticalListContainer::PageDown() {
  const int32_t h = innerView->GetHeight();
  const int32_t listH = listView->GetHeight(), y = listView->GetY();
  if (listH < h) return;
  const int32_t top = innerView->GetAbsY(), bottom = top + h;
  int32_t page = h;
  for (CView* c = listView->GetFirstChild(); c; c = c->GetNextSibling()) {
    if (!c->IsVisible() || c->IsLayoutExcluded()) continue;
    if (c->GetAbsY() > bottom) break;
    if (c->GetAbsY() < bottom && c->GetAbsY() + c->GetHeight() > bottom) {
      // A child cut by the lower edge becomes the first one of the next page: if it starts 190
      // below the top, the page is 190.
      page = c->GetAbsY() - top;
      break;
    }
  }
  if (page <= 0) page = h;
  const int32_t rest = listH - page + y;
  if (rest <= 0) return;
  // For a list 500 high at y -100, a view of 200 and a page of 190, rest is 210 and the list moves
  // 190. At y -250 rest is 60, so it moves only the 50 left below the view.
  const int32_t amount = rest > page ? page : listH + y - h;
  if (amount == 0) return;
  scrollAnimation.Stop();
  listView->SetY(y - amount);
  Focus(FirstFocusableInside());
}

void CVerticalListContainer::Home() {
  CView* first = listView->GetFirstChild();
  while (first && !first->IsVisible()) first = first->GetNextSibling();
  if (!first) return;
  // A list that fits its window is not scrolled.
  if (listView->GetHeight() > innerView->GetHeight())
    ScrollChildIntoView(listView, first, innerView, Margin(), 0, kModeTop);
  Focus(GetView()->FindFirstFocusable(first));
}

// Scrolls to the last visible child but only returns the view to focus; the caller decides whether
// to focus it.
CView* CVerticalListContainer::End() {
  CView* last = listView->GetLastChild();
  while (last && !last->IsVisible()) last = last->GetPrevSibling();
  if (!last) return nullptr;
  if (listView->GetHeight() > innerView->GetHeight())
    ScrollChildIntoView(listView, last, innerView, Margin(), 0, kModeBottom);
  return GetView()->FindLastFocusable(last);
}

bool CVerticalListContainer::OnKey(KeyAction action) {
  if (!listView || !innerView) return false;
  // Comparing plain numbers lets kKeyShowLastItem share the switch with the KeyAction values.
  switch (static_cast<uint32_t>(action)) {
    case uint32_t(KeyAction::Up): KeyUp(); return true;
    case uint32_t(KeyAction::Down): KeyDown(); return true;
    case uint32_t(KeyAction::PageUp): PageUp(); return true;
    case uint32_t(KeyAction::PageDown): PageDown(); return true;
    case uint32_t(KeyAction::Home): Home(); return true;
    case uint32_t(KeyAction::End): Focus(End()); return true;
    case kKeyShowLastItem:
      if (CView* last = End()) {
        // End has already scrolled; the focus is given and taken back at once, so the item is
        // shown without keeping it.
        last->SetFocus();
        last->KillFocus();
      }
      return true;
    default: return false;
  }
}

void CVerticalListContainer::OnNotify(uint32_t code) {
  CView* view = GetView();
  if (!view) return;
  switch (code) {
    case kNotifyLayoutChanged:
      if (CView* parent = view->GetParent())
        if (CLayout* l = parent->GetLayout()) {
          l->Refresh(parent);
          // The change climbs further only when the parent has a layout to refresh.
          view->NotifyOwnerAncestor(kNotifyLayoutChanged);
        }
      view->Invalidate();
      return;
    case kNotifyUp: OnKey(KeyAction::Up); return;
    case kNotifyDown: OnKey(KeyAction::Down); return;
    case kNotifyPageUp: OnKey(KeyAction::PageUp); return;
    case kNotifyPageDown: OnKey(KeyAction::PageDown); return;
    case kNotifyHome: OnKey(KeyAction::Home); return;
    case kNotifyEnd: OnKey(KeyAction::End); return;
    case kNotifyShowFocused: {
      CView* f = FocusedView;
      // Focus outside the list view, or none, needs no scrolling. The lower edge is tested first,
      // and the move is made with the immediate form of the scroll.
      if (!InList(f) || !innerView) return;
      const int32_t top = innerView->GetAbsY(), bottom = top + innerView->GetHeight();
      if (f->GetAbsY() + f->GetHeight() > bottom)
        ScrollChildIntoViewNow(listView, f, innerView, Margin(), 0, kModeBottom);
      else if (f->GetAbsY() < top)
        ScrollChildIntoViewNow(listView, f, innerView, Margin(), 0, kModeTop);
      return;
    }
    case kNotifyFocusEntered:
      // The child is stored before FocusedView is replaced by this view, which the next owner up
      // then stores as its own focus child.
      view->SetFocusChild(FocusedView);
      FocusedView = view;
      view->NotifyOwnerAncestor(kNotifyFocusEntered);
      view->UpdateActiveView();
      return;
    case kNotifyFocusLeft: return;
    // Codes not handled here go on to the owner above, while kNotifyFocusLeft stops at this list.
    default: view->NotifyOwnerAncestor(code); return;
  }
}

}  // namespace gui
