/*
 * Moves a popup's view along a timed slide and keeps focus cycling among its children. StartSlide
 * hands popupSlide to the animation runtime, whose callbacks arrive in Step and Finished; there
 * the id decides whether the slide or the page container handles them. Start, target and end
 * positions must be filled in before the slide starts, since the steps read them from the members.
 */
#include "gui/framework/containers/popup_container.h"

#include "gui/framework/containers/container_focus.h"
#include "gui/framework/runtime/animation_manager.h"
#include "gui/framework/views/view.h"

namespace gui {

CPopupContainer::CPopupContainer(CView* parent) : CPageContainer(parent) {
  SetClassName(kPopupContainerClass);
  popupSlide.timing.duration = kPopupSlideMs;
  popupSlide.timing.delay = 0;
  popupSlide.easing = EaseLinear;
  popupSlide.client = this;
  popupSlide.clientId = kPopupSlideId;
}

void CPopupContainer::StartSlide() {
  // Set before the start because a slide that ends inside StartAnimation clears it; set
  // afterwards, the flag would stay on.
  sliding = 1;
  // Without a free slot the slide ends at once (its end comes inside).
  StartAnimation(&popupSlide);
}

void CPopupContainer::OnSlideStep(double t) {
  CView* view = GetView();
  if (!view) return;
  if (t < 0) t = 0;
  if (t > 1) t = 1;
  // The cast cuts the fraction: from 0 to 25, t = 0.5 gives 12.
  view->SetX(static_cast<int32_t>(double(slideTargetX - startX) * t + double(startX)));
  view->SetY(static_cast<int32_t>(double(slideTargetY - startY) * t + double(startY)));
}

void CPopupContainer::OnSlideEnd() {
  if (CView* view = GetView()) {
    view->SetX(endX);
    view->SetY(endY);
  }
  // Cleared even without a view, so Sliding() does not stay true after the end.
  sliding = 0;
}

void CPopupContainer::Step(uint32_t id, double eased) {
  if (id == kPopupSlideId)
    OnSlideStep(eased);
  else
    CPageContainer::Step(id, eased);
}

void CPopupContainer::Finished(uint32_t id) {
  if (id == kPopupSlideId)
    OnSlideEnd();
  else
    CPageContainer::Finished(id);
}

void CPopupContainer::OnNotify(uint32_t code) {
  CView* view = GetView();
  if (!view) return;
  switch (code) {
    case kNotifyLeft:
    case kNotifyUp:
    case kNotifyRight:
    case kNotifyDown:
    case kNotifyTabOut: {
      const bool backward = code == kNotifyLeft || code == kNotifyUp;
      // From the child the focus is in, one round of the children at
      // most, wrapping at either end.
      CView* from = ChildTowards(view, view->GetFocusChild());
      if (CView* target = WalkSiblings(view, from, backward, true))
        if (CApplication* app = GetApplication()) app->SetFocus(target);
      return;
    }
    case kNotifyFocusEntered:
      RecordFocusEntry();
      view->UpdateActiveView();
      return;
    default: return;
  }
}

}  // namespace gui
