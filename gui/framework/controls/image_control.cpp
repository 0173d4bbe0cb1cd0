/*
 * Shows a picture for the current visual state on two child views, with the normal and disabled
 * pictures on mainView and the hovered one on hoverView. ApplyProperties records which optional
 * pictures exist, pointer and state changes update hovered and state, and UpdateAppearance
 * combines these to choose a view and a picture. The two recorded flags change only in
 * ApplyProperties, so an image slot altered later does not update them.
 */
#include "gui/framework/controls/image_control.h"

#include "gui/framework/views/view.h"
#include "gui/framework/widgets/property_ids.h"

namespace gui {

CImageControl::CImageControl(CView* parent) : CControlBase(parent) {
  mainView = new CView(innerView);
  hoverView = new CView(innerView);
}

bool CImageControl::ShowStatePicture(CView* view, uint32_t visual) {
  if (!view) return false;
  // A file takes precedence over a slot and is passed with picture id 0.
  if (const EFI_GUID* file = ImageFile(visual)) {
    view->SetShowImage(true);
    view->SetImage(file, 0);
    return true;
  }
  if (!imageSlots[visual].id) return false;
  view->SetShowImage(true);
  view->SetImage(&imageSlots[visual].guid, imageSlots[visual].id);
  return true;
}

void CImageControl::OnPointerEnter(int32_t x, int32_t y, uint32_t flags, CView* view) {
  if (state != kControlNormal || hovered) return;
  CControlBase::OnPointerEnter(x, y, flags, view);
  hovered = 1;
  UpdateAppearance();
}

void CImageControl::OnPointerLeave(int32_t x, int32_t y, uint32_t flags, CView* view) {
  if (state != kControlNormal) return;
  CControlBase::OnPointerLeave(x, y, flags, view);
  hovered = 0;
  UpdateAppearance();
}

void CImageControl::OnResizedWidth() {
  // The offset is taken off both sides: a width of 100 with an offset of 4 leaves 92 for the
  // picture views.
  innerView->SetWidth(GetView()->GetWidth() - 2 * innerOffsetX);
  if (mainView) mainView->SetWidth(innerView->GetWidth());
  if (hoverView) hoverView->SetWidth(innerView->GetWidth());
}

void CImageControl::OnResizedHeight() {
  innerView->SetHeight(GetView()->GetHeight() - 2 * innerOffsetY);
  if (mainView) mainView->SetHeight(innerView->GetHeight());
  if (hoverView) hoverView->SetHeight(innerView->GetHeight());
}

void CImageControl::ApplyProperties(const PropertyListEntry* list) {
  CControlBase::ApplyProperties(list);
  disabledPicturePresent = ImageFile(kVisualDisabled) || imageSlots[kVisualDisabled].id;
  hoverPicturePresent = ImageFile(kVisualHovered) || imageSlots[kVisualHovered].id;
  if (!hoverPicturePresent && hoverView) hoverView->SetAlpha(0);
  if (backgroundColors[kVisualNormal] && mainView) mainView->SetBackgroundColor(backgroundColors[kVisualNormal]);
}

void CImageControl::SetState(uint32_t s) {
  CControlBase::SetState(s);
  if (s == kControlHidden) {
    GetView()->SetVisible(false);
    return;
  }
  UpdateAppearance();
}

void CImageControl::UpdateAppearance() {
  if (state == kControlDisabled && disabledPicturePresent) {
    ShowStatePicture(mainView, kVisualDisabled);
    return;
  }
  // mainView is left untouched here, so the normal picture stays in place beneath the hover view.
  if (state != kControlDisabled && hovered) {
    if (hoverPicturePresent) {
      if (hoverView) hoverView->SetAlpha(255);
      ShowStatePicture(hoverView, kVisualHovered);
    } else if (hoverView && hoverView->GetBackgroundColor() != 0xFFFFFFFF) {
      hoverView->SetBackgroundColor(0xFFFFFFFF);  // stays at alpha 0
    }
    return;
  }
  // Only the image is switched off; the next hover turns it on again through ShowStatePicture.
  if (hoverPicturePresent && hoverView) hoverView->SetShowImage(false);
  ShowStatePicture(mainView, kVisualNormal);
}

}  // namespace gui
