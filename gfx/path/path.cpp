/*
 * Builds paths as two parallel arrays, verbs and the points they consume: one for a move or line,
 * three for a cubic, none for a close. The shape helpers are written in terms of MoveTo, LineTo,
 * CubicTo and Close, which append through Add. needMove_ and lastMove_ make sure that a drawing
 * verb after a close, or on a fresh path, is preceded by a move.
 */
#include "gfx/path/path.h"

#include "base/utility.h"

namespace gfx {

namespace {
// The control-point distance of a cubic quarter circle of radius 1.
constexpr float kQuarterArc = 0.5522847498f;
}  // namespace

Path::Path(const Path& o) { *this = o; }

// Space is reserved before anything is copied. If that fails, or the source is not Ok, the result
// has no verbs or points and Ok() is false.
Path& Path::operator=(const Path& o) {
  if (this == &o) return *this;
  Reset();
  fill_ = o.fill_;
  ok_ = o.ok_ && verbs_.Reserve(o.verbs_.Size()) && points_.Reserve(o.points_.Size());
  if (ok_) {
    for (Verb v : o.verbs_) verbs_.Append(v);
    for (const Point& p : o.points_) points_.Append(p);
  }
  lastMove_ = o.lastMove_;
  needMove_ = o.needMove_;
  return *this;
}

// Clears a recorded failure as well, but keeps the fill type.
void Path::Reset() {
  verbs_.Clear();
  points_.Clear();
  ok_ = true;
  needMove_ = true;
  lastMove_ = {};
}

// Adds a verb with all its points or not at all, so readers can walk both arrays in step. After
// one failure further additions are ignored until Reset.
void Path::Add(Verb v, const Point* pts, int n) {
  if (!ok_) return;
  size_t verbs = verbs_.Size(), points = points_.Size();
  bool fine = verbs_.Append(v);
  for (int i = 0; fine && i < n; ++i) fine = points_.Append(pts[i]);
  if (!fine) {
    // Leave the path as it was before this verb.
    while (verbs_.Size() > verbs) verbs_.PopBack();
    while (points_.Size() > points) points_.PopBack();
    ok_ = false;
  }
}

// After MoveTo(10, 10), LineTo(20, 10) and Close, a LineTo(10, 30) first inserts a move to (10,
// 10).
void Path::EnsureMove() {
  if (needMove_) MoveTo(lastMove_.x, lastMove_.y);
}

void Path::MoveTo(float x, float y) {
  Point p{x, y};
  // A move after a move replaces it.
  if (!verbs_.Empty() && verbs_.Back() == Verb::kMove) {
    points_.Back() = p;
  } else {
    Add(Verb::kMove, &p, 1);
  }
  lastMove_ = p;
  needMove_ = false;
}

void Path::LineTo(float x, float y) {
  EnsureMove();
  Point p{x, y};
  Add(Verb::kLine, &p, 1);
}

void Path::CubicTo(float x1, float y1, float x2, float y2, float x3, float y3) {
  EnsureMove();
  Point p[3] = {{x1, y1}, {x2, y2}, {x3, y3}};
  Add(Verb::kCubic, p, 3);
}

void Path::Close() {
  if (verbs_.Empty() || needMove_) return;
  if (verbs_.Back() != Verb::kClose) Add(Verb::kClose, nullptr, 0);
  needMove_ = true;
}

void Path::AddRect(const Rect& r) {
  MoveTo(r.left, r.top);
  LineTo(r.right, r.top);
  LineTo(r.right, r.bottom);
  LineTo(r.left, r.bottom);
  Close();
}

void Path::AddRoundRect(const Rect& r, float rx, float ry) {
  float w = r.Width(), h = r.Height();
  // In a 100 x 40 rectangle, radii of 30 and 30 become 30 and 20, so opposite corners meet at most
  // halfway.
  rx = fw::Clamp(rx, 0.0f, w * 0.5f);
  ry = fw::Clamp(ry, 0.0f, h * 0.5f);
  if (rx <= 0 || ry <= 0) {
    AddRect(r);
    return;
  }
  // Offsets from a corner's tangent points towards the corner: for rx 10, cx is about 5.52,
  // placing the control point 4.48 short of the side.
  float cx = rx * kQuarterArc, cy = ry * kQuarterArc;
  float l = r.left, t = r.top, rt = r.right, b = r.bottom;
  MoveTo(l + rx, t);
  LineTo(rt - rx, t);
  CubicTo(rt - rx + cx, t, rt, t + ry - cy, rt, t + ry);
  LineTo(rt, b - ry);
  CubicTo(rt, b - ry + cy, rt - rx + cx, b, rt - rx, b);
  LineTo(l + rx, b);
  CubicTo(l + rx - cx, b, l, b - ry + cy, l, b - ry);
  LineTo(l, t + ry);
  CubicTo(l, t + ry - cy, l + rx - cx, t, l + rx, t);
  Close();
}

void Path::AddOval(const Rect& r) {
  float rx = r.Width() * 0.5f, ry = r.Height() * 0.5f;
  float cx = r.left + rx, cy = r.top + ry;
  float kx = rx * kQuarterArc, ky = ry * kQuarterArc;
  // Starts at the rightmost point and goes down first, which is clockwise with y pointing down.
  MoveTo(cx + rx, cy);
  CubicTo(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
  CubicTo(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
  CubicTo(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
  CubicTo(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
  Close();
}

void Path::AddCircle(float cx, float cy, float radius) {
  AddOval({cx - radius, cy - radius, cx + radius, cy + radius});
}

void Path::AddPoly(const Point* points, int count, bool close) {
  if (count <= 0) return;
  MoveTo(points[0].x, points[0].y);
  for (int i = 1; i < count; ++i) LineTo(points[i].x, points[i].y);
  if (close) Close();
}

Rect Path::Bounds() const {
  if (points_.Empty()) return {};
  // Seeded from the first point, so the origin is not drawn into the bounds of a distant path.
  Rect b{points_[0].x, points_[0].y, points_[0].x, points_[0].y};
  for (const Point& p : points_) {
    b.left = fw::Min(b.left, p.x), b.right = fw::Max(b.right, p.x);
    b.top = fw::Min(b.top, p.y), b.bottom = fw::Max(b.bottom, p.y);
  }
  return b;
}

Path Path::Transformed(const Matrix& m) const {
  Path out(*this);
  for (Point& p : out.points_) p = m.Map(p);
  // Mapped too, so that a line added after a close starts from the transformed point.
  out.lastMove_ = m.Map(out.lastMove_);
  return out;
}

}  // namespace gfx
