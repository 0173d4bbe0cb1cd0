/*
 * Runs a scrollable column or row whose order the user changes by dragging. The content view sits
 * in the scroll bar's view, inside the inner view; its layout measures the length of the items,
 * and the resize listener turns that length into the content view's size. ApplyProperties chooses
 * the axis and connects the listener. On release the settled positions become the child order, the
 * key order and the id list sent to the owner. Keys and navigation notifications share OnKey.
 */
#include "gui/framework/containers/drag_list_container.h"

#include <initializer_list>

#include "gui/framework/input/key_router.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/views/layout_scale.h"
#include "gui/framework/views/view.h"

namespace gui {

namespace {

using engine::KeyAction;

constexpr int32_t kAlignLeading = 1, kAlignTrailing = 2;
// 341, 346 and 347 in the layout values.
constexpr int kExtraSizeValue = 1, kMarginValue = 6, kSpacingValue = 7;

int32_t ScaledBy(int32_t v, float f) { return int32_t(float(v) * f); }

}  // namespace

void CDragListResizeListener::Invoke() {
  if (!list_) return;
  if (list_->Orientation() == 0)
    list_->OnResizedHeight();
  else if (list_->Orientation() == 1)
    list_->OnResizedWidth();
}

CDragListContainer::CDragListContainer(CView* parent) : CControlBase(parent) {
  SetClassName(kDragListClass);
  if (!innerView) return;
  scrollBar = new CScrollBar(innerView, kScrollHorizontal);
  if (!scrollBar) return;
  scrollBar->Release();  // the view tree keeps it
  CView* barView = scrollBar->GetView();
  if (!barView) return;
  contentView = new CView(barView);
  if (!contentView) return;
  scrollBar->Attach(contentView);
  layout = new CDragListLayout();
  if (layout) {
    contentView->SetLayout(layout);
    layout->Release();  // the content view holds the only reference
  }
  // Registered in ApplyProperties, once the orientation is known; until then a layout pass does
  // not resize the content view.
  resize_ = new CDragListResizeListener(this);
}

CDragListContainer::~CDragListContainer() {
  if (resize_) {
    resize_->Forget();
    resize_->Release();
  }
}

int32_t CDragListContainer::ScrollMargin() const {
  return ScaledBy(layoutValues[kSpacingValue], Orientation() == 0 ? LayoutScaleY : LayoutScaleX);
}

void CDragListContainer::ApplyProperties(const PropertyListEntry* list) {
  CControlBase::ApplyProperties(list);
  CView* view = GetView();
  if (!view || !layout || !contentView || !scrollBar || !scrollBar->GetView()) return;
  CView* barView = scrollBar->GetView();
  const int32_t extra = layoutValues[kExtraSizeValue];
  const int32_t o = Orientation();
  if (o == 0 || o == 1) {
    const bool vertical = o == 0;
    const float f = vertical ? LayoutScaleY : LayoutScaleX;
    layout->orientation = vertical ? kDragListVertical : kDragListHorizontal;
    layout->margin = ScaledBy(layoutValues[kMarginValue], f);
    layout->spacing = ScaledBy(layoutValues[kSpacingValue], f);
    // The bar scrolls along the list (a column scrolls up and down).
    scrollBar->orientation = vertical ? kScrollVertical : kScrollHorizontal;
    scrollBar->scroller.axisMode = vertical ? kAxisY : kAxisX;
    // The extra size goes across the axis: a column in a view of 200 by 300 with extra 20 gets
    // three views of 220 by 300. The resize below then corrects the size along the axis.
    for (CView* v : {innerView, barView, contentView}) {
      v->SetWidth(view->GetWidth() + (vertical ? extra : 0));
      v->SetHeight(view->GetHeight() + (vertical ? 0 : extra));
    }
    if (resize_) {
      // Removed first, so that applying properties again does not leave the listener registered
      // twice.
      contentView->RemoveListener(resize_);
      contentView->AddListener(resize_, kViewEventLayout);
    }
    // The loop above has overwritten the content size. Forgetting the last extent makes the resize
    // below set it again even if the layout's measured figure is unchanged.
    lastContentHeight = lastContentWidth = -1;
    if (vertical)
      OnResizedHeight();
    else
      OnResizedWidth();
  }
  layout->Arrange(contentView);
}

void CDragListContainer::OnResizedWidth() {
  CView* view = GetView();
  if (!view || !innerView) return;
  innerView->SetWidth(view->GetWidth() - 2 * innerOffsetX);
  if (layout && contentView && Orientation() == 1 && layout->contentWidth != lastContentWidth) {
    lastContentWidth = layout->contentWidth;
    int32_t w = lastContentWidth;
    // An extent of -1 collapses the inner view and the content to zero; the scroll bar, sized last
    // from the inner view, follows.
    if (w == -1) {
      innerView->SetWidth(0);
      w = 0;
    }
    contentView->SetWidth(w);
  }
  if (scrollBar && scrollBar->GetView()) scrollBar->GetView()->SetWidth(innerView->GetWidth());
}

// The column's counterpart of OnResizedWidth. The inner view loses the offset on both sides, so a
// height of 300 with an offset of 10 gives 280.
void CDragListContainer::OnResizedHeight() {
  CView* view = GetView();
  if (!view || !innerView) return;
  innerView->SetHeight(view->GetHeight() - 2 * innerOffsetY);
  if (layout && contentView && Orientation() == 0 && layout->contentHeight != lastContentHeight) {
    lastContentHeight = layout->contentHeight;
    int32_t h = lastContentHeight;
    if (h == -1) {
      innerView->SetHeight(0);
      h = 0;
    }
    contentView->SetHeight(h);
  }
  if (scrollBar && scrollBar->GetView()) scrollBar->GetView()->SetHeight(innerView->GetHeight());
}

void CDragListContainer::SetValue(void* block) {
  CControlBase::SetValue(block);
  const auto* v = static_cast<const DragListValue*>(block);
  if (!v || v->kind != kBindingOptionList || !v->ids || !contentView) return;
  uint32_t i = 0;
  // Hidden children take an id as well. With three ids and five children, the last two keep the
  // ids they had.
  for (CView* c = contentView->GetFirstChild(); c && i < v->count; c = c->GetNextSibling()) c->SetId(v->ids[i++]);
}

void CDragListContainer::ResetPositions() {
  if (!contentView) return;
  if (layout) layout->Arrange(contentView);
  contentView->SetX(0);
  contentView->SetY(0);
}

// Dragging raises an item to the end of the child order, so that order has to be rebuilt from
// positions: Arrange, SetValue and the arrow keys all go by siblings. Children A, C, X, B with the
// order B, A, C become B, A, C, X. The entries of ordered must be distinct children of the content
// view, which must exist.
void CDragListContainer::Relink(CView* const* ordered, uint32_t n) {
  // The children outside the order keep theirs, after the ordered ones;
  // the chain is read whole before the ordered items are linked.
  CView* restFirst = nullptr;
  CView* restLast = nullptr;
  for (CView* c = contentView->GetFirstChild(); c;) {
    CView* next = c->GetNextSibling();
    bool ordered_ = false;
    for (uint32_t i = 0; i < n && !ordered_; ++i) ordered_ = ordered[i] == c;
    if (!ordered_) {
      c->SetPrevSibling(restLast);
      c->SetNextSibling(nullptr);
      if (restLast)
        restLast->SetNextSibling(c);
      else
        restFirst = c;
      restLast = c;
    }
    c = next;
  }
  CView* prev = nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    ordered[i]->SetPrevSibling(prev);
    ordered[i]->SetNextSibling(nullptr);
    if (prev) prev->SetNextSibling(ordered[i]);
    prev = ordered[i];
  }
  if (prev) {
    prev->SetNextSibling(restFirst);
    if (restFirst) restFirst->SetPrevSibling(prev);
  }
  contentView->SetFirstChild(n ? ordered[0] : restFirst);
  contentView->SetLastChild(restLast ? restLast : prev);
  contentView->Invalidate();
}

