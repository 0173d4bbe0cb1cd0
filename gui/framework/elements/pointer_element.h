// CPointerElement: the mouse pointer on the screen, a 32 x 32 picture
// from the GUI's image resource (the arrow, or the hand over a control
// that can be activated). The window manager moves its view with the
// pointer; the front end makes it once on the screen's top view, above
// the pages.
#pragma once

#include <stdint.h>

#include "gui/framework/views/element.h"

namespace gui {

inline constexpr uint32_t kPointerArrowImage = 2560;
inline constexpr uint32_t kPointerHandImage = 2561;
inline constexpr int32_t kPointerSize = 32;

class CPointerElement : public CElement {
 public:
  // A view of its own under `parent`, owned by this element (references:
  // the creator's and the view's).
  explicit CPointerElement(CView* parent);
};

}  // namespace gui
