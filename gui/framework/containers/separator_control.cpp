/*
 * Keeps one painter view stretched across the inner view as the control is moved, resized or
 * recoloured. Each handler checks the painter and its view first, since the constructor may have
 * failed to create the painter.
 */
#include "gui/framework/containers/separator_control.h"

#include "gui/framework/views/view.h"

namespace gui {

namespace {
constexpr int32_t kRuleHeight = 2;
}

CSeparatorControl::CSeparatorControl(CView* parent) : CControlBase(parent) {
  painter = new CEdgePainter(innerView);
  if (!painter) return;
  painter->style = 1;
  painter->Release();  // the painter's view keeps it
}

void CSeparatorControl::OnMovedX() {
  if (painter && painter->GetView()) painter->GetView()->SetX(0);
}

void CSeparatorControl::OnMovedY() {
  // The rule's top edge sits at half the height: 20 pixels put it on rows 10 and 11.
  if (painter && painter->GetView() && innerView) painter->GetView()->SetY(innerView->GetHeight() / 2);
}

void CSeparatorControl::OnResizedWidth() {
  CControlBase::OnResizedWidth();
  if (painter && painter->GetView() && innerView) painter->GetView()->SetWidth(innerView->GetWidth());
}

void CSeparatorControl::OnResizedHeight() {
  CControlBase::OnResizedHeight();
  if (!painter || !painter->GetView() || !innerView) return;
  painter->GetView()->SetHeight(kRuleHeight);
  painter->GetView()->SetY(innerView->GetHeight() / 2);
}

void CSeparatorControl::ApplyProperties(const PropertyListEntry* list) {
  CControlBase::ApplyProperties(list);
  if (!painter || !painter->GetView()) return;
  // Read after the base call so that colours from this list are seen; 0 counts as unset.
  const uint32_t colour = textColors[kVisualNormal];
  painter->GetView()->SetForegroundColor(colour ? colour : 0xFFFFFFFF);
  painter->GetView()->Invalidate();
}

}  // namespace gui
