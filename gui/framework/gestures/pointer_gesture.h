// What the drag and resize trackers share: from a press to its release a
// gesture is one of the application's pointer listeners, so it gets every
// pointer move, and it watches its target. A press while it is registered
// keeps its slot (lost releases cannot use the slots up); every release,
// also one the application forces (CancelPointerPress), gives the slot
// up; a target that goes ends the gesture.
#pragma once

#include <stdint.h>

#include "gui/framework/runtime/application.h"
#include "gui/framework/views/view_watcher.h"

namespace gui {

class CView;

// Axis modes of the gestures.
enum : int32_t { kAxisX = 0, kAxisY = 1, kAxisBoth = 2 };

class CPointerGesture : public PointerListener, public ViewWatcher {
 public:
  // Pointer position in screen pixels.
  virtual void OnMove(int32_t x, int32_t y, uint32_t flags) = 0;
  virtual void OnRelease() = 0;

  void Move(int32_t x, int32_t y, uint32_t flags) override { OnMove(x, y, flags); }
  void CancelPress() override { OnRelease(); }
  void OnViewGone(CView* view) override;

  uint8_t pressed = 0;
  CView* target = nullptr;
  int32_t axisMode = kAxisBoth;
  int32_t slot = -1;  // the pointer-listener slot, -1: none

 protected:
  ~CPointerGesture() override { EndGesture(); }
  // Registers (slot -1 when the table is full), watches, marks pressed.
  void BeginGesture();
  // Unregisters, stops watching, clears pressed.
  void EndGesture();
};

}  // namespace gui
