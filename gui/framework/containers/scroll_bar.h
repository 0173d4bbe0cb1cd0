// CScrollBar: the scrolling viewport of the scrolling containers. Its view
// clips a content view placed inside it; an embedded kinetic scroller
// moves the content when the user drags it (with fling and easing) within
// limits that keep the content covering the viewport: x from (viewport
// width - content width) to 0, y from (viewport height - content height)
// to 0. A vertical bar also draws a 3-pixel white thumb 10 pixels from the
// right edge showing the visible part of the content, and a press on the
// thumb drags the content by the thumb (the tracker's thumb mode).
//
// The owner attaches the content view (a child of the bar's view) right
// after construction; until then the bar draws no thumb and ignores
// presses. Notifications of the content's controls (layout,
// navigation, focus) go on to the nearest owner above the bar.
#pragma once

#include <stdint.h>

#include "gui/framework/gestures/kinetic_scroller.h"
#include "gui/framework/runtime/event_pump.h"
#include "gui/framework/views/element.h"

namespace gui {

enum : int32_t { kScrollVertical = 1, kScrollHorizontal = 2 };

inline constexpr int32_t kThumbInset = 10;  // from the viewport's right edge
inline constexpr float kThumbWidth = 3.0f;
inline constexpr uint32_t kThumbColor = 0xFFFFFFFF;

class CScrollBar;

// The bar's deferred reactions to its views' changes; the bar forgets them
// when it goes.
class CScrollBarListener : public CEventListener {
 public:
  enum Kind { kRedraw, kRanges };
  CScrollBarListener(CScrollBar* bar, Kind kind) : bar_(bar), kind_(kind) {}
  void Invoke() override;
  void Forget() { bar_ = nullptr; }

 private:
  CScrollBar* bar_;
  Kind kind_;
};

// The thumb of a viewport v over content c at content y (v < c).
struct ThumbGeometry {
  int32_t top;
  int32_t length;
};
ThumbGeometry ComputeThumb(int32_t viewport, int32_t content, int32_t contentY);

class CScrollBar : public CElement {
 public:
  // `orientation` 1 vertical (the scroller moves y only), 2 horizontal (x
  // only).
  CScrollBar(CView* parent, int32_t orientation);
  ~CScrollBar() override;

  void Attach(CView* content);
  CView* GetContent() const { return content_; }
  // Both limits from the current sizes.
  void UpdateRanges();
  // True with a vertical bar whose content is taller than the viewport.
  bool HasThumb() const;
  ThumbGeometry Thumb() const;

  void Draw(gfx::Canvas* canvas) override;
  void OnPointerDown(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnPointerUp(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnResizedWidth() override;
  void OnResizedHeight() override;
  void OnNotify(uint32_t code) override;

  int32_t orientation;
  CKineticScroller scroller;

 private:
  void UpdateRangeX();
  void UpdateRangeY();
  CView* content_ = nullptr;  // a child of the bar's view
  CScrollBarListener* redraw_ = nullptr;
  CScrollBarListener* ranges_ = nullptr;
};

}  // namespace gui
