// Shaders give a paint a colour per pixel instead of one colour: the
// radial gradient the GUI uses, and the bitmap shader through which the
// canvas draws (scaled, rotated) bitmaps. Colours come out premultiplied,
// already multiplied by the paint's alpha.
//
// A draw first sets the shader's context (the canvas's matrix and the
// paint's alpha), then asks for rows of device pixels; the kit draws on one
// thread, one draw at a time.
#pragma once

#include <stdint.h>

#include "gfx/bitmap/bitmap.h"
#include "gfx/core/color.h"
#include "gfx/core/matrix.h"
#include "gfx/core/ref_counted.h"

namespace gfx {

class Shader : public RefCounted {
 public:
  // False when nothing can be drawn (a matrix that cannot be inverted).
  virtual bool SetContext(const Matrix& deviceFromLocal, uint8_t alpha) = 0;
  // Colours of device pixels (x .. x + count - 1, y), sampled at their
  // centres.
  virtual void ShadeRow(int32_t x, int32_t y, int32_t count, PMColor* out) = 0;
  // True when every colour the context gives is opaque.
  virtual bool IsOpaque() const { return false; }
};

enum class TileMode : uint8_t { kClamp };

class RadialGradient : public Shader {
 public:
  // Colours at positions 0-1 along the radius (positions null: evenly
  // spaced); beyond the radius the last colour (clamp). Null for fewer
  // than two colours, a radius of 0 or less, or no memory.
  static RadialGradient* Create(Point center, float radius, const Color* colors, const float* positions, int count,
                                TileMode mode = TileMode::kClamp);

  bool SetContext(const Matrix& deviceFromLocal, uint8_t alpha) override;
  void ShadeRow(int32_t x, int32_t y, int32_t count, PMColor* out) override;
  bool IsOpaque() const override { return opaque_ && alpha_ == 255; }

 private:
  RadialGradient() = default;
  Point center_;
  float radius_ = 0;
  // The gradient sampled at 256 steps, unpremultiplied interpolation.
  Color table_[256] = {};
  PMColor row_[256] = {};
  bool opaque_ = true;
  uint8_t alpha_ = 255;
  Matrix localFromDevice_;
};

class BitmapShader : public Shader {
 public:
  // Shows `src` (a rectangle of the bitmap; its pixels beyond it are never
  // read) mapped by `localFromSource`. Pixels are sampled bilinearly, or
  // nearest when the mapping to the device moves pixels by whole steps.
  // Null when the bitmap has no pixels or out of memory.
  static BitmapShader* Create(const Bitmap& bitmap, const IRect& src, const Matrix& localFromSource);

  bool SetContext(const Matrix& deviceFromLocal, uint8_t alpha) override;
  void ShadeRow(int32_t x, int32_t y, int32_t count, PMColor* out) override;
  bool IsOpaque() const override { return bitmap_.IsOpaque() && alpha_ == 255; }

 private:
  BitmapShader() = default;
  Bitmap bitmap_;
  IRect src_;
  Matrix localFromSource_;
  Matrix sourceFromDevice_;
  uint8_t alpha_ = 255;
  bool nearest_ = false;
};

}  // namespace gfx
