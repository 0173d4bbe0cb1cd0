/*
 * Keeps a frame view and the text view inside it fitted to each other. New text sets the frame's
 * size from the text view plus margins, and a change of the frame's width is handed back to the
 * text view with the margins taken off. Moving the frame puts the text view back at its margin.
 */
#include "gui/framework/text/tooltip.h"

#include "gui/framework/views/layout_scale.h"
#include "gui/framework/views/view.h"
#include "gui/framework/views/window_manager.h"

namespace gui {

CTooltip::CTooltip(CView* parent) {
  SetClassName(kTooltipClass);
  CView* frame = new CView(parent);
  if (!frame) return;
  // The owner is named before the frame is sized, so OnResizedWidth already runs during
  // construction while text_ is still null; its check covers that.
  frame->SetOwner(this);
  frame->SetAutoHeight(true);
  frame->SetWidth(100);
  frame->SetHeight(100);
  frame->SetBackgroundColor(0xFFFFFFFF);
  text_ = new CTextObject(frame);
  if (text_) {
    text_->fontSize = static_cast<int32_t>(12.0f * LayoutScaleY);
    text_->verticalAlign = 1;
    if (CView* tv = text_->GetView()) {
      tv->SetForegroundColor(0xFF000000);
      tv->SetAutoHeight(true);
      tv->SetWidth(kTooltipTextWidth);
      tv->SetX(kTooltipMargin);
      tv->SetY(kTooltipMargin);
    }
    text_->Release();  // the frame view keeps it
  }
  frame->SetVisible(false);
}

CTooltip::~CTooltip() = default;

void CTooltip::SetText(const CHAR16* text) {
  CView* frame = GetView();
  if (!text_ || !frame) return;
  text_->SetText(text);
  CView* tv = text_->GetView();
  if (!tv) return;
  // A text view 300 wide gives a frame of 306, and OnResizedWidth then sets the text to 306 - 6 =
  // 300 again, so the two settle at once.
  frame->SetWidth(tv->GetWidth() + 2 * kTooltipMargin);
  frame->SetHeight(tv->GetHeight() + 2 * kTooltipMargin);
  GetWindowManager()->Invalidate(tv);
}

void CTooltip::OnMovedX() {
  if (text_ && text_->GetView()) text_->GetView()->SetX(kTooltipMargin);
}

void CTooltip::OnMovedY() {
  if (text_ && text_->GetView()) text_->GetView()->SetY(kTooltipMargin);
}

void CTooltip::OnResizedWidth() {
  CView* frame = GetView();
  if (frame && text_ && text_->GetView()) text_->GetView()->SetWidth(frame->GetWidth() - 2 * kTooltipMargin);
}

}  // namespace gui
