/*
 * Keeps the screen size with the layout factors relative to 1024x768, and scales values by a
 * factor, clamping what would overflow.
 */
#include "gui/setup/tables/screen_scale.h"

namespace gui {

uint32_t ScreenWidth = 1024;
uint32_t ScreenHeight = 768;

void SetLayoutScreen(uint32_t width, uint32_t height) {
  ScreenWidth = width;
  ScreenHeight = height;
  if (width == 1024 && height == 768) {
    LayoutScaleX = LayoutScaleY = 1.0f;
    return;
  }
  // The constant is 1/1024: a width of 1920 gives 1.875.
  LayoutScaleX = float(width) * 0.0009765625f;
  LayoutScaleY = float(height) / 768.0f;
}

int32_t ScaleSigned(int32_t value, float factor) {
  float f = float(value) * factor;
  if (!(f == f)) return 0;  // NaN factor
  if (f >= 2147483520.0f) return INT32_MAX;
  if (f <= -2147483648.0f) return INT32_MIN;
  // Drops the fraction toward zero: -3 at 1.5 gives -4.
  return int32_t(f);
}

uint32_t ScaleUnsigned(uint32_t value, float factor) {
  float f = float(value) * factor;
  if (!(f > 0.0f)) return 0;  // NaN, negative factors and zero
  if (f >= 4294967040.0f) return UINT32_MAX;
  return uint32_t(f);
}

}  // namespace gui
