// Float helpers of the 2D kit that need no C library: square root (the
// processor's instruction), rounding, and sine and cosine of angles in
// degrees (exact at multiples of 90 degrees, so that quarter turns map
// pixels onto pixels).
#pragma once

#include <emmintrin.h>
#include <stdint.h>

namespace gfx {

inline constexpr float kPi = 3.14159265358979323846f;

inline float Abs(float v) { return v < 0 ? -v : v; }
// The SSE instructions themselves: the image has no math library to call.
inline float Sqrt(float v) { return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(v))); }
inline double Sqrt(double v) { return _mm_cvtsd_f64(_mm_sqrt_sd(_mm_set_sd(v), _mm_set_sd(v))); }
// Floats at or beyond 2^23 are whole numbers already (and so are NaNs'
// comparisons false: they come back as they are).
inline float Floor(float v) {
  if (!(Abs(v) < 8388608.0f)) return v;
  float t = static_cast<float>(static_cast<int32_t>(v));
  return t > v ? t - 1 : t;
}
inline float Ceil(float v) { return -Floor(-v); }
inline double Floor(double v) {
  if (!(v < 4503599627370496.0 && v > -4503599627370496.0)) return v;
  double t = static_cast<double>(static_cast<int64_t>(v));
  return t > v ? t - 1 : t;
}
// Round half up (toward +infinity), as pixel centres are sampled.
inline float RoundHalfUp(float v) { return Floor(v + 0.5f); }
inline int32_t FloorToInt(float v) { return static_cast<int32_t>(Floor(v)); }
inline int32_t CeilToInt(float v) { return static_cast<int32_t>(Ceil(v)); }
inline int32_t RoundToInt(float v) { return static_cast<int32_t>(Floor(v + 0.5f)); }

// Sine and cosine of an angle in degrees.
void SinCosDegrees(float degrees, float* sine, float* cosine);

// e^x for the blur's kernel sizes and the tests' references (x <= 0).
double Exp(double x);

}  // namespace gfx
