// Paths of the 2D kit: contours of lines and cubic curves, each opened by
// a move and optionally closed. Rectangles, rounded rectangles, ovals and
// polygons are added as contours. Growth can fail when the pool is out of
// memory: the path then keeps what it had and reports it with Ok().
#pragma once

#include <stdint.h>

#include "base/array.h"
#include "gfx/core/geometry.h"
#include "gfx/core/matrix.h"

namespace gfx {

class Path {
 public:
  enum class Verb : uint8_t { kMove, kLine, kCubic, kClose };
  enum class FillType : uint8_t { kWinding, kEvenOdd };

  Path() = default;
  Path(const Path& o);
  Path& operator=(const Path& o);
  Path(Path&&) = default;
  Path& operator=(Path&&) = default;

  void MoveTo(float x, float y);
  void LineTo(float x, float y);
  void CubicTo(float x1, float y1, float x2, float y2, float x3, float y3);
  void Close();

  // Closed contours, clockwise on the screen.
  void AddRect(const Rect& r);
  // Rounded corners of x and y radii, clamped to half the sides.
  void AddRoundRect(const Rect& r, float rx, float ry);
  void AddOval(const Rect& r);
  void AddCircle(float cx, float cy, float radius);
  // Connected segments through the points, closed when asked.
  void AddPoly(const Point* points, int count, bool close);

  void SetFillType(FillType type) { fill_ = type; }
  FillType GetFillType() const { return fill_; }
  void Reset();

  bool IsEmpty() const { return verbs_.Empty(); }
  // False when an addition failed for want of memory.
  bool Ok() const { return ok_; }
  // The bounds of every point (control points included).
  Rect Bounds() const;
  // A copy with every point mapped.
  Path Transformed(const Matrix& m) const;

  size_t VerbCount() const { return verbs_.Size(); }
  Verb VerbAt(size_t i) const { return verbs_[i]; }
  size_t PointCount() const { return points_.Size(); }
  const Point* Points() const { return points_.Data(); }

 private:
  void Add(Verb v, const Point* pts, int n);
  void EnsureMove();

  fw::Array<Verb> verbs_;
  fw::Array<Point> points_;
  FillType fill_ = FillType::kWinding;
  bool ok_ = true;
  // Where the next contour starts after a close (the last move).
  Point lastMove_;
  bool needMove_ = true;
};

}  // namespace gfx
