/*
 * Shows a box view and, for a ticked box with focus, a mark view as well, with pictures chosen
 * from state, hover, focus and ticked. Clicks and Enter go through Activate, which notifies the
 * owner and redraws but never changes ticked; the owner sets it and refreshes the look. The hover,
 * focus and state handlers all finish in UpdateAppearance, except when the control is being
 * hidden.
 */
#include "gui/framework/controls/check_box_control.h"

#include "gui/framework/views/view.h"

namespace gui {

CCheckBoxControl::CCheckBoxControl(CView* parent) : CControlBase(parent) {
  boxView = new CView(innerView);
  markView = new CView(innerView);
}

void CCheckBoxControl::Show(CView* view, uint32_t slot) {
  if (!view) return;
  view->SetVisible(true);
  view->SetShowImage(true);
  // Every picture is of the normal slot's set; a missing id gives the
  // image cache's placeholder.
  view->SetImage(&imageSlots[kVisualNormal].guid, imageSlots[slot].id);
}

void CCheckBoxControl::OnClick(int32_t, int32_t, uint32_t, CView*) {
  if (state == kControlNormal) Activate();
}

bool CCheckBoxControl::OnKey(engine::KeyAction action) {
  // Outside the normal state every key is refused, including those the base class would otherwise
  // get.
  if (state != kControlNormal) return false;
  if (action == engine::KeyAction::Enter) {
    Activate();
    return true;
  }
  return CControlBase::OnKey(action);
}

void CCheckBoxControl::Activate() {
  if (HasOwner() && GetView()->IsFocusable()) SendEvent(kEventActivate, nullptr);
  UpdateAppearance();
}

void CCheckBoxControl::OnPointerEnter(int32_t x, int32_t y, uint32_t flags, CView* view) {
  if (state != kControlNormal || hovered) return;
  CControlBase::OnPointerEnter(x, y, flags, view);
  hovered = 1;
  UpdateAppearance();
}

void CCheckBoxControl::OnPointerLeave(int32_t x, int32_t y, uint32_t flags, CView* view) {
  if (state != kControlNormal) return;
  CControlBase::OnPointerLeave(x, y, flags, view);
  hovered = 0;
  UpdateAppearance();
}

void CCheckBoxControl::OnSetFocus() {
  CControlBase::OnSetFocus();
  UpdateAppearance();
}

void CCheckBoxControl::OnKillFocus() {
  CControlBase::OnKillFocus();
  UpdateAppearance();
}

void CCheckBoxControl::OnResizedWidth() {
  // The offset is taken off both sides: a view 40 wide with offset 3 leaves 34 for the box and the
  // mark.
  innerView->SetWidth(GetView()->GetWidth() - 2 * innerOffsetX);
  if (boxView) boxView->SetWidth(innerView->GetWidth());
  if (markView) markView->SetWidth(innerView->GetWidth());
}

void CCheckBoxControl::OnResizedHeight() {
  innerView->SetHeight(GetView()->GetHeight() - 2 * innerOffsetY);
  if (boxView) boxView->SetHeight(innerView->GetHeight());
  if (markView) markView->SetHeight(innerView->GetHeight());
}

void CCheckBoxControl::ApplyProperties(const PropertyListEntry* list) {
  CControlBase::ApplyProperties(list);
  hoverPicturePresent = ImageFile(kVisualHovered) || imageSlots[kVisualHovered].id;
}

void CCheckBoxControl::SetState(uint32_t s) {
  CControlBase::SetState(s);
  if (s == kControlHidden) {
    GetView()->SetVisible(false);
    // Stops here because UpdateAppearance would make the box view visible again through Show.
    return;
  }
  UpdateAppearance();
}

void CCheckBoxControl::UpdateAppearance() {
  bool markShown = false;
  if (state == kControlDisabled || disabledLook) {
    // The slot names do not describe the look here: Normal holds the unticked box, Focused its
    // highlighted form, Hovered the ticked box and HoveredFocused the highlighted ticked one.
    Show(boxView, ticked ? kVisualHovered : kVisualNormal);
  } else if (hovered) {
    // Without a hover picture the previous look stays whole, including a mark already shown,
    // because this returns before the mark is hidden.
    if (!hoverPicturePresent) return;
    Show(boxView, ticked ? kVisualHoveredFocused : kVisualFocused);
  } else if (focused && ticked) {
    Show(boxView, kVisualHovered);
    Show(markView, kVisualFocused);
    markShown = true;
  } else if (focused) {
    Show(boxView, kVisualFocused);
  } else {
    Show(boxView, ticked ? kVisualHovered : kVisualNormal);
  }
  if (!markShown && markView) markView->SetVisible(false);
}

}  // namespace gui
