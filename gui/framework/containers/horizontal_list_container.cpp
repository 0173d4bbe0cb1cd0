/*
 * Keeps a row of items in a content view inside a scroll bar's view and moves the focus along it.
 * Actions reach OnKey directly or as Left and Right notifications through OnNotify; for the arrows
 * it looks beside the current focus child and gives the result to FocusAndScroll, which scrolls
 * first and then sets the focus. Focus entries travel the other way: they are recorded here and
 * passed up to the ancestors. The resize handlers fit the inner view, content and bar to the
 * control's own view.
 */
#include "gui/framework/containers/horizontal_list_container.h"

#include "gui/framework/input/key_router.h"
#include "gui/framework/views/layout_scale.h"
#include "gui/framework/views/view.h"

namespace gui {

namespace {
constexpr int32_t kAxisHorizontal = 1;
constexpr int32_t kAlignLeading = 1;
constexpr int32_t kAlignTrailing = 2;
}  // namespace

CHorizontalListContainer::CHorizontalListContainer(CView* parent) : CControlBase(parent) {
  SetClassName(kHorizontalListClass);
  // Each step needs the view made before it. A failed step ends the build early, so the key,
  // resize and property methods test the pointers they use.
  if (!innerView) return;
  scrollBar = new CScrollBar(innerView, kScrollHorizontal);
  if (!scrollBar) return;
  scrollBar->Release();  // the view tree keeps it
  CView* barView = scrollBar->GetView();
  if (!barView) return;
  contentView = new CView(barView);
  if (!contentView) return;
  contentView->SetAutoSize(true);
  contentView->SetAutoWidth(true);
  scrollBar->Attach(contentView);
  layout = new ListLayout(0);
  if (layout) {
    contentView->SetLayout(layout);
    layout->Release();
  }
}

// The product is cut towards zero: a value of 5 at a scale of 1.5 gives 7.
int32_t CHorizontalListContainer::Margin() const { return int32_t(float(layoutValues[7]) * LayoutScaleX); }

void CHorizontalListContainer::ApplyProperties(const PropertyListEntry* list) {
  CControlBase::ApplyProperties(list);
  for (const PropertyListEntry* e = list; e; e = e->next) {
    uint32_t v = 0;
    if (e->id == kPropListActivateOnFocus && PropertyU32(e, &v)) activateOnFocus = uint8_t(v);
    if (e->id == kPropNoWrap && PropertyU32(e, &v)) noWrap = uint8_t(v);
  }
  if (!layout || !contentView) return;
  layout->startOffset = int32_t(float(layoutValues[6]) * LayoutScaleX);
  layout->spacing = Margin();
  layout->Arrange(contentView);
}

void CHorizontalListContainer::OnResizedWidth() {
  CView* view = GetView();
  if (!view || !innerView) return;
  // The offset counts on both sides: a view 300 wide with an offset of 10 leaves 280 for the row.
  innerView->SetWidth(view->GetWidth() - 2 * innerOffsetX);
  // A content view that sizes itself must keep its own width, or a long row would be squeezed to
  // the visible part.
  if (contentView && !contentView->GetAutoWidth() && !contentView->GetAutoSize())
    contentView->SetWidth(innerView->GetWidth());
  if (scrollBar && scrollBar->GetView()) scrollBar->GetView()->SetWidth(innerView->GetWidth());
}

void CHorizontalListContainer::OnResizedHeight() {
  CView* view = GetView();
  if (!view || !innerView) return;
  innerView->SetHeight(view->GetHeight() - 2 * innerOffsetY);
  if (contentView && !contentView->GetAutoHeight() && !contentView->GetAutoSize())
    contentView->SetHeight(innerView->GetHeight());
  if (scrollBar && scrollBar->GetView()) scrollBar->GetView()->SetHeight(innerView->GetHeight());
}

bool CHorizontalListContainer::FocusAndScroll(CView* target, bool toLeading, bool toTrailing) {
  if (contentView && contentView != target && contentView->Contains(target)) {
    // Scrolls only when the wanted edge lies outside the inner view. With the inner view at 100
    // and 300 wide, a target at 380 that is 50 wide ends at 430, past 400, and is brought in at
    // the trailing side.
    if (toLeading && target->GetAbsX() < innerView->GetAbsX())
      ScrollChildIntoView(contentView, target, innerView, Margin(), kAxisHorizontal, kAlignLeading);
    if (toTrailing && target->GetAbsX() + target->GetWidth() > innerView->GetAbsX() + innerView->GetWidth())
      ScrollChildIntoView(contentView, target, innerView, Margin(), kAxisHorizontal, kAlignTrailing);
  }
  // Setting the focus can run other code, so from here on the target is reached through the guard,
  // and Enter is sent only if it and its owner are still there.
  ViewGuard guard(target);
  if (CApplication* app = GetApplication()) app->SetFocus(target);
  if (activateOnFocus && guard.Get() && guard.Get()->GetOwner())
    guard.Get()->GetOwner()->OnKey(engine::KeyAction::Enter);
  return true;
}

bool CHorizontalListContainer::OnKey(engine::KeyAction action) {
  using engine::KeyAction;
  CView* view = GetView();
  if (!view || !contentView || !innerView) return false;
  CView* focus = view->GetFocusChild();
  // The focus child stands in the content view: the row's own item.
  if (focus && focus->GetParent() != contentView) focus = nullptr;
  switch (action) {
    case KeyAction::Left:
    case KeyAction::Up: {
      // Without a focus child in the row there is no sibling to start from, so Left goes on to the
      // no-wrap notification or to the last item.
      CView* from = focus ? focus->GetPrevSibling() : nullptr;
      CView* target = from ? view->FindLastFocusable(from) : nullptr;
      if (target) return FocusAndScroll(target, true, false);
      if (noWrap) {
        view->NotifyOwnerAncestor(kNotifyLeft);
        return false;
      }
      target = contentView->GetLastChild() ? view->FindLastFocusable(contentView->GetLastChild()) : nullptr;
      return target ? FocusAndScroll(target, false, true) : false;
    }
    case KeyAction::Right:
    case KeyAction::Down: {
      CView* from = focus ? focus->GetNextSibling() : nullptr;
      CView* target = from ? view->FindFirstFocusable(from) : nullptr;
      if (target) return FocusAndScroll(target, false, true);
      if (noWrap) return false;
      target = contentView->GetFirstChild() ? view->FindFirstFocusable(contentView->GetFirstChild()) : nullptr;
      return target ? FocusAndScroll(target, true, false) : false;
    }
    case KeyAction::Home: {
      CView* target = QueryFocus(kFocusFirstEnabled);
      if (!target) return false;
      if (CApplication* app = GetApplication()) app->SetFocus(target);
      // The first child is scrolled in, not the focused one, so leading items that take no focus
      // show as well.
      CView* first = contentView->GetFirstChild();
      if (first && first->GetAbsX() < innerView->GetAbsX())
        ScrollChildIntoView(contentView, first, innerView, Margin(), kAxisHorizontal, kAlignLeading);
      return true;
    }
    case KeyAction::End: {
      CView* target = QueryFocus(kFocusLastEnabled);
      if (!target) return false;
      if (CApplication* app = GetApplication()) app->SetFocus(target);
      if (contentView->Contains(target) &&
          target->GetAbsX() + target->GetWidth() > innerView->GetAbsX() + innerView->GetWidth())
        ScrollChildIntoView(contentView, target, innerView, Margin(), kAxisHorizontal, kAlignTrailing);
      return true;
    }
    default: return false;
  }
}

void CHorizontalListContainer::OnNotify(uint32_t code) {
  CView* view = GetView();
  if (!view) return;
  switch (code) {
    case kNotifyLeft: OnKey(engine::KeyAction::Left); return;
    case kNotifyRight: OnKey(engine::KeyAction::Right); return;
    case kNotifyFocusEntered:
      // FocusedView still holds the view recorded before this one. It becomes the focus child
      // before this view takes its place; the other order would make the view its own focus child.
      view->SetFocusChild(FocusedView);
      FocusedView = view;
      view->NotifyOwnerAncestor(code);
      view->UpdateActiveView();
      return;
    default: view->NotifyOwnerAncestor(code); return;
  }
}

}  // namespace gui
