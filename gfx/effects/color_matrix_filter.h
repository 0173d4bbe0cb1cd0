// The colour-matrix filter: 20 floats, 4 rows of 5, row-major, each row
// giving one of R, G, B, A of the result from R, G, B, A and a translation
// (in 0-255 units), on colours that are not premultiplied; results are
// clamped to 0-255. A paint's colour filter changes its colour (and the
// pixels of the bitmaps it draws) before compositing.
#pragma once

#include "gfx/core/color.h"
#include "gfx/core/ref_counted.h"

namespace gfx {

class ColorMatrixFilter : public RefCounted {
 public:
  // Null when out of memory.
  static ColorMatrixFilter* Create(const float matrix[20]);

  Color FilterColor(Color c) const;
  // Filters premultiplied pixels in place.
  void FilterPixels(PMColor* pixels, int32_t count) const;
  const float* Values() const { return m_; }

 private:
  ColorMatrixFilter() = default;
  float m_[20] = {};
};

}  // namespace gfx
