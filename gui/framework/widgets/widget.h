// CWidget: the base of every control and container. It owns a view (made
// under the parent view, which then holds it) and an inner view inside it
// at the inner offsets, clipping its children; it draws a rounded
// background in up to three passes (glow, frame, fill: the view's shadow,
// draw-frame and draw-fill switches), and it hands pointer presses to one
// of its gesture helpers when that mode is on, else to the parent view.
// A drag ends with the release also passed on to the parent view, so a
// container sees where a dragged child was dropped.
//
// References: 2 after construction, as every element; the creator drops
// one when the view tree is to keep the widget.
#pragma once

#include <stdint.h>

#include "gui/framework/gestures/drag_tracker.h"
#include "gui/framework/gestures/kinetic_scroller.h"
#include "gui/framework/gestures/resize_tracker.h"
#include "gui/framework/views/element.h"

namespace gui {

// What a drag tracker shows its owner's readers: pressed is 1 from a press
// to its release while the tracker follows the pointer.
struct DragState {
  uint8_t pressed;
  int32_t pressX, pressY;    // screen pixels
  int32_t offsetX, offsetY;  // target position minus pointer
  double velocityX, velocityY;
};

class CWidget : public CElement {
 public:
  // `parent` may be null (the creator then owns the view through the
  // element).
  explicit CWidget(CView* parent);
  ~CWidget() override;

  void Draw(gfx::Canvas* canvas) override;
  void OnPointerDown(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnPointerUp(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnPointerEnter(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnResizedWidth() override;
  void OnResizedHeight() override;
  CWidget* AsWidget() override { return this; }

  // A copy of the drag tracker's state into *out; returns out.
  virtual DragState* GetDragTracker(DragState* out);
  bool IsDragPressed() const { return dragTracker.pressed != 0; }

  CView* GetInnerView() const { return innerView; }

  int32_t innerOffsetX = 30;
  int32_t innerOffsetY = 30;
  uint32_t fillColor = 0x80FFFFFF;
  uint32_t frameColor = 0xFF404040;
  uint32_t glowColor = 0xFF000000;
  int32_t cornerRadius = 5;
  int32_t inset = 10;
  bool dragMode = false;
  bool resizeMode = false;
  bool kineticMode = false;
  CDragTracker dragTracker;
  CResizeTracker resizeTracker;
  CKineticScroller kineticScroller{kAxisBoth};
  CView* innerView = nullptr;  // child of the view; lives with it
};

}  // namespace gui
