// The screen's layout factors: screen width / 1024 and height / 768 (1.0
// at 1024 x 768). The front end sets them when it picks the mode; tables
// give positions and sizes for 1024 x 768 and the factory scales them.
#pragma once

namespace gui {

extern float LayoutScaleX;
extern float LayoutScaleY;

}  // namespace gui
