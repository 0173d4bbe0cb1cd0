/*
 * Resizes a view from the size and pointer position stored at the press, not from its current
 * size, so clamping and rounding leave no drift.
 */
#include "gui/framework/gestures/resize_tracker.h"

#include "gui/framework/views/view.h"

namespace gui {

void CResizeTracker::OnPress() {
  CApplication* app = GetApplication();
  if (!target || !app) return;
  pressX = static_cast<int32_t>(app->pointerX);
  pressY = static_cast<int32_t>(app->pointerY);
  pressWidth = target->GetWidth();
  pressHeight = target->GetHeight();
  BeginGesture();
}

void CResizeTracker::OnMove(int32_t x, int32_t y, uint32_t) {
  if (!pressed || !target) return;
  // A width of 300 pressed at x 100 becomes 330 at x 130, before the clamps.
  const int32_t w = ApplyClamp(pressWidth + (x - pressX), minWidth, maxWidth);
  const int32_t h = ApplyClamp(pressHeight + (y - pressY), minHeight, maxHeight);
  if (axisMode == kAxisX || axisMode == kAxisBoth) target->SetWidth(w);
  if (target && (axisMode == kAxisY || axisMode == kAxisBoth)) target->SetHeight(h);
}

}  // namespace gui
