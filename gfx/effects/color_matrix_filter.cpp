/*
 * Recolours single colours or runs of premultiplied pixels through a 4 by 5 matrix; the pixel path
 * unpremultiplies, reuses the single-colour path and premultiplies again.
 */
#include "gfx/effects/color_matrix_filter.h"

#include "base/utility.h"
#include "gfx/core/scalar.h"

namespace gfx {

ColorMatrixFilter* ColorMatrixFilter::Create(const float matrix[20]) {
  auto* f = new ColorMatrixFilter;
  if (!f) return nullptr;
  for (int i = 0; i < 20; ++i) f->m_[i] = matrix[i];
  return f;
}

Color ColorMatrixFilter::FilterColor(Color c) const {
  float in[4] = {static_cast<float>(ColorR(c)), static_cast<float>(ColorG(c)), static_cast<float>(ColorB(c)),
                 static_cast<float>(ColorA(c))};
  uint32_t out[4];
  for (int row = 0; row < 4; ++row) {
    const float* m = m_ + row * 5;
    // A red row of -1, 0, 0, 0, 255 inverts red: 200 becomes 55.
    float v = m[0] * in[0] + m[1] * in[1] + m[2] * in[2] + m[3] * in[3] + m[4];
    // NaN goes to 0 with the clamp's comparisons false.
    out[row] = static_cast<uint32_t>(RoundToInt(v > 0 ? (v < 255 ? v : 255) : 0));
  }
  return PackARGB(out[3], out[0], out[1], out[2]);
}

void ColorMatrixFilter::FilterPixels(PMColor* pixels, int32_t count) const {
  // Runs of equal pixels cost one conversion. The remembered pair must start out valid, so the
  // result for 0 is really computed: a matrix that adds alpha makes transparent pixels visible.
  PMColor lastIn = 0, lastOut = Premultiply(FilterColor(0));
  for (int32_t i = 0; i < count; ++i) {
    if (pixels[i] != lastIn) {
      lastIn = pixels[i];
      lastOut = Premultiply(FilterColor(Unpremultiply(lastIn)));
    }
    pixels[i] = lastOut;
  }
}

}  // namespace gfx
