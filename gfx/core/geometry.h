// Points and rectangles of the 2D kit: float rectangles (left, top, right,
// bottom) as the GUI passes them, and integer pixel rectangles.
#pragma once

#include <stdint.h>

#include "gfx/core/scalar.h"

namespace gfx {

struct Point {
  float x = 0;
  float y = 0;
};

struct IRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;

  static IRect MakeWH(int32_t w, int32_t h) { return {0, 0, w, h}; }
  static IRect MakeXYWH(int32_t x, int32_t y, int32_t w, int32_t h) { return {x, y, x + w, y + h}; }
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool IsEmpty() const { return left >= right || top >= bottom; }
  bool Contains(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const IRect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
  // Intersects in place; false (and this rectangle left empty) when the
  // two do not overlap.
  bool Intersect(const IRect& o);
  // The smallest rectangle holding both; an empty rectangle adds nothing.
  void Join(const IRect& o);
};

struct Rect {
  float left = 0, top = 0, right = 0, bottom = 0;

  static Rect MakeWH(float w, float h) { return {0, 0, w, h}; }
  static Rect MakeXYWH(float x, float y, float w, float h) { return {x, y, x + w, y + h}; }
  static Rect Make(const IRect& r) {
    return {static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
            static_cast<float>(r.bottom)};
  }
  float Width() const { return right - left; }
  float Height() const { return bottom - top; }
  // Empty also when a coordinate is not a number.
  bool IsEmpty() const { return !(left < right && top < bottom); }
  void Offset(float dx, float dy) { left += dx, right += dx, top += dy, bottom += dy; }
  void Inset(float dx, float dy) { left += dx, right -= dx, top += dy, bottom -= dy; }
  bool Intersect(const Rect& o);
  void Join(const Rect& o);
  // The pixels whose centres the rectangle covers (rounded edges).
  IRect Round() const;
  // Every pixel the rectangle touches.
  IRect RoundOut() const;
};

}  // namespace gfx
