/*
 * Runs one page or panel: it routes focus navigation, animates the page in or out and sends timer
 * events. Notifications enter at OnNotify, which by mode passes them up, drops them or walks the
 * siblings; keys enter at OnKey, which falls back to the activate callback. StartSlideIn switches
 * the live refresh off and starts the slide, whose progress comes back through Step and Finished.
 * OnSlideFinished, or the destructor if the page goes first, switches the refresh on again.
 */
#include "gui/framework/containers/page_container.h"

#include "gui/framework/containers/container_focus.h"
#include "gui/framework/controls/control_hooks.h"
#include "gui/framework/input/key_router.h"
#include "gui/framework/runtime/animation_manager.h"
#include "gui/framework/runtime/timer_manager.h"
#include "gui/framework/screen/screen_root.h"
#include "gui/framework/views/view.h"

namespace gui {

namespace {
constexpr uint32_t kSlideAnimationId = 0;
}

CPageContainer::CPageContainer(CView* parent) : CControlBase(parent) {
  SetClassName(kPageContainerClass);
  slide.timing.duration = kPageSlideMs;
  slide.timing.delay = 0;
  slide.easing = EaseInCubic;
  slide.client = this;
  slide.clientId = kSlideAnimationId;
  timerClient_.owner = this;
}

CPageContainer::~CPageContainer() {
  SetTickPeriod(0);
  if (CTimerManager* m = TimerManagerIfMade()) m->CancelTimersOf(&timerClient_);
  // A page that goes mid-slide gives the live refresh back.
  if (slideHoldsRefresh_) GuiRefreshAllowed = 1;
}

void CPageContainer::SetTickPeriod(uint32_t ticks) {
  CTimerManager* m = TimerManagerIfMade();
  if (timerId != 0 && m) m->CancelTimer(timerId);
  // Cleared before a new timer is tried, so a zero period or a timer that could not be added
  // leaves 0.
  timerId = 0;
  if (ticks == 0) return;
  if (!m) m = GetTimerManager();
  if (!m) return;
  uint32_t id = m->AddCallbackTimer(&timerClient_, ticks);
  if (id != kNoTimer) timerId = id;
}

void CPageContainer::ApplyProperties(const PropertyListEntry* list) {
  CControlBase::ApplyProperties(list);
  for (const PropertyListEntry* e = list; e; e = e->next) {
    uint32_t v = 0;
    switch (e->id) {
      case kPropNavigationMode:
        if (PropertyU32(e, &v)) navigationMode = int32_t(v & 0xFF);
        break;
      case kPropTickPeriod:
        if (PropertyU32(e, &v)) SetTickPeriod(v & 0xFF);
        break;
      case kPropClipChildren:
        // The presence of the property is enough: its value is not read.
        if (innerView) innerView->SetClipToBounds(true);
        if (CView* view = GetView()) view->SetClipToBounds(true);
        break;
      default: break;
    }
  }
}

bool CPageContainer::OnKey(engine::KeyAction action) {
  using engine::KeyAction;
  CApplication* app = GetApplication();
  CView* target = nullptr;
  switch (action) {
    case KeyAction::Left:
    case KeyAction::Up:
      target = QueryFocus(kFocusPrevious);
      // When no previous one is found the search starts over from the last, which makes these keys
      // wrap.
      if (!target) target = QueryFocus(kFocusLast);
      break;
    case KeyAction::Right:
    case KeyAction::Down:
    case KeyAction::Tab:
      target = QueryFocus(kFocusNext);
      if (!target) target = QueryFocus(kFocusFirst);
      break;
    case KeyAction::Home:
      if (app) app->FocusFirst();
      return true;
    case KeyAction::End:
      target = QueryFocus(kFocusLastEnabled);
      // While End is being offered to the ancestors, one of them may send it back here. The flag
      // then lets it fall through to the callback instead of starting the walk again.
      if (target && app && !offeringEnd_) {
        app->SetFocus(target);
        // A scrolling container above the new focus scrolls to its end;
        // this page itself is not asked again.
        offeringEnd_ = true;
        ViewGuard guard(target);
        for (CView* p = guard.Get() ? guard.Get()->GetParent() : nullptr; p; p = p->GetParent()) {
          CElement* owner = p->GetOwner();
          if (owner && owner != this && owner->OnKey(KeyAction::End)) break;
        }
        offeringEnd_ = false;
        return true;
      }
      target = nullptr;
      break;
    default: break;
  }
  if (target && action != KeyAction::End && app) {
    app->SetFocus(target);
    return true;
  }
  if (!activateCallback) return false;
  uint8_t handled = 0;
  SendEvent(KeyEventCode(action), &handled);
  return handled != 0;
}

void CPageContainer::OnTimer(uint32_t) { OnTick(); }

void CPageContainer::OnTick() { SendEvent(kEventTimer, nullptr); }

CView* CPageContainer::EnclosingView() const {
  CView* view = const_cast<CPageContainer*>(this)->GetView();
  for (CView* p = view ? view->GetParent() : nullptr; p; p = p->GetParent())
    if (p->GetOwner()) return p;
  return nullptr;
}

void CPageContainer::RecordFocusEntry() {
  CView* view = GetView();
  // The old FocusedView must be stored as the focus child before this view replaces it, or the
  // view would name itself.
  view->SetFocusChild(FocusedView);
  FocusedView = view;
  view->NotifyOwnerAncestor(kNotifyFocusEntered);
}

bool CPageContainer::SiblingNavigation(uint32_t code, bool wrap, bool swallowAtEnd) {
  CView* view = GetView();
  bool backward = code == kNotifyLeft || code == kNotifyUp;
  CView* enclosing = EnclosingView();
  CScreenRoot* root = GetScreenRoot();
  bool underRoot = enclosing && root && enclosing == root->ContentRoot();
  // A page straight under the content root wraps in any mode that gets here; elsewhere the mode
  // decides.
  CView* target = WalkSiblings(view, view->GetFocusChild(), backward, wrap || underRoot);
  if (target) {
    if (CApplication* app = GetApplication()) app->SetFocus(target);
    return true;
  }
  if (!swallowAtEnd) view->NotifyOwnerAncestor(code);
  return true;
}

bool CPageContainer::PanelNavigation(uint32_t code) {
  CView* view = GetView();
  switch (code) {
    case kNotifyLeft:
    case kNotifyRight:
    case kNotifyTabOut: {
      bool backward = code == kNotifyLeft;
      // Only a tab-out wraps. Left or Right at the end therefore finds no target and goes to the
      // ancestors, while a tab-out without a target is dropped.
      CView* target = WalkSiblings(view, view->GetFocusChild(), backward, code == kNotifyTabOut);
      if (target) {
        if (CApplication* app = GetApplication()) app->SetFocus(target);
      } else if (code != kNotifyTabOut) {
        view->NotifyOwnerAncestor(code);
      }
      return true;
    }
    case kNotifyFocusEntered: RecordFocusEntry(); return true;
    case kNotifyRedrawPage:
      view->Invalidate();
      view->NotifyOwnerAncestor(code);
      return true;
    // Up and Down land here as well and are dropped, since a panel moves sideways only.
    default: return true;
  }
}

void CPageContainer::OnNotify(uint32_t code) {
  CView* view = GetView();
  if (!view || !view->GetParent()) return;
  CScreenRoot* root = GetScreenRoot();
  if (root && view == root->ContentRoot()) return;
  int32_t mode = navigationMode;
  if (mode == 7) {
    view->NotifyOwnerAncestor(code);
    return;
  }
  if (mode == 2 || mode > 7) {
    PanelNavigation(code);
    return;
  }
  // Up and Down as the mode filters them.
  if (code == kNotifyUp || code == kNotifyDown) {
    bool up = code == kNotifyUp;
    // Mode 3 hands Down to the ancestors and drops Up, mode 4 does the reverse, 5 hands on both
    // and 6 drops both. Modes 0 and 1 go on to the sibling walk.
    bool pass = (mode == 3 && !up) || (mode == 4 && up) || mode == 5;
    bool swallow = (mode == 3 && up) || (mode == 4 && !up) || mode == 6;
    if (pass) {
      view->NotifyOwnerAncestor(code);
      return;
    }
    if (swallow) return;
  }
  // Modes 1 and 6 stop at the ends unless the page is under the content root: 1 then hands the
  // code to the ancestors, 6 drops it.
  bool wrap = mode == 0 || mode == 3 || mode == 4 || mode == 5;
  switch (code) {
    case kNotifyLeft:
    case kNotifyRight:
    case kNotifyUp:
    case kNotifyDown: SiblingNavigation(code, wrap, mode == 6); return;
    case kNotifyTabOut: view->NotifyOwnerAncestor(code); return;
    case kNotifyFocusEntered:
      RecordFocusEntry();
      view->UpdateActiveView();
      return;
    case kNotifyRedrawPage:
      view->Invalidate();
      view->NotifyOwnerAncestor(code);
      return;
    default: return;
  }
}

void CPageContainer::StartSlideIn() {
  CView* view = GetView();
  if (!view) return;
  slide.timing.running = 0;  // a running slide stops where it is
  int32_t x = view->GetX(), y = view->GetY();
  // -1 means that no resting place is recorded yet. Later slides reuse the recorded one, so a
  // slide started while the page is still moving does not take a halfway position as its goal.
  if (targetX == -1) targetX = x;
  if (targetY == -1) targetY = y;
  // A page resting at 0 and 800 wide starts at 800, one full width to the right, and moves left.
  slideFromX = targetX + view->GetWidth();
  slideFromY = targetY;
  slideToX = finalX = targetX;
  slideToY = finalY = targetY;
  if (fadeOut) view->SetVisible(true);
  GuiRefreshAllowed = 0;
  slideHoldsRefresh_ = true;
  // With no free slot (or nothing to wait for) the slide ends inside
  // StartAnimation, which gives the refresh back.
  StartAnimation(&slide);
}

void CPageContainer::OnSlideStep(uint32_t, double t) {
  CView* view = GetView();
  if (!view) return;
  if (t < 0) t = 0;
  if (t > 1) t = 1;
  if (fadeOut) {
    // A fade leaves the position alone. At t = 0.25 the alpha is 0.75 x 255, cut to 191.
    view->SetAlpha(uint8_t(int32_t((1.0 - t) * 255.0)));
    return;
  }
  // Going from 800 to 0, t = 0.25 gives 600.
  view->SetX(int32_t(double(slideFromX) + double(slideToX - slideFromX) * t));
  view->SetY(int32_t(double(slideFromY) + double(slideToY - slideFromY) * t));
}

void CPageContainer::OnSlideFinished(uint32_t) {
  CView* view = GetView();
  if (view) {
    if (fadeOut) {
      // Made opaque again as it is hidden, so the next showing does not start transparent. With
      // fadeOut cleared, the next StartSlideIn slides unless the owner sets it again.
      view->SetAlpha(255);
      view->SetVisible(false);
      fadeOut = 0;
    } else {
      // The exact resting place is set here, so the end position does not depend on the last step.
      view->SetX(finalX);
      view->SetY(finalY);
    }
  }
  // Called by the owner mid-slide, the slide also leaves its slot.
  slide.timing.running = 0;
  if (CAnimationManager* m = AnimationManagerIfMade()) m->Remove(&slide.timing);
  slideHoldsRefresh_ = false;
  GuiRefreshAllowed = 1;
}

void CPageContainer::Finished(uint32_t id) {
  // Other ids, such as the base's scroll, must not end the slide or switch the refresh back on.
  if (id == kSlideAnimationId) OnSlideFinished(id);
}

void CPageContainer::Step(uint32_t id, double eased) {
  if (id == kSlideAnimationId)
    OnSlideStep(id, eased);
  else
    CControlBase::Step(id, eased);
}

}  // namespace gui
