/*
 * Produces rows of premultiplied colours for a radial gradient or for a bitmap under a matrix.
 * Create fixes what does not depend on the draw, SetContext inverts the matrix and takes in the
 * alpha, and ShadeRow then walks device pixels back into the shader's own space. ShadeRow uses
 * whatever the last successful SetContext left behind, so each change of matrix or alpha needs a
 * new call first.
 */
#include "gfx/effects/shader.h"

#include "base/memory.h"
#include "base/utility.h"
#include "gfx/core/scalar.h"

namespace gfx {

RadialGradient* RadialGradient::Create(Point center, float radius, const Color* colors, const float* positions,
                                       int count, TileMode) {
  // Written as !(radius > 0) so that a NaN radius is refused too.
  if (!colors || count < 2 || !(radius > 0)) return nullptr;
  auto* g = new RadialGradient;
  if (!g) return nullptr;
  g->center_ = center;
  g->radius_ = radius;
  for (int i = 0; i < count; ++i) g->opaque_ &= ColorA(colors[i]) == 255;
  auto pos = [&](int i) {
    float p = positions ? positions[i] : static_cast<float>(i) / static_cast<float>(count - 1);
    return fw::Clamp(p, 0.0f, 1.0f);
  };
  for (int k = 0; k < 256; ++k) {
    float t = static_cast<float>(k) / 255.0f;
    // Finds the pair of stops around t, which needs positions in ascending order; the last pair
    // also serves whatever lies beyond it. With three even stops, k = 200 gives t = 0.784, so i =
    // 1 and f = (0.784 - 0.5) / 0.5 = 0.57.
    int i = 0;
    while (i + 1 < count - 1 && t > pos(i + 1)) ++i;
    float p0 = pos(i), p1 = pos(i + 1);
    Color c0 = colors[i], c1 = colors[i + 1];
    // Two stops at the same place make a hard edge instead of a division by zero.
    float f = p1 > p0 ? fw::Clamp((t - p0) / (p1 - p0), 0.0f, 1.0f) : (t < p0 ? 0.0f : 1.0f);
    auto mix = [f](uint32_t a, uint32_t b) {
      return static_cast<uint32_t>(RoundToInt(static_cast<float>(a) + (static_cast<float>(b) - a) * f));
    };
    g->table_[k] = PackARGB(mix(ColorA(c0), ColorA(c1)), mix(ColorR(c0), ColorR(c1)), mix(ColorG(c0), ColorG(c1)),
                            mix(ColorB(c0), ColorB(c1)));
  }
  return g;
}

bool RadialGradient::SetContext(const Matrix& deviceFromLocal, uint8_t alpha) {
  if (!deviceFromLocal.Invert(&localFromDevice_)) return false;
  alpha_ = alpha;
  // table_ stays unpremultiplied and without the paint's alpha, so the same gradient can be set up
  // again with another alpha without losing precision.
  for (int k = 0; k < 256; ++k) {
    Color c = table_[k];
    row_[k] = Premultiply(PackARGB(Mul255(ColorA(c), alpha), ColorR(c), ColorG(c), ColorB(c)));
  }
  return true;
}

void RadialGradient::ShadeRow(int32_t x, int32_t y, int32_t count, PMColor* out) {
  Point p = localFromDevice_.Map({x + 0.5f, y + 0.5f});
  float dx = p.x - center_.x, dy = p.y - center_.y;
  // The map is affine, so one device pixel to the right is a constant step in local space and only
  // the first point needs the full matrix.
  float stepX = localFromDevice_.sx, stepY = localFromDevice_.ky;
  float scale = 255.0f / radius_;
  for (int32_t i = 0; i < count; ++i) {
    float t = Sqrt(dx * dx + dy * dy) * scale;
    // The comparison comes before the cast, so a huge or NaN distance takes the last entry rather
    // than overflowing the integer. With radius 51 the scale is 5, and a distance of 10 reads
    // entry 50.
    int32_t k = t < 255.0f ? static_cast<int32_t>(t + 0.5f) : 255;
    out[i] = row_[k];
    dx += stepX, dy += stepY;
  }
}

BitmapShader* BitmapShader::Create(const Bitmap& bitmap, const IRect& src, const Matrix& localFromSource) {
  // src_ is cropped to the bitmap here; ShadeRow clamps to src_ and relies on it being non-empty
  // and inside the pixels.
  IRect s = src;
  if (!bitmap.IsDrawable() || !s.Intersect(bitmap.Bounds())) return nullptr;
  auto* b = new BitmapShader;
  if (!b) return nullptr;
  b->bitmap_ = bitmap;
  b->src_ = s;
  b->localFromSource_ = localFromSource;
  return b;
}

bool BitmapShader::SetContext(const Matrix& deviceFromLocal, uint8_t alpha) {
  Matrix deviceFromSource = deviceFromLocal;
  // Source pixels go through localFromSource_ first and the canvas matrix second.
  deviceFromSource.PreConcat(localFromSource_);
  if (!deviceFromSource.Invert(&sourceFromDevice_)) return false;
  alpha_ = alpha;
  // Whole-pixel steps: an exact translation by integers.
  const Matrix& m = deviceFromSource;
  nearest_ = m.IsTranslate() && m.tx == Floor(m.tx) && m.ty == Floor(m.ty);
  return true;
}

void BitmapShader::ShadeRow(int32_t x, int32_t y, int32_t count, PMColor* out) {
  const Matrix& m = sourceFromDevice_;
  if (nearest_) {
    // nearest_ means the translation is whole, so these casts lose nothing: a bitmap moved right
    // by 12 has m.tx = -12, and device column 15 reads source column 3.
    int32_t sy = fw::Clamp<int32_t>(y + static_cast<int32_t>(m.ty), src_.top, src_.bottom - 1);
    const uint32_t* row = bitmap_.Row(sy);
    int32_t sx = x + static_cast<int32_t>(m.tx);
    // Inside the rectangle a copy; the columns beyond it repeat its edge.
    int32_t i = 0;
    for (; i < count && sx + i < src_.left; ++i) out[i] = row[src_.left];
    // The clamp covers rows that miss the rectangle on either side, where nothing is copied. For
    // columns 0 to 9, sx = -2 and count = 20, two pixels repeat the left edge, 10 are copied and 8
    // repeat the right edge.
    int32_t inside = fw::Clamp<int32_t>(src_.right - (sx + i), 0, count - i);
    fw::MemCopy(out + i, row + sx + i, static_cast<size_t>(inside) * 4);
    for (i += inside; i < count; ++i) out[i] = row[src_.right - 1];
    if (alpha_ != 255) MulPixels255(out, count, alpha_);
    return;
  }
  // Bilinear: the source point of the pixel centre, less half a pixel,
  // between the four nearest pixels; coordinates clamp to the rectangle.
  Point p = m.Map({x + 0.5f, y + 0.5f});
  // Pixel values sit at centres, hence the half. At double size, device column 1 has its centre at
  // source 0.75, so u = 0.25 and fx = 64: three quarters of column 0, one quarter of column 1.
  float u = p.x - 0.5f, v = p.y - 0.5f;
  float du = m.sx, dv = m.ky;
  float maxU = static_cast<float>(src_.right - 1), maxV = static_cast<float>(src_.bottom - 1);
  float minU = static_cast<float>(src_.left), minV = static_cast<float>(src_.top);
  for (int32_t i = 0; i < count; ++i, u += du, v += dv) {
    float cu = fw::Clamp(u, minU, maxU), cv = fw::Clamp(v, minV, maxV);
    int32_t x0 = static_cast<int32_t>(cu), y0 = static_cast<int32_t>(cv);
    uint32_t fx = static_cast<uint32_t>((cu - x0) * 256), fy = static_cast<uint32_t>((cv - y0) * 256);
    // On the last column or row the second neighbour is the first one again, so nothing past the
    // rectangle is read.
    int32_t x1 = fw::Min(x0 + 1, src_.right - 1), y1 = fw::Min(y0 + 1, src_.bottom - 1);
    const uint32_t* r0 = bitmap_.Row(y0);
    const uint32_t* r1 = bitmap_.Row(y1);
    // The four weights sum to 65536 and each channel is rounded once, so
    // an area of one colour keeps it exactly at every scale.
    const uint32_t w00 = (256 - fx) * (256 - fy), w01 = fx * (256 - fy), w10 = (256 - fx) * fy, w11 = fx * fy;
    const uint32_t p00 = r0[x0], p01 = r0[x1], p10 = r1[x0], p11 = r1[x1];
    PMColor c = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
      uint32_t sum = ((p00 >> shift) & 0xFF) * w00 + ((p01 >> shift) & 0xFF) * w01 + ((p10 >> shift) & 0xFF) * w10 +
                     ((p11 >> shift) & 0xFF) * w11;
      c |= ((sum + 32768) >> 16) << shift;
    }
    out[i] = alpha_ == 255 ? c : MulPixel255(c, alpha_);
  }
}

}  // namespace gfx
