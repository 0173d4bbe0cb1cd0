// CResizeTracker: resizes a target view with the pointer: from a press,
// the target's width and height follow the pointer's travel (along the
// axes of its mode, within the clamps) until the release. Registered from
// press to release (pointer_gesture.h).
#pragma once

#include <stdint.h>

#include "gui/framework/gestures/clamp.h"
#include "gui/framework/gestures/pointer_gesture.h"

namespace gui {

// axisMode: x the width, y the height.
class CResizeTracker : public CPointerGesture {
 public:
  void OnPress();
  void OnRelease() override { EndGesture(); }
  void OnMove(int32_t x, int32_t y, uint32_t flags) override;

  int32_t minWidth = kNoClamp, minHeight = kNoClamp, maxWidth = kNoClamp, maxHeight = kNoClamp;
  int32_t pressX = 0, pressY = 0;
  int32_t pressWidth = 0, pressHeight = 0;
};

}  // namespace gui