void CDragListContainer::OnPointerUp(int32_t, int32_t, uint32_t, CView*) {
  if (!layout || !contentView || !contentView->GetFirstChild()) return;
  // Settle comes first because the order is computed from positions; an item left between slots
  // would be sorted by where it was dropped.
  layout->Settle();
  CView* order[kMaxDragItems];
  // Hidden items are included, so they keep a place in the chain and in the ids. A release without
  // a move takes the same path and sends the order as it stands.
  const uint32_t n = layout->ComputeOrder(order, layout->Vertical(), true);
  Relink(order, n);
  CView* focusable[kMaxDragItems];
  uint32_t f = 0;
  // Runs over all ten places to clear what a longer earlier list left: with three items, ids 3 to
  // 9 become 0.
  for (uint32_t i = 0; i < kMaxDragItems; ++i) {
    layout->order[i] = order[i];
    layout->ids[i] = i < n ? uint16_t(order[i]->GetId()) : 0;
    if (i < n && order[i]->IsFocusable()) focusable[f++] = order[i];
  }
  ReorderFocusables(focusable, f);
  // The event points into the layout's own array, which the next release overwrites.
  if (HasOwner()) SendEvent(kEventActivate, layout->ids);
}

// Scrolls at one edge only, the one the focus is moving towards. In a view from 0 to 300, an item
// at 280 with size 60 ends at 340 and is brought in at the trailing edge. The focus is set whether
// or not anything scrolled.
bool CDragListContainer::Focus(CView* target, bool leading, bool trailing) {
  const int32_t o = Orientation();
  if (contentView && innerView && target != contentView && contentView->Contains(target) && (o == 0 || o == 1)) {
    const bool vertical = o == 0;
    const int32_t axis = vertical ? 0 : 1;
    const int32_t start = vertical ? target->GetAbsY() : target->GetAbsX();
    const int32_t size = vertical ? target->GetHeight() : target->GetWidth();
    const int32_t viewStart = vertical ? innerView->GetAbsY() : innerView->GetAbsX();
    const int32_t viewSize = vertical ? innerView->GetHeight() : innerView->GetWidth();
    if (leading && start < viewStart)
      ScrollChildIntoView(contentView, target, innerView, ScrollMargin(), axis, kAlignLeading);
    else if (trailing && start + size > viewStart + viewSize)
      ScrollChildIntoView(contentView, target, innerView, ScrollMargin(), axis, kAlignTrailing);
  }
  if (CApplication* app = GetApplication()) app->SetFocus(target);
  return true;
}

