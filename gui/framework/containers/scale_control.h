// CScaleControl (node type 1009): a circular dial gauge for values 0 to
// 900. Tick marks (major every 30 degrees, minor every 6) and the labels
// 0, 100, ... are drawn around an arc from the start angle to the end
// angle (properties 517, 518; degrees, clockwise, 0 pointing right of the
// centre); one or two needle pictures are rotated to the value and the
// value is shown as text. It takes no input and sends no events.
//
// The dial, needle A and needle B pictures come from image files (514,
// 515, 516) or from the image set (GUIDs 559-561 with ids 562-564).
// An arc of no extent (start = end, the defaults) draws its one tick and
// no labels; an end below the start draws nothing.
#pragma once

#include <stdint.h>

#include "gui/framework/text/text_object.h"
#include "gui/framework/widgets/control_base.h"

namespace gui {

inline constexpr uint32_t kNodeTypeScale = 1009;
inline constexpr uint16_t kScaleMaximum = 900;

enum ScaleProperty : uint32_t {
  kPropDialImageFile = 514,
  kPropNeedleAImageFile = 515,
  kPropNeedleBImageFile = 516,
  kPropStartAngle = 517,
  kPropEndAngle = 518,
  kPropDialImageRes = 559,  // 559-561: dial, needle A, needle B image sets
  kPropDialImageId = 562,   // 562-564: their ids
};

class CScaleControl : public CControlBase {
 public:
  explicit CScaleControl(CView* parent);
  ~CScaleControl() override;

  void Draw(gfx::Canvas* canvas) override;
  void OnResizedWidth() override;
  void OnResizedHeight() override;
  void ApplyProperties(const PropertyListEntry* list) override;
  // A block holding a UINT16 value (0-900; null: 0).
  void SetValue(void* block) override;
  void SetState(uint32_t state) override;
  void SetBinding(void* record) override;
  CView* GetContentView() override { return GetView(); }

  // The needles' rotation for a value: the arc's share of v / 900 past
  // the start, plus the 90 degrees from the top to the right.
  int32_t NeedleAngle(uint16_t v) const;
  // What Draw draws, for its readers: tick count, major ticks, labels.
  struct Marks {
    uint32_t ticks, major, labels;
    uint32_t labelValues[64];  // the first 64
  };
  Marks CountMarks() const;

  CView* needleA = nullptr;  // children of the inner view
  CView* needleB = nullptr;
  CTextObject* valueText = nullptr;
  int32_t startAngle = 0, endAngle = 0;
  float startAngleF = 0, endAngleF = 0;
  float majorStep = 30.0f, minorStep = 6.0f;
  float majorWidth = 3, majorLength = 8;
  uint32_t majorColor = 0xFFD06515;
  float minorWidth = 2, minorLength = 5;
  uint32_t minorColor = 0xFF404040;
  float ringFactor = 0.8f;
  float labelSize = 10;
  uint32_t labelColor = 0xFF404040;
  uint8_t displayFormat = 0;
  CHAR16* valueTextBuffer = nullptr;  // owned

 private:
  // Walks the arc as Draw does; `canvas` null only counts.
  Marks Walk(gfx::Canvas* canvas) const;
  ImageSlot pictures_[3] = {};  // dial, needle A, needle B from the image set
};

}  // namespace gui
