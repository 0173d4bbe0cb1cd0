// CSurface: a canvas of the kit that draws into a pixel block of its own
// (views that cache their content, cached subtrees, the loops' scratch
// surfaces). The pixels start transparent (0x00000000). When the block
// cannot be allocated the surface has no pixels and draws nothing
// (HasPixels() says so).
#pragma once

#include <stdint.h>

#include "gfx/bitmap/bitmap.h"
#include "gfx/canvas/canvas.h"

namespace gui {

class CSurface : public gfx::Canvas {
 public:
  CSurface(int width, int height);
  ~CSurface();

  const gfx::Bitmap& Bitmap() const { return bitmap_; }
  uint32_t* Pixels() const { return pixels_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  bool HasPixels() const { return pixels_ != nullptr; }
  // Marks the pixels as fully opaque (they are then copied, not blended,
  // where the surface is drawn without a paint).
  void SetOpaque(bool opaque) { bitmap_.SetOpaque(opaque); }

 private:
  gfx::Bitmap bitmap_;
  uint32_t* pixels_ = nullptr;
  int width_;
  int height_;
};

}  // namespace gui
