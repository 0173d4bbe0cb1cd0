// CResizeTracker: resizes a target view with the pointer: from a press,
// the target's width and height follow the pointer's travel (along the
// axes of its mode, within the clamps) until the release. Registered as a
// pointer listener from press to release (a press while registered keeps
// its slot); a target that goes ends the resize.
#pragma once

#include <stdint.h>

#include "gui/framework/gestures/clamp.h"
#include "gui/framework/gestures/drag_tracker.h"

namespace gui {

class CResizeTracker : public PointerListener, public ViewWatcher {
 public:
  CResizeTracker() = default;
  ~CResizeTracker() override;

  void OnPress();
  void OnRelease();
  void OnMove(int32_t x, int32_t y, uint32_t flags);

  void Move(int32_t x, int32_t y, uint32_t flags) override { OnMove(x, y, flags); }
  void CancelPress() override { OnRelease(); }
  void OnViewGone(CView* view) override;

  CView* target = nullptr;
  int32_t axisMode = kAxisBoth;  // x: width, y: height
  int32_t minWidth = kNoClamp, minHeight = kNoClamp, maxWidth = kNoClamp, maxHeight = kNoClamp;
  uint8_t pressed = 0;
  int32_t pressX = 0, pressY = 0;
  int32_t pressWidth = 0, pressHeight = 0;
  int32_t slot = -1;
};

}  // namespace gui
