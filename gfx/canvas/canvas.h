// The canvas: draws into an ARGB8888 bitmap (its pixels are shared, not
// copied) through a matrix and a clip, with a paint. Save and Restore keep
// and bring back the matrix and the clip. Coverage comes from FreeType
// (gfx/raster/); the canvas shades, clips, filters and composites it
// (source over, premultiplied pixels).
//
// Drawing needs memory for a row or a mask at times: when the pool is out
// of it, that draw draws nothing.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/array.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/canvas/paint.h"
#include "gfx/core/geometry.h"
#include "gfx/core/matrix.h"
#include "gfx/path/path.h"
#include "gfx/raster/mask.h"

namespace gfx {

class ClipMask;

class Canvas {
 public:
  enum SaveFlags { kSaveMatrix = 1, kSaveClip = 2, kSaveMatrixClip = 3 };
  enum class PointMode : uint8_t { kPoints, kLines, kPolygon };

  // A canvas with no device draws nothing until it gets one.
  Canvas() = default;
  explicit Canvas(const Bitmap& device) { SetBitmapDevice(device); }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  ~Canvas();

  // Draws into the bitmap's pixels from now on; the matrix becomes the
  // identity, the clip the whole bitmap, and the save stack empties.
  void SetBitmapDevice(const Bitmap& device);
  const Bitmap& Device() const { return device_; }

  // Returns the save count before the save.
  int Save(int flags = kSaveMatrixClip);
  void Restore();
  int GetSaveCount() const { return static_cast<int>(stack_.Size()) + 1; }
  void RestoreToCount(int count);

  void Translate(float dx, float dy);
  void Scale(float sx, float sy);
  void Scale(float s) { Scale(s, s); }
  void Rotate(float degrees);
  void Rotate(float degrees, float px, float py);
  void Concat(const Matrix& m);
  void SetMatrix(const Matrix& m);
  void ResetMatrix() { SetMatrix(Matrix()); }
  const Matrix& GetTotalMatrix() const { return state_.matrix; }

  // Intersects the clip with a rectangle or path (in local coordinates).
  // Without anti-aliasing a pixel is inside when its centre is. Returns
  // false when the clip becomes empty.
  bool ClipRect(const Rect& rect, bool antiAlias = false);
  bool ClipPath(const Path& path, bool antiAlias = false);
  // The device pixels the clip may touch.
  IRect GetDeviceClipBounds() const { return state_.bounds; }
  bool IsClipEmpty() const { return state_.bounds.IsEmpty(); }

  // Fills the clip with a colour (source over).
  void DrawColor(Color color);
  // Fills the clip with the paint.
  void DrawPaint(const Paint& paint);
  void DrawRect(const Rect& rect, const Paint& paint);
  void DrawRoundRect(const Rect& rect, float rx, float ry, const Paint& paint);
  void DrawOval(const Rect& oval, const Paint& paint);
  void DrawCircle(float cx, float cy, float radius, const Paint& paint);
  void DrawPath(const Path& path, const Paint& paint);
  // Lines are stroked whatever the paint's style (width 0: one pixel).
  void DrawLine(float x0, float y0, float x1, float y1, const Paint& paint);
  // Points as dots, pairs as lines, or all as connected segments.
  void DrawPoints(PointMode mode, size_t count, const Point* points, const Paint& paint);
  // Text in the paint's encoding with its baseline origin at (x, y),
  // aligned by the paint; missing glyphs come from the fallback chain.
  void DrawText(const void* text, size_t byteLength, float x, float y, const Paint& paint);
  // A bitmap with its top-left at (x, y); the paint (optional) gives alpha,
  // colour filter and mask filter.
  void DrawBitmap(const Bitmap& bitmap, float x, float y, const Paint* paint = nullptr);
  // A bitmap's source rectangle (null: all of it) into a destination
  // rectangle.
  void DrawBitmapRect(const Bitmap& bitmap, const IRect* src, const Rect& dst, const Paint* paint = nullptr);

 private:
  struct State {
    Matrix matrix;
    IRect bounds;
    ClipMask* mask = nullptr;  // coverage within bounds, or null: all of it
  };

  void ReleaseState(State* s);
  bool IntersectClipWithPath(const Path& devicePath, bool antiAlias);
  // Draws a device-space shape with the paint (style applied by caller).
  void DrawDevicePath(const Path& devicePath, const Paint& paint, bool stroke, const IRect& bounds, Shader* shader);
  void DrawShape(const Path& localPath, const Paint& paint, Shader* shader = nullptr);
  // A blurred rectangle or rounded rectangle (device space), drawn from
  // the blur of a smaller one whose straight middle is stretched back.
  // False when it does not apply (the general path draws it then).
  bool DrawBlurredRoundRect(const Rect& localRect, float rx, float ry, const Paint& paint);

  Bitmap device_;
  State state_;
  fw::Array<State> stack_;
  fw::Array<uint8_t> flags_;  // the save flags of each stack_ record
};

}  // namespace gfx
