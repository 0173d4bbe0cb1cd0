// CKineticScroller: drag a view with the pointer and fling it.
//
// A press stops a fling where it is and starts a drag (the embedded drag
// tracker moves the target with the pointer). A release with a velocity
// flings the target: each axis runs to where it would come to rest under
// a constant deceleration D from its release speed (snapped to the
// owner's step, when set), both axes in one time T = the longer axis's
// time, at least 0.5 s, eased by the fling easing (quadratic ease-out: the
// axis that sets T moves exactly as under D); the target stays within the
// clamps. A deceleration of 0 or less gives no fling.
//
// The owner aims the scroller at its target (SetTarget, or the public
// fields for the tracker and the scroller apart) and keeps the target
// alive while the scroller is idle; during a drag or fling the scroller
// watches it, and a target that goes stops the fling.
#pragma once

#include <stdint.h>

#include "gui/framework/gestures/clamp.h"
#include "gui/framework/gestures/drag_tracker.h"
#include "gui/framework/runtime/animation.h"

namespace gui {

inline constexpr float kDefaultDeceleration = 1400.0f;
inline constexpr double kMinFlingSeconds = 0.5;

class CKineticScroller : public CAnimationClient, public ViewWatcher {
 public:
  explicit CKineticScroller(int32_t axisMode = kAxisBoth);
  ~CKineticScroller() override;

  void SetTarget(CView* view);
  void OnPress();
  void OnRelease();
  // The fling's step: places the target at the eased point between start
  // and end.
  void OnProgress(uint32_t id, double eased);
  void Step(uint32_t id, double eased) override { OnProgress(id, eased); }
  void Finished(uint32_t id) override { StopWatchingViews(); }
  void OnViewGone(CView* view) override;

  CDragTracker tracker;
  CAnimation animation;
  CView* target = nullptr;
  int32_t axisMode;
  float deceleration = kDefaultDeceleration;  // px/s^2
  int32_t minX = kNoClamp, maxX = kNoClamp, minY = kNoClamp, maxY = kNoClamp;
  int32_t startX = 0, startY = 0, endX = 0, endY = 0;
  uint8_t snap = 1;
  int32_t snapStepX = 0, snapStepY = 0;  // 0: no snapping on that axis
  EasingFunction flingEasing = EaseOutQuad;
};

}  // namespace gui
