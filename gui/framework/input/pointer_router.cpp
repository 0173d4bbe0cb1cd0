/*
 * Turns pointer coordinates into calls on the view that a hit test of the current event root
 * finds, with positions made relative to that view's origin. A button press records the pressed
 * view, and later moves and the release work from that record. Handlers may destroy views, so
 * views needed after a call are held in a ViewGuard, and OnViewGone clears the plain pointers.
 * Without an event root no view receives an event.
 */
#include "gui/framework/input/pointer_router.h"

#include "base/pool.h"
#include "gui/framework/views/view.h"

namespace gui {

namespace {

CPointerRouter* gRouter;

// The press point and release point CancelPress uses: more than the click
// slop apart, so the release is never a click.
constexpr int32_t kCancelPressPoint = 100;

int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

}  // namespace

CPointerRouter* GetPointerRouter() {
  // gRouter is set only once the constructor has returned, so nothing the constructor runs may
  // call this function: it would make a second router.
  if (!gRouter) gRouter = new (fw::kPool) CPointerRouter();
  return gRouter;
}

CPointerRouter* PointerRouterIfMade() { return gRouter; }

CKeyRouter* GetKeyRouter() {
  CPointerRouter* r = GetPointerRouter();
  return r ? r->KeyRouter() : nullptr;
}

CPointerRouter::CPointerRouter() {
  StartWatchingViews();
  CApplication* app = GetApplication();
  if (app) {
    uint32_t slot = app->AddPointerListener(this);
    pointerListenerIndex_ = slot == kNoSlot ? -1 : static_cast<int32_t>(slot);
  }
  keyRouter_ = new (fw::kPool) CKeyRouter();
}

CPointerRouter::~CPointerRouter() {
  if (CApplication* app = ApplicationIfMade()) app->RemovePointerListener(this);
  fw::Delete(keyRouter_);
}

void CPointerRouter::OnViewGone(CView* view) {
  if (pressed_ == view) pressed_ = nullptr, pressedByRight_ = false;
  if (hovered_ == view) hovered_ = nullptr;
  // Walks from the top down, so RemoveAt shifts only entries already checked.
  for (size_t i = stack_.Size(); i-- > 0;)
    if (stack_[i] == view) stack_.RemoveAt(i);
  // The stack has been purged by now, so the root taken from it cannot be the departing view. It
  // may be null, since the first PushEventRoot stacks the empty root.
  if (eventRoot_ == view) {
    eventRoot_ = stack_.Empty() ? nullptr : stack_.Back();
    stack_.PopBack();
  }
}

void CPointerRouter::PushEventRoot(CView* root) {
  stack_.Append(eventRoot_);
  eventRoot_ = root;
}

CView* CPointerRouter::Hit(int32_t x, int32_t y) { return eventRoot_->HitTest(x, y, true); }

void CPointerRouter::Move(int32_t x, int32_t y, uint32_t flags) {
  if (eventRoot_) {
    ViewGuard hit(Hit(x, y));
    if (hovered_ && hovered_ != hit.Get()) {
      CView* left = hovered_;
      // Cleared before the call, so a handler that runs during the leave no longer finds the old
      // view as hovered.
      hovered_ = nullptr;
      left->OnPointerLeave(x - left->GetAbsX(), y - left->GetAbsY(), flags, hit.Get());
    }
    if (CView* p = pressed_) {
      p->OnDrag(x - p->GetAbsX(), y - p->GetAbsY(), flags, hit.Get());
    } else if (CView* h = hit.Get()) {
      // Sent on every move over the view, not just the first. While a view is pressed this branch
      // is skipped, so hovered_ is not set during a drag.
      h->OnPointerEnter(x - h->GetAbsX(), y - h->GetAbsY(), flags, h);
      hovered_ = hit.Get();
    }
  }
  pressX_ = pressY_ = -1;
}

void CPointerRouter::LeftDown(int32_t x, int32_t y, uint32_t flags) {
  if (!eventRoot_) return;
  CView* hit = Hit(x, y);
  if (!hit) return;
  pressed_ = hit;
  pressedByRight_ = false;
  hit->OnPointerDown(x - hit->GetAbsX(), y - hit->GetAbsY(), flags, hit);
  pressX_ = x;
  pressY_ = y;
}

void CPointerRouter::LeftUp(int32_t x, int32_t y, uint32_t flags) {
  const int32_t pressX = pressX_, pressY = pressY_;
  pressX_ = pressY_ = -1;
  if (!eventRoot_ || !pressed_) return;
  ViewGuard hit(Hit(x, y));
  ViewGuard focused(keyRouter_ ? keyRouter_->FocusedView() : nullptr);
  ViewGuard p(pressed_);
  pressed_ = nullptr;
  pressedByRight_ = false;
  // Decided before any handler runs, so the focus change below follows the state at release even
  // if OnClickElsewhere moves the focus.
  const bool elsewhere = focused.Get() && focused.Get() != p.Get();
  if (elsewhere) {
    CView* h = hit.Get();
    focused.Get()->OnClickElsewhere(h ? x - h->GetAbsX() : x, h ? y - h->GetAbsY() : y, flags, h);
  }
  if (p.Get()) p.Get()->OnPointerUp(x - p.Get()->GetAbsX(), y - p.Get()->GetAbsY(), flags, hit.Get());
  // The slop is inclusive: a press at x 50 released at x 70 still clicks, at x 71 it does not.
  if (Abs(x - pressX) > kClickSlop || Abs(y - pressY) > kClickSlop) return;
  if (elsewhere && p.Get() && keyRouter_) keyRouter_->SetFocus(p.Get());
  if (p.Get()) p.Get()->OnClick(x - p.Get()->GetAbsX(), y - p.Get()->GetAbsY(), flags, hit.Get());
}

void CPointerRouter::RightDown(int32_t x, int32_t y, uint32_t flags) {
  if (!eventRoot_) return;
  CView* hit = Hit(x, y);
  if (!hit) return;
  pressed_ = hit;
  pressedByRight_ = true;
  hit->OnRightButtonDown(x - hit->GetAbsX(), y - hit->GetAbsY(), flags, hit);
}

void CPointerRouter::RightUp(int32_t x, int32_t y, uint32_t flags) {
  if (!eventRoot_) return;
  // Goes to the view under the pointer, whereas a left release goes to the pressed view.
  if (CView* hit = Hit(x, y)) hit->OnRightButtonUp(x - hit->GetAbsX(), y - hit->GetAbsY(), flags, hit);
  // The press the right button made ends with it: later moves are no drag.
  if (pressedByRight_) pressed_ = nullptr, pressedByRight_ = false;
}

void CPointerRouter::ThirdButton(int32_t x, int32_t y, uint32_t flags) {
  if (!eventRoot_) return;
  if (CView* hit = Hit(x, y)) hit->OnPointerButton3(x - hit->GetAbsX(), y - hit->GetAbsY(), flags, hit);
}

void CPointerRouter::CancelPress() {
  const int32_t savedX = pressX_, savedY = pressY_;
  pressX_ = pressY_ = kCancelPressPoint;
  // The distance of 100 exceeds the slop, so LeftUp returns before focus and click. It also resets
  // the press point, hence the restore below.
  LeftUp(0, 0, 0);
  pressX_ = savedX;
  pressY_ = savedY;
}

}  // namespace gui
