/*
 * Joins a drag and a fling on one target. OnPress stops the animation before the tracker takes
 * hold, so the two don't compete for the position. OnRelease has the tracker work out the velocity
 * first, turns it into end points and a duration, and starts the animation, whose steps arrive in
 * OnProgress.
 */
#include "gui/framework/gestures/kinetic_scroller.h"

#include "gui/framework/runtime/animation_manager.h"
#include "gui/framework/views/view.h"

namespace gui {

namespace {

double Sign(int32_t v) { return v < 0 ? -1.0 : 1.0; }

// The step with the velocity's sign; end rounded to the nearest multiple
// (integer division truncating toward zero).
int32_t Snap(int32_t end, int32_t step, int32_t velocity) {
  // With step 100, an end of 260 at positive velocity gives 100 * (310 / 100) = 300, and -260 at
  // negative velocity gives -300. A step of 0 would divide by zero; the caller skips it.
  const int32_t s = velocity < 0 ? -step : step;
  return s * ((end + s / 2) / s);
}

}  // namespace

CKineticScroller::CKineticScroller(int32_t mode) : axisMode(mode) {
  tracker.axisMode = mode;
  animation.easing = EaseLinear;
  animation.client = this;
  animation.clientId = 0;
}

CKineticScroller::~CKineticScroller() { StopWatchingViews(); }

void CKineticScroller::SetTarget(CView* view) {
  target = view;
  tracker.target = view;
}

void CKineticScroller::OnViewGone(CView* view) {
  if (view != target) return;
  // Cleared first, so a step that comes while the animation stops moves nothing.
  target = nullptr;
  animation.Stop();
  StopWatchingViews();
}

void CKineticScroller::OnPress() {
  animation.Stop();
  tracker.OnPress();
}

void CKineticScroller::OnRelease() {
  tracker.OnRelease();
  const int32_t vx = static_cast<int32_t>(tracker.velocityX);
  const int32_t vy = static_cast<int32_t>(tracker.velocityY);
  if ((axisMode == kAxisX && vx == 0) || (axisMode == kAxisY && vy == 0) || (axisMode == kAxisBoth && !vx && !vy))
    return;
  if (!target || !(deceleration > 0)) return;
  const float d = deceleration;
  const double tx = static_cast<float>(vx < 0 ? -vx : vx) / d;
  const double ty = static_cast<float>(vy < 0 ? -vy : vy) / d;
  double t = tx > ty ? tx : ty;
  // At 350 px/s and 1400 px/s^2 an axis needs 0.25 s and travels 43.75 pixels; the minimum
  // stretches the time to 0.5 s, not the distance.
  if (t < kMinFlingSeconds) t = kMinFlingSeconds;
  startX = target->GetX();
  startY = target->GetY();
  endX = static_cast<int32_t>(vx * tx + startX - Sign(vx) * d * tx * tx * 0.5);
  endY = static_cast<int32_t>(vy * ty + startY - Sign(vy) * d * ty * ty * 0.5);
  if (snap) {
    if (snapStepX) endX = Snap(endX, snapStepX, vx);
    if (snapStepY) endY = Snap(endY, snapStepY, vy);
  }
  animation.Stop();
  animation.timing.duration = static_cast<uint32_t>(t * 1000);
  animation.easing = flingEasing;
  StartWatchingViews();
  StartAnimation(&animation);
}

void CKineticScroller::OnProgress(uint32_t, double eased) {
  if (!target) return;
  // Interpolating from the start point keeps rounding errors from adding up. Clamping comes after
  // snapping, so a limit can hold the target between two steps.
  const int32_t x = ApplyClamp(static_cast<int32_t>((endX - startX) * eased + startX), minX, maxX);
  const int32_t y = ApplyClamp(static_cast<int32_t>((endY - startY) * eased + startY), minY, maxY);
  if (axisMode == kAxisX || axisMode == kAxisBoth) target->SetX(x);
  if (target && (axisMode == kAxisY || axisMode == kAxisBoth)) target->SetY(y);
}

}  // namespace gui
