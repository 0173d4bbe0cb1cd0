#include "gui/framework/gestures/resize_tracker.h"

#include "gui/framework/views/view.h"

namespace gui {

CResizeTracker::~CResizeTracker() { OnRelease(); }

void CResizeTracker::OnViewGone(CView* view) {
  if (view != target) return;
  target = nullptr;
  OnRelease();
}

void CResizeTracker::OnPress() {
  CApplication* app = GetApplication();
  if (!target || !app) return;
  pressX = static_cast<int32_t>(app->pointerX);
  pressY = static_cast<int32_t>(app->pointerY);
  pressWidth = target->GetWidth();
  pressHeight = target->GetHeight();
  uint32_t s = app->AddPointerListener(this);
  slot = s == kNoSlot ? -1 : static_cast<int32_t>(s);
  pressed = 1;
  StartWatchingViews();
}

void CResizeTracker::OnMove(int32_t x, int32_t y, uint32_t) {
  if (!pressed || !target) return;
  const int32_t w = ApplyClamp(pressWidth + (x - pressX), minWidth, maxWidth);
  const int32_t h = ApplyClamp(pressHeight + (y - pressY), minHeight, maxHeight);
  if (axisMode == kAxisX || axisMode == kAxisBoth) target->SetWidth(w);
  if (target && (axisMode == kAxisY || axisMode == kAxisBoth)) target->SetHeight(h);
}

void CResizeTracker::OnRelease() {
  if (CApplication* app = ApplicationIfMade()) app->RemovePointerListener(this);
  slot = -1;
  pressed = 0;
  StopWatchingViews();
}

}  // namespace gui
