// CEdgePainter: the element that draws the separator's rules and fades,
// along the middle or the edge of its own view, in the view's foreground
// colour: style 0 a hairline at the bottom (right when vertical), 1 a line
// through the middle as thick as the view, 4, 5 and 6 that line fading
// out radially (from the right end, from the left end with the colour's
// own hue, from the centre). Other styles draw nothing.
#pragma once

#include <stdint.h>

#include "gui/framework/views/element.h"

namespace gui {

class CEdgePainter : public CElement {
 public:
  explicit CEdgePainter(CView* parent);
  void Draw(gfx::Canvas* canvas) override;

  uint32_t style = 1;
  uint32_t vertical = 0;
};

}  // namespace gui
