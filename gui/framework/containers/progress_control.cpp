/*
 * Draws a share of a maximum by resizing a child view inside the control. SetProgress stores the
 * maximum and wraps the count in a block, SetValue passes the block to the base, and ShowValue
 * then reads the held value to set the fill's width and colour. Width changes rerun the same
 * calculation, so the fill follows the bar. The methods that touch fillView check it first,
 * because it stays null if its creation fails.
 */
#include "gui/framework/containers/progress_control.h"

#include "base/memory.h"
#include "base/pool.h"
#include "gui/framework/views/view.h"
#include "gui/framework/widgets/property_ids.h"

namespace gui {

CProgressControl::CProgressControl(CView* parent) : CControlBase(parent) {
  if (CView* view = GetView()) view->SetBackgroundColor(0xFFFFFFFF);
  fillView = new CView(innerView);
  if (!fillView) return;
  fillView->SetX(1);
  fillView->SetY(1);
  fillView->SetWidth(2);
  fillView->SetVisible(true);
}

int32_t CProgressControl::FillWidth(int32_t width, uint32_t count, uint32_t maximum) {
  const uint64_t max = maximum ? maximum : 100;
  // Widened before multiplying, as 50,000,000 x 100 is beyond 32 bits. A count of 1 out of 3 gives
  // 33, so a bar 202 wide gets 200 x 33 / 100 = 66.
  uint64_t percent = uint64_t(count) * 100 / max;
  if (percent > 100) percent = 100;
  // The fill starts at 1, so taking off two leaves one unit free at either end.
  const int64_t room = int64_t(width) - 2;
  if (room <= 0) return 0;
  return int32_t(uint64_t(room) * percent / 100);
}

void CProgressControl::ShowValue() {
  if (!fillView || !value) return;
  CView* view = GetView();
  fillView->SetVisible(true);
  fillView->SetWidth(FillWidth(view ? view->GetWidth() : 0, fw::LoadUnaligned<uint32_t>(value), maximum));
  fillView->SetBackgroundColor(kProgressFillColor);
}

void CProgressControl::OnResizedWidth() {
  CControlBase::OnResizedWidth();
  if (!fillView || !innerView) return;
  // With a value held the fill keeps showing it; before the first value
  // it spans the bar (it has no colour of its own until then).
  if (value)
    ShowValue();
  else
    fillView->SetWidth(innerView->GetWidth() > 1 ? innerView->GetWidth() - 1 : 0);
}

void CProgressControl::OnResizedHeight() {
  CControlBase::OnResizedHeight();
  if (fillView && innerView) fillView->SetHeight(innerView->GetHeight() > 2 ? innerView->GetHeight() - 2 : 0);
}

void CProgressControl::ApplyProperties(const PropertyListEntry* list) {
  CControlBase::ApplyProperties(list);
  if (fillView && backgroundColors[kVisualNormal]) fillView->SetBackgroundColor(backgroundColors[kVisualNormal]);
  // The control's own ground stays white: the colour is the fill's.
  if (CView* view = GetView()) view->SetBackgroundColor(0xFFFFFFFF);
}

void CProgressControl::SetValue(void* block) {
  CControlBase::SetValue(block);
  ShowValue();
}

void CProgressControl::SetProgress(uint32_t count, uint32_t max) {
  auto* block = static_cast<uint32_t*>(fw::PoolAllocZero(sizeof(uint64_t)));
  // Set before SetValue, because ShowValue computes the share from it.
  maximum = max;
  if (!block) return;
  *block = count;
  SetValue(block);
}

void CProgressControl::SetState(uint32_t s) {
  CControlBase::SetState(s);
  if (!fillView) return;
  // Zero means there is no disabled colour; the fill then takes the value colour, or is left alone
  // before the first value.
  const uint32_t disabled = backgroundColors[kVisualDisabled];
  if (s == kControlDisabled && disabled)
    fillView->SetBackgroundColor(disabled);
  else if (value)
    fillView->SetBackgroundColor(kProgressFillColor);
}

}  // namespace gui
