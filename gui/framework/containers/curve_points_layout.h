// CurvePointsLayout: the layout of a fan curve's graph view. It places
// nothing: it takes over the point controls added to the graph view (they
// become draggable, hidden until the container shows them) and, while it
// is active, keeps the dragged point - the graph view's last child, since
// a press raises it - inside the graph and in order:
//  - x: the inner points stay at least 5 degrees apart and within the
//    first and the last point (temperature steps, CurveTemperature);
//  - y: a point stays inside the graph; the points before it are never
//    higher, the points after it never lower, and no point is below a
//    hidden first point or above a hidden last point.
// The steps need the five points of a curve: with any other number of
// points they do nothing. After each step the chart is redrawn and, while
// the point is dragged, the tooltip shows its temperature and duty.
//
// Chart units: 495 pixels span 100 degrees and 246 pixels 100 % of duty
// (duty 0 at the bottom) at 1024 x 768, both times the layout factors at
// other sizes.
//
// The item list starts with room for 200 points and grows; a point it
// cannot hold stays an ordinary child of the graph view.
#pragma once

#include <stdint.h>

#include "gui/framework/containers/item_list.h"
#include "gui/framework/runtime/event_pump.h"
#include "gui/framework/views/layout.h"
#include "uefi/types.h"

namespace gui {

class CView;
class CurvePointsLayout;

inline constexpr uint32_t kCurvePointCount = 5;
inline constexpr int32_t kCurveMinGap = 5;  // degrees between inner points

// Temperature of an x position, its inverse, and the duty of a y position
// (and its inverse), in the chart's units at the current layout factors.
int32_t CurveTemperature(int32_t x);
int32_t CurveX(int32_t temperature);
int32_t CurveDuty(int32_t y);
int32_t CurveY(int32_t duty);
// The tooltip's text of a point: "Temperature: T°C\nFan Power Duty: D%"
// into `out` (room for 64 units).
void CurveTooltipText(int32_t temperature, int32_t duty, CHAR16* out);

class CurvePointsListener : public CEventListener {
 public:
  CurvePointsListener(CurvePointsLayout* layout, bool y) : layout_(layout), y_(y) {}
  void Invoke() override;
  void Forget() { layout_ = nullptr; }

 private:
  CurvePointsLayout* layout_;
  bool y_;
};

class CurvePointsLayout : public CLayout {
 public:
  CurvePointsLayout();
  ~CurvePointsLayout() override;

  void Arrange(CView*) override {}
  void ChildAdded(CView* view, CView* child) override;
  void ChildRemoved(CView* view, CView* child) override;

  // The constraint steps for the dragged point (no-ops unless active with
  // its graph view and five points, and the point visible).
  void ConstrainX();
  void ConstrainY();

  uint32_t Count() const { return items.Count(); }
  CView* Point(uint32_t i) const { return items.At(i); }
  bool HasCurve() const { return items.Count() == kCurvePointCount; }
  int32_t IndexOf(const CView* v) const;

  CView* graphView = nullptr;
  int32_t parameters[4] = {};  // 342-345, scaled; not used for placement
  ItemList items;              // the point views, in the order added
  uint8_t active = 1;
  uint8_t saveRequest = 0;

 private:
  // The dragged point and its index, or null.
  CView* Dragged(int32_t* index) const;
  void AfterStep(CView* q);
  CurvePointsListener* listenX_ = nullptr;
  CurvePointsListener* listenY_ = nullptr;
};

}  // namespace gui
