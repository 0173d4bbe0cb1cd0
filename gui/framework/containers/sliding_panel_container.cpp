/*
 * Slides a panel of items in from the right when the pointer enters its top-right corner, and out
 * again when the pointer leaves past its left edge. The pointer handlers set the end points and
 * the state flags, then start the animation; Step moves the view and Finished settles it. While a
 * slide runs, further enters and leaves are ignored. The items can take the focus only while the
 * panel is open or opening.
 */
#include "gui/framework/containers/sliding_panel_container.h"

#include "gui/framework/input/key_router.h"
#include "gui/framework/input/pointer_router.h"
#include "gui/framework/views/layout_scale.h"
#include "gui/framework/views/view.h"

namespace gui {

namespace {
constexpr uint32_t kSlideAnimationId = 0;
}

CSlidingPanelContainer::CSlidingPanelContainer(CView* parent) : CControlBase(parent) {
  SetClassName(kSlidingPanelClass);
  slide.timing.duration = kPanelSlideMs;
  slide.easing = EaseInCubic;
  // The animation reports back to this object, and the id tells Step and Finished which animation
  // is meant.
  slide.client = this;
  slide.clientId = kSlideAnimationId;
  if (CView* view = GetView()) {
    view->SetAcceptsPointer(true);
    view->SetVisible(true);
  }
  if (!innerView) return;
  listView = new CView(innerView);
  if (!listView) return;
  listView->SetVisible(false);
  layout = new ListLayout(1);
  if (layout) {
    listView->SetLayout(layout);
    layout->Release();
  }
}

void CSlidingPanelContainer::ApplyProperties(const PropertyListEntry* list) {
  CControlBase::ApplyProperties(list);
  if (!listView) return;
  if (layout) {
    // 340: layout value 1, 346 and 347: values 7 and 8.
    if (layoutValues[0] == 0) {
      layout->orientation = 1;
      layout->startOffset = int32_t(float(layoutValues[6]) * LayoutScaleY);
      layout->spacing = int32_t(float(layoutValues[7]) * LayoutScaleY);
    } else if (layoutValues[0] == 1) {
      layout->orientation = 0;
      layout->startOffset = int32_t(float(layoutValues[6]) * LayoutScaleX);
      layout->spacing = int32_t(float(layoutValues[7]) * LayoutScaleX);
    }
  }
  // A picture file takes precedence over the image slot, which is used only when its id is not 0.
  if (const EFI_GUID* file = ImageFile(kVisualNormal)) {
    listView->SetImage(file, 0);
    listView->SetShowImage(true);
  } else if (imageSlots[0].id != 0) {
    listView->SetImage(&imageSlots[0].guid, imageSlots[0].id);
    listView->SetShowImage(true);
  }
  if (layout) layout->Arrange(listView);
}

void CSlidingPanelContainer::OnResizedWidth() {
  CControlBase::OnResizedWidth();
  if (listView && innerView) listView->SetWidth(innerView->GetWidth());
}

void CSlidingPanelContainer::OnResizedHeight() {
  CControlBase::OnResizedHeight();
  if (listView && innerView) listView->SetHeight(innerView->GetHeight());
}

void CSlidingPanelContainer::RegisterItems(bool enabled) {
  CApplication* app = GetApplication();
  if (!app || !listView) return;
  // Only the list's direct children are registered or withdrawn.
  for (CView* c = listView->GetFirstChild(); c; c = c->GetNextSibling()) app->RegisterFocusable(c, enabled);
}

void CSlidingPanelContainer::OnPointerEnter(int32_t x, int32_t y, uint32_t flags, CView* v) {
  CControlBase::OnPointerEnter(x, y, flags, v);
  CView* view = GetView();
  if (!view || animating || open) return;
  if (x < view->GetWidth() - kPanelCorner || y > kPanelCorner) return;
  // The rest position is taken once, before the first slide moves the view; all later slides are
  // measured from it.
  if (firstTime) {
    restX = view->GetX();
    restY = view->GetY();
    firstTime = 0;
  }
  opening = 1;
  animating = 1;
  // The slide starts one panel width to the right: with a rest x of 600 and a width of 200 it runs
  // from 800 to 600.
  startX = restX + view->GetWidth();
  startY = restY;
  endX = restX;
  endY = restY;
  open = 1;
  RegisterItems(true);
  // Last: with no free slot the slide ends inside StartAnimation.
  StartAnimation(&slide);
}

void CSlidingPanelContainer::OnPointerLeave(int32_t x, int32_t y, uint32_t flags, CView* v) {
  CControlBase::OnPointerLeave(x, y, flags, v);
  CView* view = GetView();
  if (!view || animating || !open) return;
  // The panel's left edge on the screen (the rest position is its
  // parent's coordinates).
  int32_t screenX = x + view->GetAbsX();
  int32_t restScreenX = restX + (view->GetParent() ? view->GetParent()->GetAbsX() : 0);
  // Leaving by another edge keeps the panel open. With the rest edge at 600 on the screen, a
  // pointer at 595 closes it and one at 600 or beyond does not.
  if (screenX >= restScreenX) return;
  startX = restX;
  startY = restY;
  endX = restX + view->GetWidth();
  endY = restY;
  opening = 0;
  animating = 1;
  // The panel counts as closed and its items are withdrawn when the slide out begins, not when it
  // ends. As in opening, the flags must be set before StartAnimation, because Finished may run
  // inside it and a later animating = 1 would block every further enter and leave.
  open = 0;
  RegisterItems(false);
  StartAnimation(&slide);
}

void CSlidingPanelContainer::Step(uint32_t id, double e) {
  if (id != kSlideAnimationId) {
    CControlBase::Step(id, e);
    return;
  }
  CView* view = GetView();
  if (!view) return;
  // Here e is the eased progress: going from 800 to 600, 0.5 gives x = 700.
  view->SetX(int32_t(double(endX - startX) * e + double(startX)));
  view->SetY(int32_t(double(endY - startY) * e + double(startY)));
  view->SetVisible(true);
  if (listView) listView->SetVisible(true);
}

void CSlidingPanelContainer::Finished(uint32_t id) {
  if (id != kSlideAnimationId) return;
  CView* view = GetView();
  if (!view) return;
  // Both directions end at the rest position; after closing, the view is hidden there rather than
  // left one width to the right.
  view->SetX(restX);
  view->SetY(restY);
  animating = 0;
  if (opening) return;
  view->SetVisible(false);
  if (listView) listView->SetVisible(false);
  // The focus may have been on an item that is now hidden, so the router is asked to settle it.
  if (CKeyRouter* router = GetKeyRouter()) router->EnsureFocus();
}

bool CSlidingPanelContainer::OnKey(engine::KeyAction action) {
  using engine::KeyAction;
  CView* view = GetView();
  if (!view || (action != KeyAction::Up && action != KeyAction::Down)) return false;
  CView* focus = view->GetFocusChild();
  if (!focus) return false;
  // The search starts at the neighbour of the focused child and does not wrap; with nothing
  // focusable on that side the key is reported as not handled.
  CView* target = action == KeyAction::Up
                      ? (focus->GetPrevSibling() ? view->FindLastFocusable(focus->GetPrevSibling()) : nullptr)
                      : (focus->GetNextSibling() ? view->FindFirstFocusable(focus->GetNextSibling()) : nullptr);
  if (!target) return false;
  if (CApplication* app = GetApplication()) app->SetFocus(target);
  return true;
}

void CSlidingPanelContainer::OnNotify(uint32_t code) {
  CView* view = GetView();
  if (!view) return;
  switch (code) {
    // The result is dropped, so an Up or Down at the end of the list goes no further.
    case kNotifyUp: OnKey(engine::KeyAction::Up); return;
    case kNotifyDown: OnKey(engine::KeyAction::Down); return;
    case kNotifyFocusEntered:
      // The order builds the focus chain: the view first records the one focused below it, then
      // puts itself in FocusedView for the next ancestor. Swapped, the view would become its own
      // focus child.
      view->SetFocusChild(FocusedView);
      FocusedView = view;
      view->NotifyOwnerAncestor(code);
      return;
    default: view->NotifyOwnerAncestor(code); return;
  }
}

}  // namespace gui
