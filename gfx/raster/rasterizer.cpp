/*
 * Turns paths into FreeType outlines and renders them as coverage spans for a SpanSink. FillPath
 * converts the path directly with Outline, while StrokePath feeds its contours to the shared
 * stroker and renders the outline that comes out. Both, like RenderOutline, end in Render, where
 * FreeType calls OnSpans for the rows inside the clip. Device y points down and FreeType's up, so
 * ToFt, the clip box and OnSpans flip it.
 */
#include "gfx/raster/rasterizer.h"

#include FT_OUTLINE_H

#include "base/pool.h"
#include "base/utility.h"
#include "gfx/raster/freetype_library.h"

namespace gfx {

namespace {

// Device coordinates are kept within a million pixels of the origin, far
// beyond any screen, so 26.6 values stay well inside FreeType's range.
constexpr float kCoordinateLimit = 1 << 20;

FT_Pos To26Dot6(float v) {
  // Clamping comes before scaling: the limit of 2^20 pixels becomes 2^26, which fits in 32 bits. A
  // value of 1.5 gives 96.
  v = fw::Clamp(v, -kCoordinateLimit, kCoordinateLimit);
  return static_cast<FT_Pos>(RoundToInt(v * 64));
}

// FreeType's y axis points up: rows are flipped on the way in and out.
FT_Vector ToFt(Point p) { return {To26Dot6(p.x), -To26Dot6(p.y)}; }

// A path as a FreeType outline, in pool memory.
class Outline {
 public:
  ~Outline() {
    fw::PoolFree(outline_.points);
    fw::PoolFree(outline_.tags);
    fw::PoolFree(outline_.contours);
  }

  // Counts the contours first to size the arrays, then fills them. Meant for one call per object,
  // since it overwrites the array pointers; after a failure the destructor frees whatever was
  // allocated.
  bool Build(const Path& path) {
    size_t points = path.PointCount();
    size_t contours = 0;
    for (size_t i = 0; i < path.VerbCount(); ++i) contours += path.VerbAt(i) == Path::Verb::kMove;
    if (points > 0x7FFF || contours > 0x7FFF) return false;  // FreeType's short counts
    outline_.points = static_cast<FT_Vector*>(fw::PoolAlloc(fw::Max<size_t>(points, 1) * sizeof(FT_Vector)));
    outline_.tags = static_cast<char*>(fw::PoolAlloc(fw::Max<size_t>(points, 1)));
    outline_.contours = static_cast<short*>(fw::PoolAlloc(fw::Max<size_t>(contours, 1) * sizeof(short)));
    if (!outline_.points || !outline_.tags || !outline_.contours) return false;
    const Point* p = path.Points();
    short n = 0, c = 0;
    for (size_t i = 0; i < path.VerbCount(); ++i) {
      switch (path.VerbAt(i)) {
        case Path::Verb::kMove:
          // FreeType stores the index of a contour's last point, known only when the next move or
          // the end arrives. A triangle followed by a rectangle gives 2 and 6.
          if (n > 0) outline_.contours[c++] = static_cast<short>(n - 1);
          Add(*p++, FT_CURVE_TAG_ON, &n);
          break;
        case Path::Verb::kLine: Add(*p++, FT_CURVE_TAG_ON, &n); break;
        case Path::Verb::kCubic:
          Add(*p++, FT_CURVE_TAG_CUBIC, &n);
          Add(*p++, FT_CURVE_TAG_CUBIC, &n);
          Add(*p++, FT_CURVE_TAG_ON, &n);
          break;
        // Nothing to record: FreeType treats every contour of a filled outline as closed.
        case Path::Verb::kClose: break;
      }
    }
    if (n > 0) outline_.contours[c++] = static_cast<short>(n - 1);
    outline_.n_points = n;
    outline_.n_contours = c;
    outline_.flags = path.GetFillType() == Path::FillType::kEvenOdd ? FT_OUTLINE_EVEN_ODD_FILL : 0;
    return true;
  }

