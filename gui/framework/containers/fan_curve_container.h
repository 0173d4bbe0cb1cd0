// CFanCurveContainer (node type 2009): the fan-curve editor of the fan
// pages. It draws a five-point fan curve over its graph view: in the
// preset modes (0, 1, 2, 4) the chosen preset's table of the chart record
// (property 361), in manual mode (3) the three inner points, which are
// controls in the graph view (from the screen table) that the user drags
// with the pointer or moves with the arrow keys while one has the focus
// (Left/Right a degree, Up/Down a percent). CurvePointsLayout keeps them
// inside the graph and in order. Manual mode draws the undo copy
// (SavePoints) in grey and the current curve in red, both over a grid
// of 10 degrees by 10 %.
//
// The chart record (FanControlRecord, 224 bytes, copied): the fan number
// (word 0), the curve tables of the modes at byte 16 (mode 0, Standard),
// 56 (1, Silent), 96 (2, Turbo), 176 (3, Manual) and 136 (4, full speed), five x then five y values in chart pixels at
// 1024 x 768 (scaled when drawn), the output type (word 2) and the fan-off
// choice (byte 13), which SavePoints writes back.
//
// Events: 9 (no value) when a point drag ends and after each key move,
// with a callback and valid user data. A completed move also sets the
// modified flag, which SavePoints clears in manual mode.
//
// Points: the curve operations need exactly five (GetPoints writes zeros
// for points that are missing); other counts draw no manual curve.
#pragma once

#include <stdint.h>

#include "gui/framework/containers/curve_points_layout.h"
#include "gui/framework/widgets/control_base.h"

namespace gui {

inline constexpr char kFanCurveClass[] = "CFanCurveContainer";
inline constexpr uint32_t kPropFanCurveRecord = 361;
inline constexpr uint32_t kPropFanCurveValueA = 362;
inline constexpr uint32_t kPropFanCurveValueB = 363;
inline constexpr uint32_t kPropFanCurveOffsetX = 364;
inline constexpr uint32_t kPropFanCurveOffsetY = 365;
inline constexpr uint32_t kFanChartRecordSize = 224;
inline constexpr uint32_t kFanCurveModes = 5;
inline constexpr uint32_t kFanModeManual = 3;
inline constexpr uint32_t kFanCurveColor = 0xFFF2B700;
inline constexpr uint32_t kFanUndoColor = 0xFFCCCCCC;
inline constexpr uint32_t kFanManualColor = 0xFFFF0000;
inline constexpr uint32_t kFanGridColor = 0x26FFFFFF;

class CFanCurveContainer : public CControlBase {
 public:
  explicit CFanCurveContainer(CView* parent);

  void Draw(gfx::Canvas* canvas) override;
  void OnPointerUp(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  bool OnKey(engine::KeyAction) override { return false; }
  void OnResizedWidth() override;
  void OnResizedHeight() override;
  void OnNotify(uint32_t code) override;
  void ApplyProperties(const PropertyListEntry* list) override;
  CView* GetContentView() override { return graphView; }

  // For the fan page.
  void SetMode(uint32_t mode);
  // x of the five points into out[0-4], y into out[5-9].
  void GetPoints(int32_t out[10]) const;
  void SavePoints();
  void RestorePoints();

  // The mode's table (x[5], y[5]) scaled to the screen; false for a mode
  // outside 0-4.
  bool PresetTable(uint32_t mode, int32_t x[5], int32_t y[5]) const;

  CView* graphView = nullptr;           // in the inner view; the points' parent
  CurvePointsLayout* layout = nullptr;  // held by the graph view
  int32_t offsetX = 0, offsetY = 0;     // 364, 365
  int32_t valueA = 0, valueB = 0;       // 362, 363 (the front end's)
  uint8_t record[kFanChartRecordSize] = {};
  uint8_t bottomStart = 0;  // byte 13 of the record when applied
  uint32_t outputType = 0;  // word 2
  uint32_t fanNumber = 0;   // word 0
  int32_t savedX[kCurvePointCount] = {}, savedY[kCurvePointCount] = {};
  uint32_t mode = kFanModeManual;
  uint8_t modified = 0;

 private:
  bool MovePointByKey(uint32_t code);
  void InvalidateChart();
};

}  // namespace gui
