// CDragTracker: moves a target view with the pointer while the user drags
// it, and measures the pointer's velocity for a fling.
//
// OnPress (a press on the target) notes the pointer and registers the
// tracker as one of the application's pointer listeners; each pointer
// move then places the target so that it keeps its offset to the pointer
// (along the axes of its mode, within the clamps) and takes a velocity
// sample; OnRelease unregisters and gives the mean velocity of the last
// five samples when the pointer went more than 10 pixels from the press.
// In thumb mode (a scroll bar's thumb) the target moves against the
// pointer, scaled by its height over 456.
//
// Registered from press to release (pointer_gesture.h). Owners set the
// public fields directly.
#pragma once

#include <stdint.h>

#include "gui/framework/gestures/clamp.h"
#include "gui/framework/gestures/pointer_gesture.h"

namespace gui {

inline constexpr int kVelocitySamples = 5;
inline constexpr int32_t kFlingSlop = 10;
inline constexpr int32_t kThumbScale = 456;

class CDragTracker : public CPointerGesture {
 public:
  void OnPress();
  void OnRelease() override;
  void OnMove(int32_t x, int32_t y, uint32_t flags) override;

  int32_t minX = kNoClamp, minY = kNoClamp, maxX = kNoClamp, maxY = kNoClamp;
  int32_t pressX = 0, pressY = 0;
  int32_t offsetX = 0, offsetY = 0;
  uint64_t previousTime = 0, lastTime = 0;  // counter values
  int32_t previousX = 0, previousY = 0, lastX = 0, lastY = 0;
  double samplesX[kVelocitySamples] = {}, samplesY[kVelocitySamples] = {};
  int32_t ringIndex = 0;
  int32_t sampleCount = 0;
  double velocityX = 0, velocityY = 0;  // px/s
  uint8_t thumbMode = 0;

 private:
  void Sample(int32_t x, int32_t y);
};

}  // namespace gui
