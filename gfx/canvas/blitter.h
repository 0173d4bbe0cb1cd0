// Compositing of coverage onto the canvas's device: a source (one colour,
// or a shader's colours, optionally colour-filtered) is drawn source-over
// through the coverage of a shape and the coverage of the clip.
#pragma once

#include <stdint.h>

#include "gfx/bitmap/bitmap.h"
#include "gfx/effects/color_matrix_filter.h"
#include "gfx/effects/shader.h"
#include "gfx/raster/mask.h"
#include "gfx/raster/rasterizer.h"

namespace gfx {

struct BlitSource {
  PMColor color = 0;                          // without a shader: the premultiplied colour
  Shader* shader = nullptr;                   // with its context set
  const ColorMatrixFilter* filter = nullptr;  // applied to the shader's colours
};

class Blitter final : public SpanSink {
 public:
  // `clip`: the device rectangle drawing stays in; `clipMask`: coverage of
  // the clip inside it (null: all covered).
  Blitter(const Bitmap& device, const IRect& clip, const Mask* clipMask, const BlitSource& source);
  Blitter(const Blitter&) = delete;
  Blitter& operator=(const Blitter&) = delete;
  ~Blitter();
  // False when its row buffers could not be had (nothing is drawn then).
  bool Ready() const { return ready_; }

  void Spans(int32_t y, int count, const FT_Span* spans) override;
  // A run of one coverage.
  void Run(int32_t y, int32_t x, int32_t n, uint8_t coverage);
  // A run of per-pixel coverage.
  void RunCoverage(int32_t y, int32_t x, int32_t n, const uint8_t* coverage);
  // A coverage mask at its bounds.
  void DrawMask(const Mask& mask);
  // A coverage image of w x h bytes (row stride w) at (x, y).
  void DrawCoverage(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* coverage);
  // Full coverage over a rectangle.
  void FillRect(const IRect& rect);

 private:
  void Composite(int32_t y, int32_t x, int32_t n, const uint8_t* coverage, uint8_t uniform);
  const PMColor* SourceRow(int32_t y, int32_t x, int32_t n);

  Bitmap device_;
  IRect clip_;
  const Mask* clipMask_;
  BlitSource source_;
  bool opaque_;
  bool ready_ = false;
  PMColor* colors_ = nullptr;
  uint8_t* coverage_ = nullptr;
};

}  // namespace gfx
