/*
 * Animates the change from one picture to another with two overlapping views, the incoming picture
 * on viewA and the outgoing one on viewB. The owner calls SetImageId and then StartTransition,
 * which loads the old picture into viewB and stores the start and rest geometry. Step moves or
 * widens viewA as time passes, and FinishTransition puts the exact rest geometry back. settledId
 * carries the last picture from one transition to the next, while animating tells the callbacks
 * whether there is a transition to act on.
 */
#include "gui/framework/controls/image_selector_control.h"

#include "gui/framework/views/view.h"

namespace gui {

namespace {

inline constexpr uint32_t kTransitionMs = 400;
inline constexpr uint32_t kTransitionId = 0;

// Linear interpolation, cut toward zero: from 300 to 100 at t = 0.25 gives 250.
int32_t Along(int32_t from, int32_t to, double t) {
  return static_cast<int32_t>(static_cast<double>(to - from) * t + static_cast<double>(from));
}

}  // namespace

CImageSelectorControl::CImageSelectorControl(CView* parent) : CControlBase(parent) {
  viewA = new CView(innerView);
  viewB = new CView(innerView);
  transition.timing.duration = kTransitionMs;
  transition.easing = EaseLinear;
  transition.client = this;
  transition.clientId = kTransitionId;
}

void CImageSelectorControl::ShowPicture(CView* view, uint16_t id) {
  if (!view || !id) return;
  view->SetImage(&imageSlots[kVisualNormal].guid, id);
}

void CImageSelectorControl::OnClick(int32_t, int32_t, uint32_t, CView*) {
  if (state != kControlNormal) return;
  if (HasOwner()) SendEvent(kEventActivate, nullptr);
}

void CImageSelectorControl::OnPointerEnter(int32_t x, int32_t y, uint32_t flags, CView* view) {
  if (state != kControlNormal || hovered) return;
  CControlBase::OnPointerEnter(x, y, flags, view);
  hovered = 1;
  UpdateAppearance();
}

void CImageSelectorControl::OnPointerLeave(int32_t x, int32_t y, uint32_t flags, CView* view) {
  if (state != kControlNormal) return;
  CControlBase::OnPointerLeave(x, y, flags, view);
  hovered = 0;
  UpdateAppearance();
}

void CImageSelectorControl::OnResizedWidth() {
  innerView->SetWidth(GetView()->GetWidth() - 2 * innerOffsetX);
  if (viewA) viewA->SetWidth(innerView->GetWidth());
  if (viewB) viewB->SetWidth(innerView->GetWidth());
}

void CImageSelectorControl::OnResizedHeight() {
  innerView->SetHeight(GetView()->GetHeight() - 2 * innerOffsetY);
  if (viewA) viewA->SetHeight(innerView->GetHeight());
  if (viewB) viewB->SetHeight(innerView->GetHeight());
}

void CImageSelectorControl::ApplyProperties(const PropertyListEntry* list) {
  CControlBase::ApplyProperties(list);
  GetView()->SetShowImage(false);  // the pictures are A's and B's
  const uint16_t id = imageSlots[kVisualNormal].id;
  // Both views start with the same picture, but only viewA shows it until a transition needs
  // viewB.
  ShowPicture(viewA, id);
  ShowPicture(viewB, id);
  if (viewA) viewA->SetShowImage(true);
  if (viewB) viewB->SetShowImage(false);
  if (id) settledId = id;
}

void CImageSelectorControl::SetState(uint32_t s) {
  CControlBase::SetState(s);
  if (s == kControlHidden) {
    GetView()->SetVisible(false);
    return;
  }
  UpdateAppearance();
}

void CImageSelectorControl::UpdateAppearance() {
  if (state == kControlDisabled || hovered || !imageSlots[kVisualNormal].id || !viewA) return;
  viewA->SetShowImage(true);
  ShowPicture(viewA, imageSlots[kVisualNormal].id);
}

void CImageSelectorControl::SetImageId(uint16_t id) {
  // An id of 0 is stored too, although viewA then keeps its picture; UpdateAppearance and
  // settledId both ignore it.
  imageSlots[kVisualNormal].id = id;
  ShowPicture(viewA, id);
}

void CImageSelectorControl::StartTransition() {
  if (!viewA || !viewB) return;
  // The running transition must be finished before the geometry is read below. Otherwise a
  // half-slid position or a half-grown width would be saved as the rest value, and viewA would end
  // up there.
  if (animating) {
    transition.Stop();
    FinishTransition();
  }
  // B holds the old picture: the one the selector last settled on (A
  // already shows the new one).
  ShowPicture(viewB, settledId);
  // Updated only after viewB has taken the old id. With 5 settled and SetImageId(7) called, viewB
  // gets 5 and settledId becomes 7 for the next transition.
  if (imageSlots[kVisualNormal].id) settledId = imageSlots[kVisualNormal].id;
  viewA->SetShowImage(true);
  viewB->SetShowImage(true);
  animating = 1;
  alphaFrom = 0;
  alphaTo = 255;
  // FinishTransition reads growMode again to decide what to restore, so the mode must not change
  // between start and finish.
  if (growMode == kSelectorGrowIn) {
    fullWidth = viewA->GetWidth();
    fullHeight = viewA->GetHeight();
  } else {
    restX = viewA->GetX();
    restY = viewA->GetY();
    // With viewA at x = 10 and 120 wide, the slide runs from 130 back to 10; y stays the same.
    startX = restX + viewA->GetWidth();
    startY = restY;
    endX = restX;
    endY = restY;
  }
  // Comes last because the transition can end at once, and its end needs the geometry stored
  // above.
  StartAnimation(&transition);
}

void CImageSelectorControl::Step(uint32_t id, double t) {
  if (id != kTransitionId) {
    CControlBase::Step(id, t);
    return;
  }
  if (!animating || !viewA || !viewB) return;
  double a = (static_cast<double>(alphaTo) - alphaFrom) * t + alphaFrom;
  // Clamped before the cast to 8 bits. At t = 0.5 the value 127.5 becomes 127, which leaves viewB
  // at alpha 128.
  const int32_t alpha = a >= 255.0 ? 255 : a <= 0.0 ? 0 : static_cast<int32_t>(a);
  viewA->SetAlpha(255);
  viewB->SetAlpha(static_cast<uint8_t>(255 - alpha));  // the old picture on top fades out
  if (growMode == kSelectorGrowIn) {
    // Replaces the fade value set just above, so the old picture does not cover the growing one.
    viewB->SetAlpha(0);
    viewA->SetWidth(static_cast<int32_t>(static_cast<double>(fullWidth) * t));
  } else {
    viewA->SetX(Along(startX, endX, t));
    viewA->SetY(Along(startY, endY, t));
  }
}

void CImageSelectorControl::Finished(uint32_t id) {
  // The flag makes an end report harmless when the transition has already been finished.
  if (id == kTransitionId && animating) FinishTransition();
}

void CImageSelectorControl::FinishTransition() {
  animating = 0;
  if (!viewA || !viewB) return;
  viewA->SetAlpha(255);
  viewB->SetAlpha(0);
  viewA->SetShowImage(true);
  viewB->SetShowImage(false);
  if (growMode == kSelectorGrowIn) {
    viewA->SetWidth(fullWidth);
  } else {
    viewA->SetX(restX);
    viewA->SetY(restY);
  }
}

}  // namespace gui
