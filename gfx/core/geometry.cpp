/*
 * Intersects and joins rectangles in place and turns float ones into pixel rectangles. Both Join
 * methods skip empty operands, so a default rectangle can start a running union. Rounding clamps
 * each edge before the integer cast.
 */
#include "gfx/core/geometry.h"

#include "base/utility.h"

namespace gfx {

bool IRect::Intersect(const IRect& o) {
  IRect r{fw::Max(left, o.left), fw::Max(top, o.top), fw::Min(right, o.right), fw::Min(bottom, o.bottom)};
  if (r.IsEmpty()) {
    *this = IRect{};
    return false;
  }
  *this = r;
  return true;
}

void IRect::Join(const IRect& o) {
  if (o.IsEmpty()) return;
  if (IsEmpty()) {
    *this = o;
    return;
  }
  left = fw::Min(left, o.left), top = fw::Min(top, o.top);
  right = fw::Max(right, o.right), bottom = fw::Max(bottom, o.bottom);
}

bool Rect::Intersect(const Rect& o) {
  Rect r{fw::Max(left, o.left), fw::Max(top, o.top), fw::Min(right, o.right), fw::Min(bottom, o.bottom)};
  // Unlike the integer version, a miss leaves this rectangle unchanged, so only the result tells.
  if (r.IsEmpty()) return false;
  *this = r;
  return true;
}

void Rect::Join(const Rect& o) {
  if (o.IsEmpty()) return;
  if (IsEmpty()) {
    *this = o;
    return;
  }
  left = fw::Min(left, o.left), top = fw::Min(top, o.top);
  right = fw::Max(right, o.right), bottom = fw::Max(bottom, o.bottom);
}

namespace {
// Pixel coordinates are kept well inside int32 so that later sums of a
// coordinate and a size cannot overflow.
constexpr float kLimit = 1 << 29;
// Casting a float beyond int32 is undefined, hence the clamp first.
int32_t ToInt(float v) { return static_cast<int32_t>(fw::Clamp(v, -kLimit, kLimit)); }
}  // namespace

IRect Rect::Round() const {
  if (IsEmpty()) return {};
  // A thin rectangle can become empty: edges 0.5 and 1.4 both round to 1.
  return {ToInt(RoundHalfUp(left)), ToInt(RoundHalfUp(top)), ToInt(RoundHalfUp(right)), ToInt(RoundHalfUp(bottom))};
}

IRect Rect::RoundOut() const {
  if (IsEmpty()) return {};
  // The same edges give 0 and 2 here.
  return {ToInt(Floor(left)), ToInt(Floor(top)), ToInt(Ceil(right)), ToInt(Ceil(bottom))};
}

}  // namespace gfx