bool CDragListContainer::OnKey(KeyAction action) {
  CView* view = GetView();
  if (!view || !contentView) return false;
  CView* focus = view->GetFocusChild();
  switch (action) {
    case KeyAction::Left:
    case KeyAction::Up: {
      // Without a focused child this counts as being at the end. The key is taken even when there
      // is nowhere to go, so the return value does not tell whether the focus moved.
      CView* from = focus ? focus->GetPrevSibling() : nullptr;
      CView* target = from ? view->FindLastFocusable(from) : nullptr;
      if (target) return Focus(target, true, false);
      if (forwardAtEnds) view->NotifyOwnerAncestor(kNotifyUp);
      return true;
    }
    case KeyAction::Right:
    case KeyAction::Down: {
      CView* from = focus ? focus->GetNextSibling() : nullptr;
      CView* target = from ? view->FindFirstFocusable(from) : nullptr;
      if (target) return Focus(target, false, true);
      if (forwardAtEnds) view->NotifyOwnerAncestor(kNotifyDown);
      return true;
    }
    case KeyAction::Home: {
      CView* target = QueryFocus(kFocusFirstEnabled);
      if (!target) return false;
      if (CApplication* app = GetApplication()) app->SetFocus(target);
      // Brings in the first child, not the focused one, so disabled items ahead of the target are
      // shown too.
      CView* first = contentView->GetFirstChild();
      const int32_t o = Orientation();
      if (first && innerView && (o == 0 || o == 1)) {
        const bool vertical = o == 0;
        if ((vertical ? first->GetAbsY() < innerView->GetAbsY() : first->GetAbsX() < innerView->GetAbsX()))
          ScrollChildIntoView(contentView, first, innerView, ScrollMargin(), vertical ? 0 : 1, kAlignLeading);
      }
      return true;
    }
    case KeyAction::End: {
      CView* target = QueryFocus(kFocusLastEnabled);
      if (!target) return false;
      return Focus(target, false, true);
    }
    default: return false;
  }
}

void CDragListContainer::OnNotify(uint32_t code) {
  CView* view = GetView();
  if (!view) return;
  const bool vertical = Orientation() == 0;
  switch (code) {
    case kNotifyLeft:
    case kNotifyRight:
      if (!vertical) {
        // The result of OnKey is dropped: at an end it tells the ancestors itself, so passing the
        // code on would notify them twice.
        OnKey(code == kNotifyLeft ? KeyAction::Left : KeyAction::Right);
        return;
      }
      break;
    case kNotifyUp:
    case kNotifyDown:
      if (vertical) {
        OnKey(code == kNotifyUp ? KeyAction::Up : KeyAction::Down);
        return;
      }
      break;
    case kNotifyPageUp:
    case kNotifyPageDown:
      // A column takes the page keys and does nothing with them.
      if (vertical) return;
      break;
    case kNotifyHome:
    case kNotifyEnd:
      if (vertical) {
        OnKey(code == kNotifyHome ? KeyAction::Home : KeyAction::End);
        return;
      }
      break;
    case kNotifyFocusEntered:
      // The order matters: the view focused until now is saved as the focus child before this view
      // takes its place in FocusedView. OnKey starts from that child.
      view->SetFocusChild(FocusedView);
      FocusedView = view;
      view->NotifyOwnerAncestor(kNotifyFocusEntered);
      view->UpdateActiveView();
      return;
    case kNotifyFocusLeft: return;
    default: break;
  }
  view->NotifyOwnerAncestor(code);
}

}  // namespace gui
