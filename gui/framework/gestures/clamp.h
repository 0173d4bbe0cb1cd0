// The clamps of the gestures: a bound per side, or none. A clamp can be
// any coordinate (a content one pixel taller than its viewport has a
// minimum of -1), so "none" is INT32_MIN.
#pragma once

#include <stdint.h>

namespace gui {

inline constexpr int32_t kNoClamp = INT32_MIN;

// Up to min, then down to max, each skipped when it is none (max wins
// when min > max).
inline int32_t ApplyClamp(int32_t v, int32_t min, int32_t max) {
  if (min != kNoClamp && v < min) v = min;
  if (max != kNoClamp && v > max) v = max;
  return v;
}

}  // namespace gui
