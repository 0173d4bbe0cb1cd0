// CProgressControl (node type 1012): a horizontal bar on a white ground
// whose fill shows a value as a share of a maximum, in whole percents
// (the progress dialog and the firmware download use it). It takes no
// input and sends no events.
//
// The fill is a child of the inner view at (1, 1); its width is
// (view width - 2) x percent / 100, with percent = value x 100 / maximum
// (maximum 0 counts as 100), computed in 64 bits and clamped to the bar:
// a value above the maximum fills the bar and never runs past it (byte
// counts of a download go far beyond what 32-bit products hold). A resize
// keeps the fill at the value held. Each value paints the fill 0xFFF08040;
// a disabled bar with a disabled background colour (339) shows the fill
// in that colour instead.
#pragma once

#include <stdint.h>

#include "gui/framework/widgets/control_base.h"

namespace gui {

inline constexpr uint32_t kNodeTypeProgress = 1012;
inline constexpr uint32_t kProgressFillColor = 0xFFF08040;

class CProgressControl : public CControlBase {
 public:
  explicit CProgressControl(CView* parent);

  void OnResizedWidth() override;
  void OnResizedHeight() override;
  void ApplyProperties(const PropertyListEntry* list) override;
  // A block holding a UINT32 count, against the maximum of the last
  // SetProgress (100 before any).
  void SetValue(void* block) override;
  void SetState(uint32_t state) override;
  CView* GetContentView() override { return GetView(); }

  // The value as a count of `maximum` (0: of 100).
  void SetProgress(uint32_t count, uint32_t maximum);
  // The fill's width for a count of a maximum on a bar `width` wide.
  static int32_t FillWidth(int32_t width, uint32_t count, uint32_t maximum);

  CView* fillView = nullptr;  // child of the inner view; lives with it
  uint32_t maximum = 0;

 private:
  void ShowValue();
};

}  // namespace gui
