/*
 * Defines the two layout factors, unscaled until something sets them.
 */
#include "gui/framework/views/layout_scale.h"

namespace gui {

float LayoutScaleX = 1.0f;
float LayoutScaleY = 1.0f;

}  // namespace gui
