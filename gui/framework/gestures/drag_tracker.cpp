/*
 * Turns pointer moves into target positions and speeds. OnPress stores the pointer and the
 * target's offset from it in screen coordinates; OnMove places the target from those press values
 * and adds a speed to a ring of five; OnRelease averages the ring, so the velocity is ready once
 * it returns.
 */
#include "gui/framework/gestures/drag_tracker.h"

#include "gui/framework/runtime/clock.h"
#include "gui/framework/views/view.h"
#include "platform/hw.h"

namespace gui {

namespace {
int32_t Abs(int32_t v) { return v < 0 ? -v : v; }
}  // namespace

void CDragTracker::OnPress() {
  CApplication* app = GetApplication();
  if (target && app) {
    pressX = static_cast<int32_t>(app->pointerX);
    pressY = static_cast<int32_t>(app->pointerY);
    offsetX = target->GetAbsX() - pressX;
    offsetY = target->GetAbsY() - pressY;
    BeginGesture();
  }
  ringIndex = 0;
  sampleCount = 0;
}

void CDragTracker::OnMove(int32_t x, int32_t y, uint32_t) {
  if (pressed && target) {
    CView* parent = target->GetParent();
    // SetX and SetY get positions relative to the parent, so the parent's absolute origin is taken
    // off.
    const int32_t px = parent ? parent->GetAbsX() : 0, py = parent ? parent->GetAbsY() : 0;
    int32_t nx = x + offsetX - px;
    int32_t ny = y + offsetY - py;
    // With a height of 912, a pointer 10 pixels below the press gives 912 * -10 / 456 = -20: the
    // target moves 20 pixels up.
    if (thumbMode) ny = pressY + (target->GetHeight() * (pressY - y)) / kThumbScale + offsetY - py;
    nx = ApplyClamp(nx, minX, maxX);
    ny = ApplyClamp(ny, minY, maxY);
    if (axisMode == kAxisX || axisMode == kAxisBoth) target->SetX(nx);
    // target is tested again because a view that goes during SetX clears it through OnViewGone.
    if (target && (axisMode == kAxisY || axisMode == kAxisBoth)) target->SetY(ny);
  }
  Sample(x, y);
}

void CDragTracker::Sample(int32_t x, int32_t y) {
  previousX = lastX, previousY = lastY, previousTime = lastTime;
  lastX = x, lastY = y, lastTime = hw::ReadTsc();
  // Less than a whole millisecond counts as 1, which avoids a division by zero. 8 pixels in 16 ms
  // give 500 px/s.
  const uint64_t ms = TscToNanoseconds(lastTime - previousTime) / 1'000'000;
  const double elapsed = ms ? static_cast<double>(ms) : 1.0;
  samplesX[ringIndex] = (lastX - previousX) * 1000.0 / elapsed;
  samplesY[ringIndex] = (lastY - previousY) * 1000.0 / elapsed;
  ++sampleCount;
  ringIndex = (ringIndex + 1) % kVelocitySamples;
}

void CDragTracker::OnRelease() {
  EndGesture();
  velocityX = velocityY = 0;
  CApplication* app = ApplicationIfMade();
  // OnPress resets the count but not the ring, so with fewer than five samples some entries would
  // not belong to this drag.
  if (!app || sampleCount < kVelocitySamples) return;
  if (Abs(static_cast<int32_t>(app->pointerX) - pressX) <= kFlingSlop &&
      Abs(static_cast<int32_t>(app->pointerY) - pressY) <= kFlingSlop)
    return;
  for (int i = 0; i < kVelocitySamples; ++i) velocityX += samplesX[i], velocityY += samplesY[i];
  velocityX /= kVelocitySamples;
  velocityY /= kVelocitySamples;
}

}  // namespace gui
