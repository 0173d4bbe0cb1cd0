// The blur mask filter: blurs the coverage of whatever a paint draws
// before it is composited (text shadows, glows, soft panels). The blur
// approximates a Gaussian of sigma = 0.57735 x radius + 0.5 with three
// centred box blurs per axis whose variances sum to sigma squared, in time
// proportional to the pixel count whatever the radius.
//
// Styles: normal (the blurred coverage), solid (the shape itself, blurred
// outside: src + blur x (1 - src)), outer (blurred outside only:
// blur x (1 - src)) and inner (blurred inside only: blur x src).
#pragma once

#include <stdint.h>

#include "gfx/core/ref_counted.h"
#include "gfx/raster/mask.h"

namespace gfx {

enum class BlurStyle : uint8_t { kNormal = 0, kSolid = 1, kOuter = 2, kInner = 3 };

class BlurMaskFilter : public RefCounted {
 public:
  // Null for a radius of 0 or less, a style outside 0-3, or no memory.
  static BlurMaskFilter* Create(float radius, BlurStyle style);
  static BlurMaskFilter* Create(float radius, int style);

  float Sigma() const { return sigma_; }
  BlurStyle Style() const { return style_; }
  // How far the blur reaches beyond the shape, in pixels.
  int32_t Margin() const { return margin_; }
  // Filters `src` into `dst`, whose bounds are src's grown by the margin.
  // False when out of memory (dst is then empty).
  bool Filter(const Mask& src, Mask* dst) const;

  // The box window sizes for a sigma (each pass's size; 0 for none).
  static void WindowSizes(float sigma, int32_t sizes[3]);

 private:
  BlurMaskFilter() = default;
  float sigma_ = 0;
  BlurStyle style_ = BlurStyle::kNormal;
  int32_t sizes_[3] = {};
  int32_t margin_ = 0;
};

}  // namespace gfx
