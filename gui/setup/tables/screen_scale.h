// The screen's resolution and the layout factors it sets.
//
// Screen tables and the controls that compute sizes of their own lay out
// for a 1024 x 768 screen; every position and size is scaled to the
// chosen mode by the two single-precision factors (LayoutScaleX and
// LayoutScaleY, gui/framework/widgets/layout_scale.h), truncating toward
// zero. The graphical setup's start sets them once per run, before it
// builds any screen.
#pragma once

#include <stdint.h>

#include "gui/framework/widgets/layout_scale.h"

namespace gui {

extern uint32_t ScreenWidth;
extern uint32_t ScreenHeight;

// Records the mode's resolution; any mode other than 1024 x 768 sets
// LayoutScaleX = width x (1/1024) and LayoutScaleY = height / 768.0;
// 1024 x 768 gives 1.0 for both.
void SetLayoutScreen(uint32_t width, uint32_t height);

// value x factor in single precision, truncated toward zero (the result
// saturates at the int32 range, where a float cast would be undefined).
int32_t ScaleSigned(int32_t value, float factor);
uint32_t ScaleUnsigned(uint32_t value, float factor);

}  // namespace gui
