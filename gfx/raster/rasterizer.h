// Coverage of paths in device space, from FreeType's anti-aliasing
// rasteriser (the smooth renderer's span callback) and its stroker. The kit
// composites, clips, transforms and filters; coverage always comes from
// here.
//
// Spans arrive one device row at a time, each a run of pixels of one
// coverage (0-255), inside the given clip rectangle. Without
// anti-aliasing a pixel is covered when at least half of it is.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include "gfx/core/geometry.h"
#include "gfx/path/path.h"
#include "gfx/raster/mask.h"

namespace gfx {

class SpanSink {
 public:
  virtual ~SpanSink() = default;
  // Spans of device row y, left to right.
  virtual void Spans(int32_t y, int count, const FT_Span* spans) = 0;
};

enum class StrokeCap : uint8_t { kButt, kRound, kSquare };
enum class StrokeJoin : uint8_t { kMiter, kRound, kBevel };

struct StrokeStyle {
  float width = 0;  // device pixels; 0 draws a one-pixel line
  StrokeCap cap = StrokeCap::kButt;
  StrokeJoin join = StrokeJoin::kMiter;
  float miterLimit = 4;
};

// Fills a device-space path. False when FreeType could not render it (out
// of memory, no library); nothing is drawn then.
bool FillPath(const Path& path, bool antiAlias, const IRect& clip, SpanSink* sink);
// Strokes the contours of a device-space path (closed ones joined all
// round, open ones capped) and fills the outline.
bool StrokePath(const Path& path, const StrokeStyle& style, bool antiAlias, const IRect& clip, SpanSink* sink);

// Renders a FreeType outline as it is (26.6, y up; device row = -y - 1),
// for glyphs.
bool RenderOutline(FT_Outline* outline, bool antiAlias, const IRect& clip, SpanSink* sink);

// A sink that writes coverage into a mask (keeping the larger value where
// spans meet).
class MaskSink final : public SpanSink {
 public:
  explicit MaskSink(Mask* mask) : mask_(mask) {}
  void Spans(int32_t y, int count, const FT_Span* spans) override;

 private:
  Mask* mask_;
};

}  // namespace gfx
