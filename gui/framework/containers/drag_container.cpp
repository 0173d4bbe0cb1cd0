/*
 * Hosts draggable tiles in a content view whose drag layout places them. Properties set the
 * layout's margins and spacing, and resizing passes the new size down from the outer view through
 * the inner one to the content view. Releasing the pointer settles the tiles and makes their new
 * order the focus order too. Arrow, Home and End keys, whether direct or as notifications from
 * tiles, move the focus through OnKey.
 */
#include "gui/framework/containers/drag_container.h"

#include "gui/framework/input/key_router.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/views/layout_scale.h"
#include "gui/framework/views/view.h"

namespace gui {

namespace {
// Drops the fraction: 15 at a factor of 1.25 is 18.75 and gives 18.
int32_t ScaledBy(int32_t v, float f) { return int32_t(float(v) * f); }
}  // namespace

// Each object needs the one before it, so construction stops at the first that is missing; the
// other methods test these pointers before use.
CDragContainer::CDragContainer(CView* parent) : CControlBase(parent) {
  SetClassName(kDragContainerClass);
  if (!innerView) return;
  contentView = new CView(innerView);
  if (!contentView) return;
  layout = new CDragLayout();
  if (!layout) return;
  contentView->SetLayout(layout);
  layout->Release();  // the content view holds the only reference
}

void CDragContainer::ApplyProperties(const PropertyListEntry* list) {
  CControlBase::ApplyProperties(list);
  if (!layout || !contentView) return;
  // 342-345 sit in layout values 3-6.
  layout->marginX = ScaledBy(layoutValues[2], LayoutScaleX);
  layout->marginY = ScaledBy(layoutValues[3], LayoutScaleY);
  layout->spacingX = ScaledBy(layoutValues[4], LayoutScaleX);
  layout->spacingY = ScaledBy(layoutValues[5], LayoutScaleY);
  layout->Arrange(contentView);
}

void CDragContainer::OnResizedWidth() {
  CView* view = GetView();
  if (!view || !innerView) return;
  // The offset counts on both sides: a view 400 wide with an offset of 10 gives 380 to the inner
  // and content views.
  innerView->SetWidth(view->GetWidth() - 2 * innerOffsetX);
  if (contentView) contentView->SetWidth(innerView->GetWidth());
}

void CDragContainer::OnResizedHeight() {
  CView* view = GetView();
  if (!view || !innerView) return;
  innerView->SetHeight(view->GetHeight() - 2 * innerOffsetY);
  if (contentView) contentView->SetHeight(innerView->GetHeight());
}

void CDragContainer::OnPointerUp(int32_t, int32_t, uint32_t, CView*) {
  if (!layout || !contentView) return;
  layout->Settle();
  CView* order[kMaxDragItems];
  // Computed after Settle, so the order is that of the settled tiles; only the first n entries are
  // used for the focus.
  const uint32_t n = layout->ComputeOrder(order, false, false);
  for (uint32_t i = 0; i < kMaxDragItems; ++i) layout->order[i] = order[i];
  // The key order of the tiles that take the focus.
  CView* focusable[kMaxDragItems];
  uint32_t f = 0;
  for (uint32_t i = 0; i < n; ++i)
    if (order[i]->IsFocusable()) focusable[f++] = order[i];
  ReorderFocusables(focusable, f);
}

bool CDragContainer::OnKey(engine::KeyAction action) {
  using engine::KeyAction;
  CView* target = nullptr;
  switch (action) {
    case KeyAction::Left:
    case KeyAction::Up: target = QueryFocus(kFocusPrevious); break;
    case KeyAction::Right:
    case KeyAction::Down: target = QueryFocus(kFocusNext); break;
    case KeyAction::End: target = QueryFocus(kFocusLastEnabled); break;
    // Home goes to the application's first focusable, not this container's, and counts as handled
    // even without an application.
    case KeyAction::Home:
      if (CApplication* app = GetApplication()) app->FocusFirst();
      return true;
    default: return false;
  }
  // With no view to move to, the key is reported as unused, which lets OnNotify pass it on.
  if (!target) return false;
  if (CApplication* app = GetApplication()) app->SetFocus(target);
  return true;
}

void CDragContainer::OnNotify(uint32_t code) {
  using engine::KeyAction;
  KeyAction key = KeyAction::None;
  switch (code) {
    case kNotifyLeft: key = KeyAction::Left; break;
    case kNotifyRight: key = KeyAction::Right; break;
    case kNotifyUp: key = KeyAction::Up; break;
    case kNotifyDown: key = KeyAction::Down; break;
    case kNotifyHome: key = KeyAction::Home; break;
    case kNotifyEnd: key = KeyAction::End; break;
    // Other codes go to the base class and never reach the key handling below.
    default: CControlBase::OnNotify(code); return;
  }
  // A key the tiles left to their container; what it cannot use goes on.
  if (!OnKey(key))
    if (CView* view = GetView()) view->NotifyOwnerAncestor(code);
}

}  // namespace gui
