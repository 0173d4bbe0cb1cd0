// CGraphControl (node type 1016): a small chart.
//  - Curve mode (settings byte 0 not 0): the polyline of a five-point fan
//    curve of a preset record (property 361), from the bottom left up to
//    the first point, through the five points and on to the right edge,
//    in the line colour (389), shifted by the offsets (364, 365).
//  - History mode: the samples (one per pixel column, as many as the
//    width property 303 says) as a filled area that shows picture 1838 of
//    the image resource clipped to the region under the series, with the
//    series line in 0x77FFFFFF on top; the scale maximum is bytes 6-7 of
//    the settings (387).
// The front end fills the samples and refreshes the chart from a timer
// whose id it keeps in timerId; each expiry reaches the activate handler
// as event 23 (null value). The destructor cancels that timer. No input.
//
// Properties 361 and 387 carry pointers to the records (null: none); the
// control copies them. A curve kind outside 0-4 draws no curve; a scale
// maximum of 0 draws the line along the bottom and no picture.
#pragma once

#include <stdint.h>

#include "gui/framework/runtime/animation.h"
#include "gui/framework/widgets/control_base.h"

namespace gui {

inline constexpr uint32_t kNodeTypeGraph = 1016;
inline constexpr uint32_t kPropGraphCurvePreset = 361;
inline constexpr uint32_t kPropGraphOffsetX = 364;
inline constexpr uint32_t kPropGraphOffsetY = 365;
inline constexpr uint32_t kPropGraphSettings = 387;
inline constexpr uint32_t kPropGraphLineColor = 389;
inline constexpr uint16_t kGraphHistoryPicture = 1838;
inline constexpr uint32_t kGraphHistoryLineColor = 0x77FFFFFF;
inline constexpr uint32_t kCurvePresetSize = 224;
inline constexpr uint32_t kCurveKinds = 5;
inline constexpr int kCurvePoints = 8;

class CGraphControl;

// The timer's client: event 23 to the owner.
struct GraphTimerClient : TickTarget {
  CControlBase* owner = nullptr;
  void Tick() override {
    if (owner) owner->SendEvent(kEventTimer, nullptr);
  }
};

class CGraphControl : public CControlBase {
 public:
  explicit CGraphControl(CView* parent);
  ~CGraphControl() override;

  void Draw(gfx::Canvas* canvas) override;
  void ApplyProperties(const PropertyListEntry* list) override;
  void SetState(uint32_t state) override;

  bool CurveMode() const { return settings[0] != 0; }
  uint16_t ScaleMaximum() const { return uint16_t(settings[6] | (settings[7] << 8)); }
  // The five x and five y values of the preset's kind; false for a kind
  // outside 0-4.
  bool CurveTable(int32_t x[5], int32_t y[5]) const;
  // The eight curve points (false when there is no valid curve).
  bool CurvePoints(float out[kCurvePoints][2]) const;

  GraphTimerClient timerClient;
  uint16_t* samples = nullptr;  // sampleCount + 1 entries, owned
  uint64_t sampleCount = 0;
  uint8_t settings[16] = {};
  uint32_t timerId = 0;  // 0: none
  uint8_t curvePreset[kCurvePresetSize] = {};
  int32_t offsetX = 0, offsetY = 0;
  uint32_t lineColor = 0xFFF2B700;

 private:
  void DrawCurve(gfx::Canvas* canvas);
  void DrawHistory(gfx::Canvas* canvas);
};

}  // namespace gui
