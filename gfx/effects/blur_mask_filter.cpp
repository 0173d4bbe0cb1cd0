/*
 * Softens a coverage mask with box averages along its rows, then along its columns, and can mix
 * the result with the unblurred shape. Create derives the window sizes and margin from the radius
 * once; Filter only reads them, so one filter can serve many masks. Both directions share the same
 * line blur, because the rows are written to the scratch buffer transposed.
 */
#include "gfx/effects/blur_mask_filter.h"

#include "base/memory.h"
#include "base/pool.h"
#include "base/utility.h"
#include "gfx/core/color.h"
#include "gfx/core/scalar.h"

namespace gfx {

namespace {

// One box pass over `n` values of `src` (stride 1) into `dst`: the mean of
// the window [i - lo, i + hi], with zeros outside.
void BoxPass(const uint8_t* src, uint8_t* dst, int32_t n, int32_t lo, int32_t hi) {
  // A running sum and a fixed-point reciprocal replace a division per value. The product fits 32
  // bits: sum is at most 255 x d and scale at most 2^24 / d, so even with the rounding half it
  // stays below 2^32. src and dst must not overlap, as src[i - lo] is read after dst[i - lo] is
  // written.
  int32_t d = lo + hi + 1;
  uint32_t scale = (1u << 24) / static_cast<uint32_t>(d);
  uint32_t sum = 0;
  for (int32_t i = 0; i < hi && i < n; ++i) sum += src[i];
  for (int32_t i = 0; i < n; ++i) {
    if (i + hi < n) sum += src[i + hi];
    dst[i] = static_cast<uint8_t>((sum * scale + (1u << 23)) >> 24);
    if (i - lo >= 0) sum -= src[i - lo];
  }
}

}  // namespace

void BlurMaskFilter::WindowSizes(float sigma, int32_t sizes[3]) {
  // Three centred (odd) boxes whose variances add up to sigma squared: m
  // boxes of the odd width wl below the ideal width, the rest of wl + 2.
  double s2 = static_cast<double>(sigma) * sigma;
  // Radius 10 gives sigma 6.27: the ideal width 12.6 drops to wl = 11, m = 0.66 rounds to 1, and
  // the sizes are 11, 13, 13. Their variances 10 + 14 + 14 make 38, against 39.4 wanted.
  int32_t wl = static_cast<int32_t>(Floor(Sqrt(4 * s2 + 1)));
  if (!(wl & 1)) --wl;
  if (wl < 1) wl = 1;
  double m = (12 * s2 - 3.0 * wl * wl - 12.0 * wl - 9) / (-4.0 * wl - 4);
  int32_t small = static_cast<int32_t>(Floor(m + 0.5));
  for (int i = 0; i < 3; ++i) sizes[i] = i < small ? wl : wl + 2;
}

BlurMaskFilter* BlurMaskFilter::Create(float radius, int style) {
  if (style < 0 || style > 3) return nullptr;
  return Create(radius, static_cast<BlurStyle>(style));
}

BlurMaskFilter* BlurMaskFilter::Create(float radius, BlurStyle style) {
  if (!(radius > 0) || static_cast<int>(style) > 3) return nullptr;
  auto* f = new BlurMaskFilter;
  if (!f) return nullptr;
  f->sigma_ = 0.57735f * fw::Min(radius, 1000.0f) + 0.5f;
  f->style_ = style;
  WindowSizes(f->sigma_, f->sizes_);
  // Each pass spreads coverage by d / 2 pixels, and one more pixel is spare: sizes 11, 13, 13 give
  // 1 + 5 + 6 + 6 = 18.
  f->margin_ = 1;
  for (int32_t d : f->sizes_) f->margin_ += d / 2;
  return f;
}

bool BlurMaskFilter::Filter(const Mask& src, Mask* dst) const {
  dst->Reset();
  if (src.IsEmpty()) return false;
  IRect b = src.Bounds();
  IRect grown{b.left - margin_, b.top - margin_, b.right + margin_, b.bottom + margin_};
  int32_t w = grown.Width(), h = grown.Height();
  if (!dst->Allocate(grown)) return false;
  // Copy the shape in, blur rows into a scratch buffer transposed, blur
  // those rows (the columns) and transpose back.
  for (int32_t y = b.top; y < b.bottom; ++y) fw::MemCopy(dst->Row(y) + margin_, src.Row(y), b.Width());
  int32_t longest = fw::Max(w, h);
  auto* a = static_cast<uint8_t*>(fw::PoolAlloc(static_cast<size_t>(longest) * 2));
  auto* t = static_cast<uint8_t*>(fw::PoolAlloc(static_cast<size_t>(w) * static_cast<size_t>(h)));
  if (!a || !t) {
    fw::PoolFree(a);
    fw::PoolFree(t);
    dst->Reset();
    return false;
  }
  uint8_t* bufA = a;
  uint8_t* bufB = a + longest;
  // Returns the input itself when no pass runs, else one of the two line buffers, so the result
  // must be used before the next call. Swapping buffers keeps a pass from reading what it writes.
  auto blurLine = [&](const uint8_t* in, int32_t n) -> const uint8_t* {
    const uint8_t* cur = in;
    uint8_t* out = bufA;
    for (int pass = 0; pass < 3; ++pass) {
      if (sizes_[pass] <= 1) continue;
      BoxPass(cur, out, n, sizes_[pass] / 2, sizes_[pass] / 2);
      cur = out;
      out = out == bufA ? bufB : bufA;
    }
    return cur;
  };
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = blurLine(dst->Pixels() + static_cast<size_t>(y) * w, w);
    for (int32_t x = 0; x < w; ++x) t[static_cast<size_t>(x) * h + y] = row[x];
  }
  for (int32_t x = 0; x < w; ++x) {
    const uint8_t* col = blurLine(t + static_cast<size_t>(x) * h, h);
    for (int32_t y = 0; y < h; ++y) dst->Pixels()[static_cast<size_t>(y) * w + x] = col[y];
  }
  fw::PoolFree(a);
  fw::PoolFree(t);

  if (style_ != BlurStyle::kNormal) {
    for (int32_t y = grown.top; y < grown.bottom; ++y) {
      uint8_t* out = dst->Row(y);
      for (int32_t x = grown.left; x < grown.right; ++x) {
        // With s = 128 and blur = 100, solid gives about 178, outer and inner about 50 each.
        uint32_t s = src.At(x, y), blur = out[x - grown.left];
        switch (style_) {
          case BlurStyle::kSolid: blur = s + Mul255(blur, 255 - s); break;
          case BlurStyle::kOuter: blur = Mul255(blur, 255 - s); break;
          case BlurStyle::kInner: blur = Mul255(blur, s); break;
          default: break;
        }
        out[x - grown.left] = static_cast<uint8_t>(blur);
      }
    }
  }
  return true;
}

}  // namespace gfx