  FT_Outline* Get() { return &outline_; }

 private:
  void Add(Point p, char tag, short* n) {
    outline_.points[*n] = ToFt(p);
    outline_.tags[*n] = tag;
    ++*n;
  }

  FT_Outline outline_ = {};
};

struct RenderContext {
  SpanSink* sink;
  bool antiAlias;
  FT_Span scratch[64];
};

// FreeType's span callback: row y of its (upward) axis is device row -y-1.
void OnSpans(int y, int count, const FT_Span* spans, void* user) {
  auto* context = static_cast<RenderContext*>(user);
  // FreeType's row 0 lies just above the baseline, which is device row -1; row 9 becomes -10.
  int32_t row = -y - 1;
  if (context->antiAlias) {
    context->sink->Spans(row, count, spans);
    return;
  }
  // Without anti-aliasing, pixels at least half covered become full and the rest are dropped.
  // FreeType's spans are const, so they are altered in scratch, 64 at a time; the sink may
  // therefore be called several times for one row.
  while (count > 0) {
    int n = 0;
    int take = fw::Min(count, 64);
    for (int i = 0; i < take; ++i) {
      if (spans[i].coverage >= 128) {
        context->scratch[n] = spans[i];
        context->scratch[n++].coverage = 255;
      }
    }
    if (n) context->sink->Spans(row, n, context->scratch);
    spans += take;
    count -= take;
  }
}

bool Render(FT_Outline* outline, bool antiAlias, const IRect& clip, SpanSink* sink) {
  FT_Library library = FreeTypeLibrary();
  if (!library) return false;
  if (clip.IsEmpty() || outline->n_points == 0) return true;
  RenderContext context{sink, antiAlias, {}};
  FT_Raster_Params params = {};
  params.source = outline;
  // Direct mode sends spans to the callback instead of a bitmap, and the clip flag makes FreeType
  // honour clip_box.
  params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
  params.gray_spans = OnSpans;
  params.user = &context;
  params.clip_box.xMin = clip.left;
  params.clip_box.xMax = clip.right;
  // Negating swaps the edges: device rows 10 to 19 (top 10, bottom 20) become yMin -20 and yMax
  // -10, the upper limit being exclusive.
  params.clip_box.yMin = -clip.bottom;
  params.clip_box.yMax = -clip.top;
  return FT_Outline_Render(library, outline, &params) == 0;
}

}  // namespace

// The outline is in FreeType's upward 26.6 coordinates, but the clip is in device pixels with y
// down.
bool RenderOutline(FT_Outline* outline, bool antiAlias, const IRect& clip, SpanSink* sink) {
  return Render(outline, antiAlias, clip, sink);
}

bool FillPath(const Path& path, bool antiAlias, const IRect& clip, SpanSink* sink) {
  if (path.IsEmpty()) return true;
  Outline outline;
  if (!outline.Build(path)) return false;
  return Render(outline.Get(), antiAlias, clip, sink);
}

bool StrokePath(const Path& path, const StrokeStyle& style, bool antiAlias, const IRect& clip, SpanSink* sink) {
  if (path.IsEmpty()) return true;
  FT_Stroker stroker = FreeTypeStroker();
  if (!stroker) return false;
  // A zero or negative width draws a line one pixel wide.
  float width = style.width > 0 ? style.width : 1.0f;
  FT_Stroker_LineCap cap = style.cap == StrokeCap::kRound    ? FT_STROKER_LINECAP_ROUND
                           : style.cap == StrokeCap::kSquare ? FT_STROKER_LINECAP_SQUARE
                                                             : FT_STROKER_LINECAP_BUTT;
  FT_Stroker_LineJoin join = style.join == StrokeJoin::kRound   ? FT_STROKER_LINEJOIN_ROUND
                             : style.join == StrokeJoin::kBevel ? FT_STROKER_LINEJOIN_BEVEL
                                                                : FT_STROKER_LINEJOIN_MITER_VARIABLE;
  float miter = fw::Clamp(style.miterLimit, 1.0f, 1000.0f);
  // The stroker takes a radius, so width 3 is passed as 1.5, or 96 in 26.6; the miter limit is
  // 16.16. The stroker is shared, so the rewind discards the previous path.
  FT_Stroker_Set(stroker, To26Dot6(width * 0.5f), cap, join, static_cast<FT_Fixed>(miter * 65536));
  FT_Stroker_Rewind(stroker);

  // Each contour: its verbs up to the next move, closed when a close ends it.
  const Point* p = path.Points();
  size_t i = 0, verbs = path.VerbCount();
  bool failed = false;
  while (i < verbs && !failed) {
    // The verb at i is a move.
    FT_Vector start = ToFt(*p++);
    size_t end = i + 1;
    while (end < verbs && path.VerbAt(end) != Path::Verb::kMove) ++end;
    // A close can only be a contour's last verb, because Path puts a move before anything drawn
    // after it.
    bool closed = path.VerbAt(end - 1) == Path::Verb::kClose;
    bool drawn = false;
    // A contour with no line or cubic opens no subpath and adds nothing to the stroke.
    for (size_t k = i + 1; k < end; ++k) drawn |= path.VerbAt(k) != Path::Verb::kClose;
    // The last argument means open: open contours get caps, closed ones a join at the start point.
    if (drawn) failed |= FT_Stroker_BeginSubPath(stroker, &start, !closed) != 0;
    for (size_t k = i + 1; k < end; ++k) {
      switch (path.VerbAt(k)) {
        case Path::Verb::kLine: {
          FT_Vector to = ToFt(*p++);
          if (!failed) failed |= FT_Stroker_LineTo(stroker, &to) != 0;
          break;
        }
        case Path::Verb::kCubic: {
          FT_Vector c1 = ToFt(p[0]), c2 = ToFt(p[1]), to = ToFt(p[2]);
          p += 3;
          if (!failed) failed |= FT_Stroker_CubicTo(stroker, &c1, &c2, &to) != 0;
          break;
        }
        default: break;
      }
    }
    if (drawn && !failed) failed |= FT_Stroker_EndSubPath(stroker) != 0;
    i = end;
  }
  if (failed) return false;

  FT_UInt points = 0, contours = 0;
  if (FT_Stroker_GetCounts(stroker, &points, &contours)) return false;
  if (points == 0) return true;
  if (points > 0x7FFF || contours > 0x7FFF) return false;
  FT_Outline outline;
  if (FT_Outline_New(FreeTypeLibrary(), points, static_cast<FT_Int>(contours), &outline)) return false;
  // FT_Outline_New sets the counts to the full capacity, but the export appends after them, so
  // they must start from zero.
  outline.n_points = 0;
  outline.n_contours = 0;
  FT_Stroker_Export(stroker, &outline);
  // The path's fill type is not carried over: the stroke is filled by nonzero winding, so
  // overlapping parts do not cancel out.
  bool ok = Render(&outline, antiAlias, clip, sink);
  FT_Outline_Done(FreeTypeLibrary(), &outline);
  return ok;
}

// Clips spans to the mask and keeps the larger coverage, so shapes drawn into one mask unite
// rather than add up: 100 followed by 60 stays 100.
void MaskSink::Spans(int32_t y, int count, const FT_Span* spans) {
  const IRect& b = mask_->Bounds();
  if (y < b.top || y >= b.bottom) return;
  uint8_t* row = mask_->Row(y);
  for (int i = 0; i < count; ++i) {
    int32_t x0 = fw::Max<int32_t>(spans[i].x, b.left);
    int32_t x1 = fw::Min<int32_t>(spans[i].x + spans[i].len, b.right);
    for (int32_t x = x0; x < x1; ++x) {
      uint8_t& m = row[x - b.left];
      if (spans[i].coverage > m) m = spans[i].coverage;
    }
  }
}

}  // namespace gfx
