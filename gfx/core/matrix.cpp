/*
 * Builds, combines, applies and inverts affine matrices. The factories start from the identity and
 * set the entries they need, and both concatenations share one product, differing in operand
 * order. Rectangles map edge by edge without rotation or skew, otherwise through their four
 * corners.
 */
#include "gfx/core/matrix.h"

#include "base/utility.h"

namespace gfx {

Matrix Matrix::Translate(float dx, float dy) {
  Matrix m;
  m.tx = dx, m.ty = dy;
  return m;
}

Matrix Matrix::Scale(float x, float y) {
  Matrix m;
  m.sx = x, m.sy = y;
  return m;
}

Matrix Matrix::Rotate(float degrees, float px, float py) {
  float s, c;
  SinCosDegrees(degrees, &s, &c);
  Matrix m;
  m.sx = c, m.kx = -s, m.ky = s, m.sy = c;
  // Keep the pivot in place: p = R p + t.
  m.tx = px - (c * px - s * py);
  // A 90 degree turn about (10, 0) gives t = (10, -10), which maps (10, 0) to itself.
  m.ty = py - (s * px + c * py);
  return m;
}

namespace {
Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix r;
  r.sx = a.sx * b.sx + a.kx * b.ky;
  r.kx = a.sx * b.kx + a.kx * b.sy;
  // Scaling by 2 after moving by 3 gives tx = 6; the other order gives 3.
  r.tx = a.sx * b.tx + a.kx * b.ty + a.tx;
  r.ky = a.ky * b.sx + a.sy * b.ky;
  r.sy = a.ky * b.kx + a.sy * b.sy;
  r.ty = a.ky * b.tx + a.sy * b.ty + a.ty;
  return r;
}
}  // namespace

void Matrix::PreConcat(const Matrix& other) { *this = Multiply(*this, other); }
void Matrix::PostConcat(const Matrix& other) { *this = Multiply(other, *this); }

void Matrix::MapPoints(Point* dst, const Point* src, int count) const {
  for (int i = 0; i < count; ++i) dst[i] = Map(src[i]);
}

Rect Matrix::MapRect(const Rect& r) const {
  if (IsScaleTranslate()) {
    Rect m{sx * r.left + tx, sy * r.top + ty, sx * r.right + tx, sy * r.bottom + ty};
    // A negative scale reverses the edges: sx = -1 turns 2..5 into -2..-5, which would count as
    // empty unswapped.
    if (m.left > m.right) fw::Swap(m.left, m.right);
    if (m.top > m.bottom) fw::Swap(m.top, m.bottom);
    return m;
  }
  Point c[4] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
  MapPoints(c, c, 4);
  Rect m{c[0].x, c[0].y, c[0].x, c[0].y};
  for (int i = 1; i < 4; ++i) {
    m.left = fw::Min(m.left, c[i].x), m.right = fw::Max(m.right, c[i].x);
    m.top = fw::Min(m.top, c[i].y), m.bottom = fw::Max(m.bottom, c[i].y);
  }
  return m;
}

bool Matrix::Invert(Matrix* out) const {
  double det = static_cast<double>(sx) * sy - static_cast<double>(kx) * ky;
  // The self-comparison fails only for NaN.
  if (det == 0 || !(det == det)) return false;
  double inv = 1.0 / det;
  // Filled separately, so out may point to this matrix.
  Matrix r;
  r.sx = static_cast<float>(sy * inv);
  r.kx = static_cast<float>(-kx * inv);
  r.ky = static_cast<float>(-ky * inv);
  r.sy = static_cast<float>(sx * inv);
  // The translation is the inverted linear part applied to (tx, ty), negated.
  r.tx = static_cast<float>((static_cast<double>(kx) * ty - static_cast<double>(sy) * tx) * inv);
  r.ty = static_cast<float>((static_cast<double>(ky) * tx - static_cast<double>(sx) * ty) * inv);
  *out = r;
  return true;
}

float Matrix::ScaleFactor() const {
  // Lengths of the mapped x and y unit vectors, the matrix's columns.
  float a = Sqrt(sx * sx + ky * ky), b = Sqrt(kx * kx + sy * sy);
  return fw::Max(a, b);
}

}  // namespace gfx
