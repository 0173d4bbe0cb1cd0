/*
 * Corrects a curve point while it is dragged and shows its values. ChildAdded hangs two shared
 * listeners on each point, one for x and one for y events; they call ConstrainX or ConstrainY,
 * which get the point from Dragged, adjust it and finish in AfterStep. The x steps compare whole
 * degrees and move only the dragged point, while the y steps compare pixels and push neighbours
 * along. Indexes follow the order of adding, so points must be added from the lowest temperature
 * to the highest.
 */
#include "gui/framework/containers/curve_points_layout.h"

#include <initializer_list>

#include "gui/framework/screen/screen_root.h"
#include "gui/framework/text/tooltip.h"
#include "gui/framework/views/element.h"
#include "gui/framework/views/layout_scale.h"
#include "gui/framework/views/view.h"
#include "gui/framework/views/window_manager.h"
#include "gui/framework/widgets/value_text.h"
#include "gui/framework/widgets/widget.h"

namespace gui {

namespace {

constexpr double kChartWidth = 495.0;   // pixels for 100 degrees at 1024 wide
constexpr double kChartHeight = 246.0;  // pixels for 100 % at 768 high
// The tooltip keeps clear of the screen's right and bottom edges.
constexpr int32_t kTooltipRoomX = 115, kTooltipRoomY = 57, kTooltipBelow = 32;

// A factor of 0 or below counts as 1, which keeps the divisions by the chart size away from zero;
// a factor of 2 gives 990 pixels.
double ChartWidth() { return kChartWidth * (LayoutScaleX > 0 ? LayoutScaleX : 1.0f); }
double ChartHeight() { return kChartHeight * (LayoutScaleY > 0 ? LayoutScaleY : 1.0f); }

CWidget* WidgetOf(const CView* v) {
  CElement* owner = v ? v->GetOwner() : nullptr;
  return owner ? owner->AsWidget() : nullptr;
}

uint32_t Append(CHAR16* out, uint32_t at, const char16_t* s) {
  while (*s) out[at++] = *s++;
  return at;
}

uint32_t AppendNumber(CHAR16* out, uint32_t at, int32_t v) {
  CHAR16 digits[kDecimalTextUnits];
  IntToDecimalString(v, digits);
  return Append(out, at, reinterpret_cast<const char16_t*>(digits));
}

}  // namespace

// Rounds to the nearest degree, so a round trip can shift a pixel: at factor 1, x 100 is 20.2,
// hence 20 degrees, and CurveX(20) gives 99.
int32_t CurveTemperature(int32_t x) { return int32_t(double(x) * 100.0 / ChartWidth() + 0.5); }
int32_t CurveX(int32_t temperature) { return int32_t(double(temperature) * ChartWidth() / 100.0 + 0.5); }
// y grows downwards and duty upwards: at factor 1, y 0 is 100 % and y 246 is 0 %.
int32_t CurveDuty(int32_t y) { return int32_t((ChartHeight() - double(y)) * 100.0 / ChartHeight() + 0.5); }
int32_t CurveY(int32_t duty) { return int32_t(ChartHeight() - double(duty) * ChartHeight() / 100.0 + 0.5); }

// Even with two 11-character numbers the text takes 56 units, terminator included.
void CurveTooltipText(int32_t temperature, int32_t duty, CHAR16* out) {
  uint32_t at = Append(out, 0, u"Temperature: ");
  at = AppendNumber(out, at, temperature);
  at = Append(out, at, u"\u00B0C\nFan Power Duty: ");
  at = AppendNumber(out, at, duty);
  at = Append(out, at, u"%");
  out[at] = 0;
}

void CurvePointsListener::Invoke() {
  if (!layout_) return;
  if (y_)
    layout_->ConstrainY();
  else
    layout_->ConstrainX();
}

CurvePointsLayout::CurvePointsLayout() {
  listenX_ = new CurvePointsListener(this, false);
  listenY_ = new CurvePointsListener(this, true);
}

CurvePointsLayout::~CurvePointsLayout() {
  for (CurvePointsListener* l : {listenX_, listenY_}) {
    if (!l) continue;
    // Forget comes first, so a listener that is still held elsewhere finds no layout and its
    // Invoke does nothing.
    l->Forget();
    l->Release();
  }
}

int32_t CurvePointsLayout::IndexOf(const CView* v) const {
  for (uint32_t i = 0; i < items.Count(); ++i)
    if (items.At(i) == v) return int32_t(i);
  return -1;
}

void CurvePointsLayout::ChildAdded(CView* view, CView* child) {
  if (!view || !child || IndexOf(child) >= 0) return;
  graphView = view;
  if (!items.Add(child)) return;  // no room: an ordinary child
  child->SetAcceptsPointer(true);
  child->SetLayoutExcluded(true);
  child->SetId(0);
  if (CWidget* w = WidgetOf(child)) {
    w->dragMode = true;
    w->dragTracker.axisMode = kAxisBoth;
  }
  child->AddListener(listenX_, kViewEventX);
  child->AddListener(listenY_, kViewEventY);
  child->SetVisible(false);
}

void CurvePointsLayout::ChildRemoved(CView*, CView* child) {
  if (IndexOf(child) < 0) return;
  items.Remove(child);
  child->RemoveListener(listenX_);
  child->RemoveListener(listenY_);
  child->SetLayoutExcluded(false);
  CWidget* w = WidgetOf(child);
  if (w) {
    w->dragMode = false;
    w->dragTracker.axisMode = kAxisBoth;
  }
  // Pointer input stays on only for a widget that is in resize or kinetic mode.
  child->SetAcceptsPointer(w && (w->resizeMode || w->kineticMode));
}

CView* CurvePointsLayout::Dragged(int32_t* index) const {
  if (!active || !graphView || !HasCurve()) return nullptr;
  CView* q = graphView->GetLastChild();
  // For a graph view without children q is null and IndexOf gives -1, so the test below returns
  // before using q.
  const int32_t i = IndexOf(q);
  if (i < 0 || !q->IsVisible()) return nullptr;
  *index = i;
  return q;
}

void CurvePointsLayout::ConstrainX() {
  int32_t i = 0;
  CView* q = Dragged(&i);
  if (!q) return;
  auto X = [this](uint32_t k) { return items.At(k)->GetX(); };
  auto Right = [this](uint32_t k) { return items.At(k)->GetX() + items.At(k)->GetWidth(); };
  const int32_t x = q->GetX(), right = x + q->GetWidth();
  bool move = false;
  int32_t t = 0;
  switch (i) {
    case 1:
      if (x < X(0)) {
        t = CurveTemperature(X(0)), move = true;
      } else if (CurveTemperature(right) + 1 > CurveTemperature(X(2))) {
        t = CurveTemperature(X(2)) - kCurveMinGap, move = true;
      }
      break;
    case 2:
      // The lower neighbour is tested first and wins if both tests hold. With point 1 at x 99 (20
      // degrees) and 20 pixels wide, its right edge reads 24; x 120 reads 24 too, so t is 25 and x
      // becomes 124.
      if (CurveTemperature(x) < CurveTemperature(Right(1)) + 1) {
        t = CurveTemperature(X(1)) + kCurveMinGap, move = true;
      } else if (CurveTemperature(right) + 1 > CurveTemperature(X(3))) {
        t = CurveTemperature(X(3)) - kCurveMinGap, move = true;
      }
      break;
    case 3:
      if (CurveTemperature(x) < CurveTemperature(Right(2)) + 1) {
        t = CurveTemperature(X(2)) + kCurveMinGap, move = true;
      } else if (x > X(4)) {
        t = CurveTemperature(X(4)), move = true;
      }
      break;
    default: break;  // the end points do not move
  }
  // A point already at its limit gives the same x again and is left alone, even where its width
  // keeps the test above true.
  if (move && CurveX(t) != x) q->SetX(CurveX(t));
  AfterStep(q);
}

void CurvePointsLayout::ConstrainY() {
  int32_t i = 0;
  CView* q = Dragged(&i);
  if (!q) return;
  // Inside the graph, in the graph's own coordinates.
  const int32_t bottom = graphView->GetHeight() - q->GetHeight();
  if (q->GetY() > bottom)
    q->SetY(bottom);
  else if (q->GetY() < 0)
    q->SetY(0);
  const uint32_t n = items.Count();
  if (i > 0) {
    int32_t m = q->GetY();
    CView* first = items.At(0);
    // A smaller y is a higher duty. A hidden first point acts as a floor for the duty, so q is
    // lifted to its height.
    if (!first->IsVisible() && first->GetY() < m) {
      m = first->GetY();
      q->SetY(m);
    }
    // Earlier points that are now higher than q are pulled down to it. With y values 200, 150 and
    // 100, dragging the third to 170 moves the second to 170; the first, at 200, ends the loop,
    // since the points before it are already in order.
    for (int32_t k = i - 1; k >= 0; --k) {
      CView* p = items.At(uint32_t(k));
      if (!p->IsVisible() || p->GetY() >= m) break;
      p->SetY(m);
    }
  }
  if (uint32_t(i) + 1 < n) {
    int32_t m = q->GetY();
    CView* last = items.At(n - 1);
    // The mirror case: a hidden last point caps the duty, and later points lower than q are then
    // lifted to it.
    if (!last->IsVisible() && m < last->GetY()) {
      m = last->GetY();
      q->SetY(m);
    }
    for (uint32_t k = uint32_t(i) + 1; k < n; ++k) {
      CView* p = items.At(k);
      if (!p->IsVisible() || p->GetY() <= m) break;
      p->SetY(m);
    }
  }
  AfterStep(q);
}

void CurvePointsLayout::AfterStep(CView* q) {
  // Only the nearest ancestor with an owner is invalidated.
  for (CView* a = graphView->GetParent(); a; a = a->GetParent())
    if (a->GetOwner()) {
      if (CWindowManager* wm = GetWindowManager()) wm->Invalidate(a);
      break;
    }
  CWidget* w = WidgetOf(q);
  if (!w || !w->IsDragPressed()) return;
  CWindowManager* wm = GetWindowManager();
  CScreenRoot* root = GetScreenRoot();
  CView* pointer = wm ? wm->PointerView() : nullptr;
  CView* tipView = wm ? wm->TooltipView() : nullptr;
  if (!pointer || !tipView || !root) return;
  const int32_t px = pointer->GetAbsX(), py = pointer->GetAbsY();
  // Too near the right or bottom edge the tooltip is neither moved nor given new text.
  if (!(px + kTooltipRoomX < int32_t(root->Width()) && py + kTooltipRoomY < int32_t(root->Height()))) return;
  CElement* owner = tipView->GetOwner();
  if (!owner || !owner->IsClass(kTooltipClass)) return;
  CHAR16 text[64];
  CurveTooltipText(CurveTemperature(q->GetX()), CurveDuty(q->GetY()), text);
  tipView->SetX(px);
  tipView->SetY(py + kTooltipBelow);
  // The text sizes the frame (two lines and the margins).
  static_cast<CTooltip*>(owner)->SetText(text);
  tipView->SetVisible(true);
  tipView->BringToFront();
}

}  // namespace gui
