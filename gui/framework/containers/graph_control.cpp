/*
 * Draws one of two charts, chosen by the first settings byte: a preset's curve as a polyline, or a
 * row of samples as a filled area with a line on top. ApplyProperties copies the records and
 * allocates the sample buffer, which other code fills through the public pointer. Drawing only
 * reads this state, and bad or missing data ends it early with just the base widget drawn. A timer
 * client member forwards ticks to the owner and is detached in the destructor.
 */
#include "gui/framework/containers/graph_control.h"

#include "base/memory.h"
#include "base/pool.h"
#include "gfx/canvas/canvas.h"
#include "gfx/canvas/paint.h"
#include "gfx/path/path.h"
#include "gui/framework/image/image_cache.h"
#include "gui/framework/runtime/timer_manager.h"
#include "gui/framework/views/view.h"
#include "gui/framework/widgets/property_ids.h"

namespace gui {

namespace {

// Where each curve kind's table of five x then five y values starts.
constexpr uint32_t kCurveTableOffset[kCurveKinds] = {16, 96, 56, 176, 136};
constexpr uint32_t kCurveKindOffset = 4;
// The samples a graph may hold (one per pixel column).
constexpr uint64_t kMaxSamples = 0x10000;

}  // namespace

CGraphControl::CGraphControl(CView* parent) : CControlBase(parent) { timerClient.owner = this; }

CGraphControl::~CGraphControl() {
  // Cleared first, so a tick from here on does nothing. Both cancels follow because the manager
  // must not keep a pointer to timerClient, which is a member and goes with the control.
  timerClient.owner = nullptr;
  if (CTimerManager* tm = GetTimerManager()) {
    if (timerId && timerId != kNoTimer) tm->CancelTimer(timerId);
    tm->CancelTimersOf(&timerClient);
  }
  fw::PoolFree(samples);
}

void CGraphControl::SetState(uint32_t s) {
  CControlBase::SetState(s);
  if (CView* v = GetView()) v->SetVisible(s != kControlHidden);
}

void CGraphControl::ApplyProperties(const PropertyListEntry* list) {
  CControlBase::ApplyProperties(list);
  for (const PropertyListEntry* e = list; e; e = e->next) {
    uint64_t n = 0;
    if (!PropertyNumber(e, &n)) continue;
    switch (e->id) {
      case kPropWidth:
        // Applying the width again discards the samples, even for the same width, so a pointer to
        // the old buffer must not be kept.
        fw::PoolFreeAndNull(samples);
        sampleCount = n < kMaxSamples ? n : kMaxSamples;
        if (sampleCount) {
          // Zeroed, so the chart starts flat. A width of 300 gives 301 entries, or 602 bytes.
          samples = static_cast<uint16_t*>(fw::PoolAllocZero(size_t(sampleCount + 1) * sizeof(uint16_t)));
          // Keeps the count in step with the buffer; DrawHistory returns on either being empty.
          if (!samples) sampleCount = 0;
        }
        break;
      case kPropGraphCurvePreset:
        if (n) fw::MemCopy(curvePreset, reinterpret_cast<const void*>(uintptr_t(n)), kCurvePresetSize);
        break;
      case kPropGraphOffsetX: offsetX = static_cast<int32_t>(n); break;
      case kPropGraphOffsetY: offsetY = static_cast<int32_t>(n); break;
      case kPropGraphSettings:
        if (n) fw::MemCopy(settings, reinterpret_cast<const void*>(uintptr_t(n)), sizeof settings);
        break;
      case kPropGraphLineColor: lineColor = static_cast<uint32_t>(n); break;
      default: break;
    }
  }
  if (CView* v = GetView()) v->SetShowImage(true);
}

// The values come out unscaled. Kinds are not numbered like the fan container's modes: kind 1
// starts at byte 96, which is mode 2 there.
bool CGraphControl::CurveTable(int32_t x[5], int32_t y[5]) const {
  const uint32_t kind = fw::LoadUnaligned<uint32_t>(curvePreset + kCurveKindOffset);
  // The record may come from stored fan settings: a kind out of range
  // names no table.
  if (kind >= kCurveKinds) return false;
  const uint8_t* t = curvePreset + kCurveTableOffset[kind];
  for (int i = 0; i < 5; ++i) {
    x[i] = fw::LoadUnaligned<int32_t>(t + 4 * i);
    y[i] = fw::LoadUnaligned<int32_t>(t + 20 + 4 * i);
  }
  // Makes the curve start level: with y[0] 200 and y[1] 150, the line stays at 150 from the left
  // edge to the second point.
  if (kind == 3) y[0] = y[1];
  return true;
}

bool CGraphControl::CurvePoints(float out[kCurvePoints][2]) const {
  int32_t x[5], y[5];
  if (!CurveTable(x, y)) return false;
  CView* view = const_cast<CGraphControl*>(this)->GetView();
  const float h = float(innerView ? innerView->GetHeight() : 0), w = float(view ? view->GetWidth() : 0);
  const float xo = float(offsetX), yo = float(offsetY);
  // y grows downwards, so the bottom is h - yo: a height of 100 with offset 5 starts at 95. A
  // missing view counts as size 0.
  out[0][0] = xo, out[0][1] = h - yo;
  out[1][0] = xo, out[1][1] = float(y[0]) + yo;
  for (int i = 0; i < 5; ++i) out[2 + i][0] = float(x[i]) + xo, out[2 + i][1] = float(y[i]) + yo;
  out[7][0] = w - xo, out[7][1] = float(y[4]) + yo;
  return true;
}

void CGraphControl::Draw(gfx::Canvas* canvas) {
  if (!canvas) return;
  CWidget::Draw(canvas);
  if (CurveMode())
    DrawCurve(canvas);
  else
    DrawHistory(canvas);
}

void CGraphControl::DrawCurve(gfx::Canvas* canvas) {
  float p[kCurvePoints][2];
  if (!CurvePoints(p)) return;
  gfx::Point points[kCurvePoints];
  for (int i = 0; i < kCurvePoints; ++i) points[i] = {p[i][0], p[i][1]};
  gfx::Paint paint;
  paint.SetColor(lineColor);
  canvas->DrawPoints(gfx::Canvas::PointMode::kPolygon, kCurvePoints, points, paint);
}

void CGraphControl::DrawHistory(gfx::Canvas* canvas) {
  CView* view = GetView();
  // The zero test also protects n - 1 further down, which would wrap round.
  if (!view || !samples || sampleCount == 0) return;
  const int64_t h = view->GetHeight();
  const uint16_t m = ScaleMaximum();
  const size_t n = size_t(sampleCount);
  auto* points = static_cast<gfx::Point*>(fw::PoolAlloc((n + 1) * sizeof(gfx::Point)));
  if (!points) return;
  gfx::Path path;
  path.MoveTo(0, float(h));
  // With h 100 and a maximum of 200, a sample of 50 gives 100 - 100 * 50 / 200 = 75. The 64-bit
  // product cannot overflow for 16-bit samples and 32-bit heights.
  for (size_t i = 0; i < n; ++i) {
    // No maximum: the series lies on the bottom.
    const int64_t y = m ? h - h * int64_t(samples[i]) / m : h;
    points[i] = {float(i), float(y)};
    path.LineTo(float(i), float(y));
  }
  // Down to the bottom under the last sample and back to the start closes the area. These corners
  // are not in points, so the line follows the series only.
  path.LineTo(float(n - 1), float(h));
  path.LineTo(0, float(h));
  path.Close();
  if (m)
    if (CImageCache* cache = GetImageCache())
      if (gfx::Bitmap* picture = cache->GetByRef(&imageSlots[0].guid, kGraphHistoryPicture)) {
        // Save and Restore confine the clip to the picture; otherwise the line drawn next would be
        // cut by it too.
        canvas->Save();
        canvas->ClipPath(path);
        // The picture is fitted to the whole view rather than to the area, so the series only
        // decides which part of it shows.
        canvas->DrawBitmapRect(*picture, nullptr, gfx::Rect::MakeWH(float(view->GetWidth()), float(h)));
        canvas->Restore();
      }
  gfx::Paint paint;
  paint.SetColor(kGraphHistoryLineColor);
  canvas->DrawPoints(gfx::Canvas::PointMode::kPolygon, n, points, paint);
  // The returns above all come before the allocation succeeds, so this one release is enough.
  fw::PoolFree(points);
}

}  // namespace gui
