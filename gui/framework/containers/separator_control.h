// CSeparatorControl (node type 1018): a horizontal rule across the
// control, 2 pixels tall and centred vertically in the inner view, drawn
// by an edge painter in the control's foreground colour (white when that
// colour is 0). It takes no input and sends no events.
#pragma once

#include <stdint.h>

#include "gui/framework/elements/edge_painter.h"
#include "gui/framework/widgets/control_base.h"

namespace gui {

inline constexpr uint32_t kNodeTypeSeparator = 1018;

class CSeparatorControl : public CControlBase {
 public:
  explicit CSeparatorControl(CView* parent);

  void OnMovedX() override;
  void OnMovedY() override;
  void OnResizedWidth() override;
  void OnResizedHeight() override;
  void ApplyProperties(const PropertyListEntry* list) override;

  CEdgePainter* painter = nullptr;  // lives with its view in the inner view
};

}  // namespace gui
