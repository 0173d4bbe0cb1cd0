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
// A press while registered keeps the tracker's slot; every release (also
// one the application forces, CancelPointerPress) unregisters. While
// pressed the tracker watches its target, and a target that goes ends the
// drag. Owners set the public fields directly.
#pragma once

#include <stdint.h>

#include "gui/framework/gestures/clamp.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/views/view_watcher.h"

namespace gui {

class CView;

// Axis modes of the gestures.
enum : int32_t { kAxisX = 0, kAxisY = 1, kAxisBoth = 2 };

inline constexpr int kVelocitySamples = 5;
inline constexpr int32_t kFlingSlop = 10;
inline constexpr int32_t kThumbScale = 456;

class CDragTracker : public PointerListener, public ViewWatcher {
 public:
  CDragTracker() = default;
  ~CDragTracker() override;

  void OnPress();
  void OnRelease();
  // Pointer position in screen pixels.
  void OnMove(int32_t x, int32_t y, uint32_t flags);

  // The move part's pointer-listener operations.
  void Move(int32_t x, int32_t y, uint32_t flags) override { OnMove(x, y, flags); }
  void CancelPress() override { OnRelease(); }
  void OnViewGone(CView* view) override;

  uint8_t pressed = 0;
  CView* target = nullptr;
  int32_t axisMode = kAxisBoth;
  int32_t minX = kNoClamp, minY = kNoClamp, maxX = kNoClamp, maxY = kNoClamp;
  int32_t pressX = 0, pressY = 0;
  int32_t offsetX = 0, offsetY = 0;
  int32_t slot = -1;
  uint64_t previousTime = 0, lastTime = 0;  // counter values
  int32_t previousX = 0, previousY = 0, lastX = 0, lastY = 0;
  double samplesX[kVelocitySamples] = {}, samplesY[kVelocitySamples] = {};
  int32_t ringIndex = 0;
  int32_t sampleCount = 0;
  double velocityX = 0, velocityY = 0;  // px/s
  uint8_t thumbMode = 0;

 private:
  void Sample(int32_t x, int32_t y);
  void Unregister();
};

}  // namespace gui
