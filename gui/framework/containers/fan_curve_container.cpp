/*
 * Draws a five-point curve and lets the user edit it, with the positions of the views in the graph
 * view's layout as the working state. Properties bring in the record, SetMode picks what is shown,
 * and a pointer release or a key step sets modified and then sends the activate event. Draw shows
 * either the mode's table from the record or, in manual mode, the saved and the current curve.
 * savedX and savedY are the undo copy: SavePoints fills it from the views, RestorePoints puts it
 * back, and Draw takes a new copy when the layout has set saveRequest.
 */
#include "gui/framework/containers/fan_curve_container.h"

#include "base/memory.h"
#include "gfx/canvas/canvas.h"
#include "gfx/canvas/paint.h"
#include "gui/framework/input/pointer_router.h"
#include "gui/framework/views/layout_scale.h"
#include "gui/framework/views/view.h"
#include "gui/framework/views/window_manager.h"

namespace gui {

namespace {

// Where each mode's table of five x then five y values starts: the
// record's Standard (mode 0), Silent (1), Turbo (2), Manual (3) and
// full-speed (4) blocks.
constexpr uint32_t kModeTableOffset[kFanCurveModes] = {16, 56, 96, 176, 136};
// Byte offsets into the record. It is held as a plain byte array, so its words go through the
// unaligned load and store helpers.
constexpr uint32_t kFanNumberOffset = 0, kOutputTypeOffset = 8, kFanOffChoiceOffset = 13;
// Both kinds of curve fill this exactly: two lead-in points, five for the curve and one at the
// right edge.
constexpr int kPolylinePoints = 8;

// The cast drops the fraction: 101 at a scale of 1.25 is 126.25 and gives 126.
int32_t ScaledBy(int32_t v, float f) { return int32_t(float(v) * f); }

}  // namespace

// A failed allocation leaves the later pointers null, so the other methods test layout and
// graphView before use.
CFanCurveContainer::CFanCurveContainer(CView* parent) : CControlBase(parent) {
  SetClassName(kFanCurveClass);
  if (!innerView) return;
  graphView = new CView(innerView);
  if (!graphView) return;
  layout = new CurvePointsLayout();
  if (!layout) return;
  graphView->SetLayout(layout);
  layout->Release();  // the graph view holds the only reference
}

void CFanCurveContainer::ApplyProperties(const PropertyListEntry* list) {
  CControlBase::ApplyProperties(list);
  for (const PropertyListEntry* e = list; e; e = e->next) {
    uint64_t n = 0;
    if (!PropertyNumber(e, &n)) continue;
    switch (e->id) {
      case kPropFanCurveRecord:
        // A pointer to the fan page's chart record, which the container copies.
        if (!n) break;
        // The source must be readable for the full record size. The three fields below are taken
        // from the copy, not from the caller's memory.
        fw::MemCopy(record, reinterpret_cast<const void*>(uintptr_t(n)), kFanChartRecordSize);
        bottomStart = record[kFanOffChoiceOffset] != 0;
        outputType = fw::LoadUnaligned<uint32_t>(record + kOutputTypeOffset);
        fanNumber = fw::LoadUnaligned<uint32_t>(record + kFanNumberOffset);
        break;
      case kPropFanCurveValueA: valueA = int32_t(n); break;
      case kPropFanCurveValueB: valueB = int32_t(n); break;
      case kPropFanCurveOffsetX: offsetX = int32_t(n); break;
      case kPropFanCurveOffsetY: offsetY = int32_t(n); break;
      default: break;
    }
  }
  if (!layout || !graphView) return;
  // Recomputed on every call, whether or not this list carried layout values, and set before
  // Arrange, which is to place the points with them.
  layout->parameters[0] = ScaledBy(layoutValues[2], LayoutScaleX);
  layout->parameters[1] = ScaledBy(layoutValues[3], LayoutScaleY);
  layout->parameters[2] = ScaledBy(layoutValues[4], LayoutScaleX);
  layout->parameters[3] = ScaledBy(layoutValues[5], LayoutScaleY);
  layout->Arrange(graphView);
}

// The inner view is inset on both sides and the graph view fills it: a width of 600 with
// innerOffsetX 8 gives 584 to both.
void CFanCurveContainer::OnResizedWidth() {
  CView* view = GetView();
  if (!view || !innerView) return;
  innerView->SetWidth(view->GetWidth() - 2 * innerOffsetX);
  if (graphView) graphView->SetWidth(innerView->GetWidth());
}

void CFanCurveContainer::OnResizedHeight() {
  CView* view = GetView();
  if (!view || !innerView) return;
  innerView->SetHeight(view->GetHeight() - 2 * innerOffsetY);
  if (graphView) graphView->SetHeight(innerView->GetHeight());
}

void CFanCurveContainer::SetMode(uint32_t m) {
  mode = m;
  if (!layout) return;
  const uint32_t n = layout->Count();
  for (uint32_t i = 0; i < n; ++i) layout->Point(i)->SetVisible(false);
  // Points 0 and n - 1 stay hidden, so five points show 1, 2 and 3. Writing i + 1 < n keeps the
  // unsigned test right when n is 0.
  if (m == kFanModeManual)
    for (uint32_t i = 1; i + 1 < n; ++i) layout->Point(i)->SetVisible(true);
  layout->active = m == kFanModeManual;
  InvalidateChart();
}

void CFanCurveContainer::GetPoints(int32_t out[10]) const {
  if (!out) return;
  for (uint32_t i = 0; i < kCurvePointCount; ++i) {
    CView* p = layout ? layout->Point(i) : nullptr;
    out[i] = p ? p->GetX() : 0;
    out[kCurvePointCount + i] = p ? p->GetY() : 0;
  }
}

// Reads the views, so pending edits become the new undo copy. A missing point keeps its earlier
// saved values.
void CFanCurveContainer::SavePoints() {
  if (layout)
    for (uint32_t i = 0; i < kCurvePointCount; ++i)
      if (CView* p = layout->Point(i)) savedX[i] = p->GetX(), savedY[i] = p->GetY();
  record[kFanOffChoiceOffset] = bottomStart;
  fw::StoreUnaligned<uint32_t>(record + kOutputTypeOffset, outputType);
  // Outside manual mode the flag stays, so unsaved manual edits are still marked after a preset is
  // shown.
  if (mode == kFanModeManual) modified = 0;
}

void CFanCurveContainer::RestorePoints() {
  if (mode != kFanModeManual || !layout) return;
  // The undo copy is a curve in order already: no constraint runs while
  // its points go back.
  const uint8_t wasActive = layout->active;
  layout->active = 0;
  for (uint32_t i = 0; i < kCurvePointCount; ++i)
    if (CView* p = layout->Point(i)) {
      p->SetX(savedX[i]);
      p->SetY(savedY[i]);
    }
  // Pending events are delivered while active is still 0. Dispatched after the next line, they
  // would find the constraints switched on again.
  GetEventPump()->DispatchPending();
  layout->active = wasActive;
  // The mode is manual here, so this also clears modified: a restored curve counts as unedited.
  SavePoints();
  InvalidateChart();
}

void CFanCurveContainer::InvalidateChart() {
  CView* view = GetView();
  if (!view) return;
  if (CWindowManager* wm = GetWindowManager()) wm->Invalidate(view);
  view->Invalidate();
}

void CFanCurveContainer::OnPointerUp(int32_t, int32_t, uint32_t, CView*) {
  InvalidateChart();
  CWindowManager* wm = GetWindowManager();
  if (CView* tip = wm ? wm->TooltipView() : nullptr) {
    tip->SetX(0);
    tip->SetY(0);
    tip->SetWidth(0);
    tip->SetHeight(0);
    tip->SetVisible(false);
    tip->SendToBack();
    tip->Invalidate();
  }
  // Set before the event goes out, so a handler that calls SavePoints in manual mode leaves the
  // flag cleared.
  modified = 1;
  if (HasOwner()) SendEvent(kEventActivate, nullptr);
}

// True means the key was used up. On false, OnNotify hands the code to the owner's ancestor, so
// arrows still work for navigation when no movable point has the focus.
bool CFanCurveContainer::MovePointByKey(uint32_t code) {
  if (mode != kFanModeManual || !layout || !layout->active || !layout->HasCurve()) return false;
  CKeyRouter* router = GetKeyRouter();
  CView* p = router ? router->FocusedView() : nullptr;
  const int32_t i = layout->IndexOf(p);
  // Only the inner points 1 to 3 move. The index test comes before p is dereferenced, as there may
  // be no focused view.
  if (i < 1 || i > int32_t(kCurvePointCount) - 2 || !p->IsVisible()) return false;
  // The moved point is the one the constraints keep in place: in front.
  p->BringToFront();
  switch (code) {
    // The step is made in whole degrees and converted back to pixels, so its size on screen
    // follows the chart's scale.
    case kNotifyLeft: p->SetX(CurveX(CurveTemperature(p->GetX()) - 1)); break;
    case kNotifyRight: p->SetX(CurveX(CurveTemperature(p->GetX()) + 1)); break;
    // More duty means a smaller y, since the chart's bottom is CurveY(0).
    case kNotifyUp: p->SetY(CurveY(CurveDuty(p->GetY()) + 1)); break;
    case kNotifyDown: p->SetY(CurveY(CurveDuty(p->GetY()) - 1)); break;
    default: return false;
  }
  InvalidateChart();
  modified = 1;
  if (HasOwner()) SendEvent(kEventActivate, nullptr);
  return true;
}

void CFanCurveContainer::OnNotify(uint32_t code) {
  if (MovePointByKey(code)) return;
  if (CView* view = GetView()) view->NotifyOwnerAncestor(code);
}

bool CFanCurveContainer::PresetTable(uint32_t m, int32_t x[5], int32_t y[5]) const {
  if (m >= kFanCurveModes) return false;
  const uint8_t* t = record + kModeTableOffset[m];
  for (int i = 0; i < 5; ++i) {
    // The y values follow five 4-byte x values, hence the 20. For mode 1, which starts at 56, x[2]
    // is at byte 64 and y[2] at byte 84.
    x[i] = ScaledBy(fw::LoadUnaligned<int32_t>(t + 4 * i), LayoutScaleX);
    y[i] = ScaledBy(fw::LoadUnaligned<int32_t>(t + 20 + 4 * i), LayoutScaleY);
  }
  return true;
}

void CFanCurveContainer::Draw(gfx::Canvas* canvas) {
  if (!canvas) return;
  CWidget::Draw(canvas);
  if (!layout) return;
  // Served before anything is drawn from the saved arrays, so the grey curve already matches the
  // new copy in this frame.
  if (layout->saveRequest) {
    layout->saveRequest = 0;
    SavePoints();
  }
  if (layout->Count() == 0) return;
  CView* view = GetView();
  const float xo = float(offsetX), yo = float(offsetY);
  const float h = float(graphView ? graphView->GetHeight() : 0), w = float(view ? view->GetWidth() : 0);
  gfx::Paint paint;
  paint.SetAntiAlias(true);
  paint.SetStyle(gfx::Paint::Style::kStroke);
  // The grid: every 10 degrees and every 10 % of duty over the chart.
  const float cw = float(CurveX(100)), ch = float(CurveY(0));
  paint.SetStrokeWidth(1.0f);
  paint.SetColor(kFanGridColor);
  // Eleven lines each way, as both borders are included. With cw 400, column 3 is at xo + 120.
  for (int k = 0; k <= 10; ++k) {
    const float gx = xo + cw * float(k) / 10.0f, gy = yo + ch * float(k) / 10.0f;
    const gfx::Point column[2] = {{gx, yo}, {gx, yo + ch}}, row[2] = {{xo, gy}, {xo + cw, gy}};
    canvas->DrawPoints(gfx::Canvas::PointMode::kLines, 2, column, paint);
    canvas->DrawPoints(gfx::Canvas::PointMode::kLines, 2, row, paint);
  }
  paint.SetStrokeWidth(2.0f);
  gfx::Point p[kPolylinePoints];
  if (mode != kFanModeManual) {
    int32_t x[5], y[5];
    if (!PresetTable(mode, x, y)) return;
    p[0] = {xo, h - yo};
    p[1] = {xo, float(y[0]) + yo};
    for (int k = 0; k < 5; ++k) p[2 + k] = {float(x[k]) + xo, float(y[k]) + yo};
    // The last duty is carried level to the right edge, as the first one is to the left edge.
    p[7] = {w - xo, float(y[4]) + yo};
    paint.SetColor(kFanCurveColor);
    canvas->DrawPoints(gfx::Canvas::PointMode::kPolygon, kPolylinePoints, p, paint);
    return;
  }
  // The manual polyline has room for the five points of a curve only.
  if (!layout->HasCurve()) return;
  auto polyline = [&](const int32_t* x, const int32_t* y, uint32_t colour) {
    int n = 0;
    p[n++] = {xo, h - yo};
    // With bottomStart the line runs along the bottom and rises straight up at point 1; otherwise
    // it comes in level from the left edge. For x[1] 80, xo 10, h 300 and yo 10, the second vertex
    // is (90, 290) in the first case and (10, y[1] + 10) in the second.
    p[n++] = bottomStart ? gfx::Point{float(x[1]) + xo, h - yo} : gfx::Point{xo, float(y[1]) + yo};
    p[n++] = {float(x[1]) + xo, float(y[1]) + yo};
    // Point 1 is repeated in the place of point 0, which the manual curve does not use. The extra
    // segment has no length and the count stays at eight.
    p[n++] = {float(x[1]) + xo, float(y[1]) + yo};
    for (uint32_t k = 2; k < kCurvePointCount; ++k) p[n++] = {float(x[k]) + xo, float(y[k]) + yo};
    p[n++] = {w - xo, float(y[4]) + yo};
    paint.SetColor(colour);
    canvas->DrawPoints(gfx::Canvas::PointMode::kPolygon, size_t(n), p, paint);
  };
  int32_t cx[kCurvePointCount], cy[kCurvePointCount];
  for (uint32_t k = 0; k < kCurvePointCount; ++k) cx[k] = layout->Point(k)->GetX(), cy[k] = layout->Point(k)->GetY();
  polyline(savedX, savedY, kFanUndoColor);
  // Drawn last, so the current curve covers the undo curve where the two agree.
  polyline(cx, cy, kFanManualColor);
}

}  // namespace gui
