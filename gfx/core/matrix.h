// The 2D kit's affine matrix: x' = sx*x + kx*y + tx, y' = ky*x + sy*y + ty.
#pragma once

#include "gfx/core/geometry.h"

namespace gfx {

class Matrix {
 public:
  float sx = 1, kx = 0, tx = 0;
  float ky = 0, sy = 1, ty = 0;

  static Matrix Identity() { return {}; }
  static Matrix Translate(float dx, float dy);
  static Matrix Scale(float sx, float sy);
  // Rotation by degrees (clockwise on the screen, y down) about a pivot.
  static Matrix Rotate(float degrees, float px = 0, float py = 0);

  bool IsIdentity() const { return sx == 1 && kx == 0 && tx == 0 && ky == 0 && sy == 1 && ty == 0; }
  bool IsTranslate() const { return sx == 1 && kx == 0 && ky == 0 && sy == 1; }
  // Only scale and translation: rectangles stay rectangles.
  bool IsScaleTranslate() const { return kx == 0 && ky == 0; }

  // this = this * other (other applies first).
  void PreConcat(const Matrix& other);
  // this = other * this (other applies last).
  void PostConcat(const Matrix& other);

  Point Map(Point p) const { return {sx * p.x + kx * p.y + tx, ky * p.x + sy * p.y + ty}; }
  Point MapVector(Point v) const { return {sx * v.x + kx * v.y, ky * v.x + sy * v.y}; }
  void MapPoints(Point* dst, const Point* src, int count) const;
  // The bounds of the mapped rectangle.
  Rect MapRect(const Rect& r) const;
  // False when the matrix cannot be inverted (out is left unchanged).
  bool Invert(Matrix* out) const;
  // The length a unit vector gets: the factor of the uniform scale the GUI
  // uses (the larger one for a non-uniform scale).
  float ScaleFactor() const;
};

}  // namespace gfx
