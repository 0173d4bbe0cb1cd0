/*
 * Turns drawing calls into coverage that a Blitter composites onto the device through the current
 * matrix and clip. Shapes become a local path, which DrawShape maps to device space and
 * DrawDevicePath rasterizes, straight into the blitter or, with a blur, into a mask that is
 * filtered first. Pixel-aligned rectangles, many blurred round rectangles and upright text take
 * shorter routes. The clip is a rectangle plus an optional shared coverage mask, and Save and
 * Restore keep copies of it and the matrix on two parallel stacks.
 */
#include "gfx/canvas/canvas.h"

#include "base/memory.h"
#include "base/utility.h"
#include "gfx/canvas/blitter.h"
#include "gfx/font/font_host.h"
#include "gfx/font/glyph_cache.h"

namespace gfx {

// A clip's coverage, shared by the save records that keep it.
class ClipMask : public RefCounted {
 public:
  // Filled once, while the clip is built. Saved states may point to the same object, so narrowing
  // a clip makes a new mask instead of changing this one.
  Mask mask;
};

namespace {

// The source of a draw: the paint's shader (with its context), or its
// colour through the colour filter.
bool MakeSource(const Paint& paint, Shader* shader, const Matrix& matrix, BlitSource* source) {
  *source = BlitSource{};
  // A shader passed by the caller wins over the paint's own; bitmap drawing relies on this.
  if (!shader) shader = paint.GetShader();
  if (shader) {
    // The paint's alpha goes into the shader's context, since its colour is not used on this path.
    // On failure the caller draws nothing.
    if (!shader->SetContext(matrix, paint.GetAlpha())) return false;
    source->shader = shader;
    source->filter = paint.GetColorFilter();
    return true;
  }
  Color c = paint.GetColor();
  // The filter works on the unpremultiplied colour, so it has to run before Premultiply. With a
  // shader the filter is passed on instead and runs on each shaded row.
  if (paint.GetColorFilter()) c = paint.GetColorFilter()->FilterColor(c);
  source->color = Premultiply(c);
  // A fully transparent colour changes nothing under source over, so the caller can skip the draw.
  return ColorA(c) != 0;
}

IRect Grow(const IRect& r, int32_t by) { return {r.left - by, r.top - by, r.right + by, r.bottom + by}; }

// Whether a float is a whole number (rectangle edges on pixel boundaries).
bool Whole(float v) { return v == Floor(v); }

}  // namespace

Canvas::~Canvas() {
  ReleaseState(&state_);
  for (State& s : stack_) ReleaseState(&s);
}

// Drops this state's own reference to the mask and leaves the bounds alone. Clearing the pointer
// keeps a later release of the same state from dropping the reference twice.
void Canvas::ReleaseState(State* s) {
  SafeRelease(s->mask);
  s->mask = nullptr;
}

void Canvas::SetBitmapDevice(const Bitmap& device) {
  // The references held by the current and the saved states are given up by hand before the stack
  // is cleared.
  ReleaseState(&state_);
  for (State& s : stack_) ReleaseState(&s);
  stack_.Clear();
  flags_.Clear();
  device_ = device;
  state_.matrix = Matrix();
  // A device that cannot be drawn on gets empty bounds, which makes the drawing calls return
  // early.
  state_.bounds = device.IsDrawable() ? device.Bounds() : IRect{};
}

int Canvas::Save(int flags) {
  int count = GetSaveCount();
  State saved = state_;
  // The copy on the stack needs a reference of its own, because state_ may release the mask when
  // the clip changes before the Restore.
  SafeRef(saved.mask);
  // A matrix-only save restores only the matrix.
  if (!stack_.Append(saved)) {
    // Out of memory: the matching Restore finds nothing to restore.
    SafeRelease(saved.mask);
    return count;
  }
  if (!flags_.Append(static_cast<uint8_t>(flags & kSaveMatrixClip))) {
    // Both stacks must stay the same length, or later Restores would pair a state with another
    // save's flags.
    stack_.PopBack();
    SafeRelease(saved.mask);
  }
  // The count from before the push, so passing it to RestoreToCount undoes this save and all later
  // ones.
  return count;
}

void Canvas::Restore() {
  if (stack_.Empty()) return;
  State saved = stack_.Back();
  stack_.PopBack();
  uint8_t flags = kSaveMatrixClip;
  if (!flags_.Empty()) {
    flags = flags_.Back();
    flags_.PopBack();
  }
  if (flags & kSaveMatrix) state_.matrix = saved.matrix;
  if (flags & kSaveClip) {
    // The current mask goes first, then the saved record's reference moves into state_ without a
    // new one being taken. If both are the same mask, the saved reference keeps it alive in
    // between.
    ReleaseState(&state_);
    state_.bounds = saved.bounds;
    state_.mask = saved.mask;
  } else {
    // The clip was not part of this save, so the current one stays and the popped copy's reference
    // has to be given up.
    SafeRelease(saved.mask);
  }
}

void Canvas::RestoreToCount(int count) {
  while (GetSaveCount() > count && !stack_.Empty()) Restore();
}

// These calls put the new transform before the current one, so it acts in local coordinates: after
// Scale(2, 2), Translate(10, 0) moves by 20 device pixels.
void Canvas::Translate(float dx, float dy) { state_.matrix.PreConcat(Matrix::Translate(dx, dy)); }
void Canvas::Scale(float sx, float sy) { state_.matrix.PreConcat(Matrix::Scale(sx, sy)); }
void Canvas::Rotate(float degrees) { state_.matrix.PreConcat(Matrix::Rotate(degrees)); }
void Canvas::Rotate(float degrees, float px, float py) { state_.matrix.PreConcat(Matrix::Rotate(degrees, px, py)); }
void Canvas::Concat(const Matrix& m) { state_.matrix.PreConcat(m); }
void Canvas::SetMatrix(const Matrix& m) { state_.matrix = m; }

bool Canvas::ClipRect(const Rect& rect, bool antiAlias) {
  const Matrix& m = state_.matrix;
  if (m.IsScaleTranslate()) {
    Rect d = m.MapRect(rect);
    // Without partly covered edge pixels the clip stays a plain rectangle and needs no new mask. A
    // mask already set may stay larger than the new bounds, since the blitter looks it up by the
    // mask's own bounds.
    if (!antiAlias || (Whole(d.left) && Whole(d.top) && Whole(d.right) && Whole(d.bottom))) {
      IRect r = d.Round();
      if (!state_.bounds.Intersect(r)) ReleaseState(&state_);
      return !state_.bounds.IsEmpty();
    }
  }
  // A rotated rectangle, or one with antialiased edges between pixels, needs coverage and is
  // clipped as a path.
  Path p;
  p.AddRect(rect);
  return IntersectClipWithPath(p.Transformed(m), antiAlias);
}

bool Canvas::ClipPath(const Path& path, bool antiAlias) {
  return IntersectClipWithPath(path.Transformed(state_.matrix), antiAlias);
}

bool Canvas::IntersectClipWithPath(const Path& devicePath, bool antiAlias) {
  IRect b = devicePath.Bounds().RoundOut();
  // The new mask only has to span what the path and the old clip share, since drawing never leaves
  // the bounds.
  if (!b.Intersect(state_.bounds)) {
    state_.bounds = {};
    ReleaseState(&state_);
    return false;
  }
  auto* clip = new ClipMask;
  if (!clip || !clip->mask.Allocate(b)) {
    // Out of memory: keep the bounds only (the clip grows, nothing breaks).
    SafeRelease(clip);
    state_.bounds = b;
    return true;
  }
  MaskSink sink(&clip->mask);
  FillPath(devicePath, antiAlias, b, &sink);
  // Clips combine by multiplying coverage: a pixel half covered by both (128 and 128) ends at 64.
  // The old mask is read here, so it can only be released after this loop.
  if (state_.mask) {
    for (int32_t y = b.top; y < b.bottom; ++y) {
      uint8_t* row = clip->mask.Row(y);
      for (int32_t x = b.left; x < b.right; ++x)
        row[x - b.left] = static_cast<uint8_t>(Mul255(row[x - b.left], state_.mask->mask.At(x, y)));
    }
  }
  ReleaseState(&state_);
  state_.bounds = b;
  // state_ takes over the reference that the new object started with.
  state_.mask = clip;
  return true;
}

void Canvas::DrawDevicePath(const Path& devicePath, const Paint& paint, bool stroke, const IRect& bounds,
                            Shader* shader) {
  if (state_.bounds.IsEmpty() || !device_.IsDrawable()) return;
  BlitSource source;
  if (!MakeSource(paint, shader, state_.matrix, &source)) return;
  StrokeStyle style;
  if (stroke) {
    // The path is already in device space, so the width has to be scaled to match. It is a single
    // factor, so the line has one width in all directions even when x and y scale differently.
    style.width = paint.GetStrokeWidth() * state_.matrix.ScaleFactor();
    style.cap = paint.GetStrokeCap();
    style.join = paint.GetStrokeJoin();
    style.miterLimit = paint.GetStrokeMiter();
  }
  const Mask* clipMask = state_.mask ? &state_.mask->mask : nullptr;
  Blitter blitter(device_, state_.bounds, clipMask, source);
  if (!blitter.Ready()) return;
  BlurMaskFilter* blur = paint.GetMaskFilter();
  if (!blur) {
    if (stroke)
      StrokePath(devicePath, style, paint.IsAntiAlias(), state_.bounds, &blitter);
    else
      FillPath(devicePath, paint.IsAntiAlias(), state_.bounds, &blitter);
    return;
  }
  // Blurred: the shape's coverage first, as far as the blur can reach into
  // the clip, then the filtered coverage.
  IRect area = bounds;
  // Shape pixels just outside the clip can still blur into it, so the mask reaches beyond the clip
  // by the blur's margin. Anything farther away is not rasterized.
  if (!area.Intersect(Grow(state_.bounds, blur->Margin()))) return;
  Mask shape, blurred;
  if (!shape.Allocate(area)) return;
  MaskSink sink(&shape);
  if (stroke)
    StrokePath(devicePath, style, paint.IsAntiAlias(), area, &sink);
  else
    FillPath(devicePath, paint.IsAntiAlias(), area, &sink);
  // The blurred mask carries its own bounds, and the blitter cuts it to the clip.
  if (blur->Filter(shape, &blurred)) blitter.DrawMask(blurred);
}

void Canvas::DrawShape(const Path& localPath, const Paint& paint, Shader* shader) {
  Path device = localPath.Transformed(state_.matrix);
  // How far paint may land outside the path, used to size the mask of a blurred draw. The full
  // width is taken, so the box is generous: width 4 at scale 1 with miter limit 4 grows it by 4 *
  // 4 + 2 = 18 pixels.
  float reach = paint.GetStyle() == Paint::Style::kFill ? 0 : paint.GetStrokeWidth() * state_.matrix.ScaleFactor();
  // Miter joins reach out to the miter limit times the half width.
  IRect bounds = Grow(device.Bounds().RoundOut(), CeilToInt(reach * fw::Max(paint.GetStrokeMiter(), 1.0f)) + 2);
  // A style that is neither plain fill nor plain stroke passes both tests, and the stroke is then
  // drawn over the fill.
  if (paint.GetStyle() != Paint::Style::kStroke) DrawDevicePath(device, paint, false, bounds, shader);
  if (paint.GetStyle() != Paint::Style::kFill) DrawDevicePath(device, paint, true, bounds, shader);
}

// The colour is composited like any other paint: a translucent one blends with what is there, and
// the clip applies.
void Canvas::DrawColor(Color color) {
  Paint p;
  p.SetColor(color);
  DrawPaint(p);
}

void Canvas::DrawPaint(const Paint& paint) {
  if (state_.bounds.IsEmpty() || !device_.IsDrawable()) return;
  BlitSource source;
  if (!MakeSource(paint, nullptr, state_.matrix, &source)) return;
  const Mask* clipMask = state_.mask ? &state_.mask->mask : nullptr;
  Blitter blitter(device_, state_.bounds, clipMask, source);
  // No check of Ready is needed here, as FillRect does nothing when the buffers are missing.
  blitter.FillRect(state_.bounds);
}

void Canvas::DrawRect(const Rect& rect, const Paint& paint) {
  const Matrix& m = state_.matrix;
  // A matrix that only scales and moves keeps the rectangle upright, so it can be filled row by
  // row without a path.
  if (paint.GetStyle() == Paint::Style::kFill && !paint.GetMaskFilter() && m.IsScaleTranslate()) {
    Rect d = m.MapRect(rect);
    // Full coverage is right only if no pixel is partly covered: antialiasing is off or the mapped
    // edges are all whole. Otherwise the path below works out the edge coverage.
    if (!paint.IsAntiAlias() || (Whole(d.left) && Whole(d.top) && Whole(d.right) && Whole(d.bottom))) {
      if (d.IsEmpty() || state_.bounds.IsEmpty() || !device_.IsDrawable()) return;
      BlitSource source;
      if (!MakeSource(paint, nullptr, m, &source)) return;
      const Mask* clipMask = state_.mask ? &state_.mask->mask : nullptr;
      Blitter blitter(device_, state_.bounds, clipMask, source);
      blitter.FillRect(d.Round());
      return;
    }
  }
  Path p;
  p.AddRect(rect);
  DrawShape(p, paint);
}

namespace {

// Blurred small rounded rectangles, kept for the next frame: a screen draws
// the same shadows again and again. A few entries, replaced in turn; the
// masks live in pool memory for the life of the image.
struct BlurredShape {
  bool used;
  // The position is left out of the key except for its fraction in fx and fy, which changes the
  // edge coverage. A shape at 10.25 and the same one at 50.25 both have fx 0.25 and share an
  // entry.
  float sigma, width, height, rx, ry, fx, fy;
  uint8_t style;
  bool antiAlias;
  Mask mask;  // bounds relative to the shape's whole-pixel origin
};
constexpr int kBlurredShapes = 8;
BlurredShape* gBlurred;
int gNextBlurred;

// Returns the blurred mask of a shape, from the table or newly made, and null when memory or the
// blur fails. The mask belongs to the table and is overwritten when its slot comes round again, so
// use it before asking for another.
const Mask* BlurredRoundRect(const BlurMaskFilter* blur, const Rect& small, float rx, float ry, bool antiAlias,
                             IRect* origin) {
  if (!gBlurred) {
    // The trailing parentheses zero the entries, so `used` starts false and the search passes over
    // empty slots.
    gBlurred = new (fw::kPool) BlurredShape[kBlurredShapes]();
    if (!gBlurred) return nullptr;
  }
  // Floor keeps the fraction within 0 to 1 for negative positions too: -0.5 gives origin -1 and
  // fraction 0.5.
  int32_t ox = FloorToInt(small.left), oy = FloorToInt(small.top);
  *origin = {ox, oy, ox, oy};
  BlurredShape key{};
  key.sigma = blur->Sigma(), key.width = small.Width(), key.height = small.Height(), key.rx = rx, key.ry = ry;
  key.fx = small.left - static_cast<float>(ox), key.fy = small.top - static_cast<float>(oy);
  key.style = static_cast<uint8_t>(blur->Style());
  key.antiAlias = antiAlias;
  for (int i = 0; i < kBlurredShapes; ++i) {
    BlurredShape& e = gBlurred[i];
    if (e.used && e.sigma == key.sigma && e.width == key.width && e.height == key.height && e.rx == key.rx &&
        e.ry == key.ry && e.fx == key.fx && e.fy == key.fy && e.style == key.style && e.antiAlias == key.antiAlias)
      return &e.mask;
  }
  // The shape is rasterized near zero, with only its fraction left, so that the mask can be placed
  // at any whole-pixel origin later.
  Rect local = small;
  local.Offset(static_cast<float>(-ox), static_cast<float>(-oy));
  Path p;
  p.AddRoundRect(local, rx, ry);
  Mask shape, blurred;
  if (!shape.Allocate(Grow(local.RoundOut(), 1))) return nullptr;
  MaskSink sink(&shape);
  FillPath(p, antiAlias, shape.Bounds(), &sink);
  if (!blur->Filter(shape, &blurred)) return nullptr;
  // The slot is touched only after the blur has succeeded, so a failure leaves the stored entries
  // as they were.
  BlurredShape& slot = gBlurred[gNextBlurred];
  gNextBlurred = (gNextBlurred + 1) % kBlurredShapes;
  slot.mask = fw::Move(blurred);
  slot.used = true;
  slot.sigma = key.sigma, slot.width = key.width, slot.height = key.height, slot.rx = key.rx, slot.ry = key.ry;
  slot.fx = key.fx, slot.fy = key.fy, slot.style = key.style, slot.antiAlias = key.antiAlias;
  return &slot.mask;
}

}  // namespace

// Draws a blurred round rectangle by blurring a shortened copy and repeating its middle row and
// column. False means the caller must draw it the general way; true means it is finished, also
// when there was nothing to draw or memory ran out.
bool Canvas::DrawBlurredRoundRect(const Rect& localRect, float rx, float ry, const Paint& paint) {
  const Matrix& m = state_.matrix;
  BlurMaskFilter* blur = paint.GetMaskFilter();
  if (!blur || paint.GetStyle() != Paint::Style::kFill || paint.GetShader() || !m.IsScaleTranslate()) return false;
  if (state_.bounds.IsEmpty() || !device_.IsDrawable()) return true;
  Rect d = m.MapRect(localRect);
  if (d.IsEmpty()) return true;
  // Radii are lengths, so a mirroring matrix must not make them negative. Limiting them to half
  // the side keeps opposite corners from overlapping.
  rx = fw::Clamp(rx * Abs(m.sx), 0.0f, d.Width() * 0.5f);
  ry = fw::Clamp(ry * Abs(m.sy), 0.0f, d.Height() * 0.5f);
  int32_t reach = blur->Margin();
  // Columns (rows) whose blur sees only the straight middle of the shape
  // are all alike: keep one of them.
  auto removable = [reach](float lo, float hi) {
    // A column qualifies if all pixels within reach of it lie between the corners. With a shape
    // from 0 to 100, radius 8 and reach 6, that is columns 14 to 85: 71 can go and one stays,
    // which leaves a shape 29 wide.
    int32_t first = CeilToInt(lo) + reach, last = FloorToInt(hi) - 1 - reach;
    return last > first ? last - first : 0;
  };
  int32_t kx = removable(d.left + rx, d.right - rx), ky = removable(d.top + ry, d.bottom - ry);
  // Nothing can be shortened, so the detour gains nothing and the general path takes over.
  if (kx == 0 && ky == 0) return false;
  int32_t midX = CeilToInt(d.left + rx) + reach, midY = CeilToInt(d.top + ry) + reach;
  // Left and top stay put and whole pixels come off the other sides, so all four edges keep their
  // fractions and their edge coverage.
  Rect small{d.left, d.top, d.right - static_cast<float>(kx), d.bottom - static_cast<float>(ky)};
  IRect origin;
  const Mask* cached = BlurredRoundRect(blur, small, rx, ry, paint.IsAntiAlias(), &origin);
  // The shadow is left out here rather than drawn the general way.
  if (!cached) return true;
  const Mask& blurred = *cached;
  BlitSource source;
  if (!MakeSource(paint, nullptr, m, &source)) return true;
  const Mask* clipMask = state_.mask ? &state_.mask->mask : nullptr;
  Blitter blitter(device_, state_.bounds, clipMask, source);
  // The cached mask sits at the shape's whole-pixel origin.
  IRect sb = blurred.Bounds();
  // From the mask's own coordinates to device pixels. The full blurred area is then the same box
  // with the removed columns and rows added back.
  sb = {sb.left + origin.left, sb.top + origin.top, sb.right + origin.left, sb.bottom + origin.top};
  IRect area{sb.left, sb.top, sb.right + kx, sb.bottom + ky};
  IRect drawn = area;
  if (!blitter.Ready() || !drawn.Intersect(state_.bounds)) return true;
  // Holds a row of the full area, even where the clip shows less of it, because RunCoverage does
  // the cutting.
  auto* row = static_cast<uint8_t*>(fw::PoolAlloc(static_cast<size_t>(area.Width())));
  if (!row) return true;
  for (int32_t y = drawn.top; y < drawn.bottom; ++y) {
    // Maps a device row to a row of the small mask. With midY 14 and ky 71, rows up to 14 map to
    // themselves, rows 15 to 85 repeat row 14, and row 86 reads row 15.
    int32_t sy = y <= midY ? y : (y <= midY + ky ? midY : y - ky);
    const uint8_t* in = blurred.Row(sy - origin.top);
    int32_t split = midX - sb.left;  // the kept middle column, in the small mask
    int32_t w = sb.Width();
    // The row is the left part including the kept column, kx copies of that column, then the right
    // part. For w 41, split 20 and kx 71 that is 21 + 71 + 20 = 112 bytes, exactly w + kx.
    fw::MemCopy(row, in, static_cast<size_t>(split + 1));
    fw::MemSet(row + split + 1, in[split], static_cast<size_t>(kx));
    fw::MemCopy(row + split + 1 + kx, in + split + 1, static_cast<size_t>(w - split - 1));
    blitter.RunCoverage(y, area.left, area.Width(), row);
  }
  fw::PoolFree(row);
  return true;
}

void Canvas::DrawRoundRect(const Rect& rect, float rx, float ry, const Paint& paint) {
  if (DrawBlurredRoundRect(rect, rx, ry, paint)) return;
  Path p;
  p.AddRoundRect(rect, rx, ry);
  DrawShape(p, paint);
}

void Canvas::DrawOval(const Rect& oval, const Paint& paint) {
  Path p;
  p.AddOval(oval);
  DrawShape(p, paint);
}

void Canvas::DrawCircle(float cx, float cy, float radius, const Paint& paint) {
  Path p;
  p.AddCircle(cx, cy, radius);
  DrawShape(p, paint);
}

void Canvas::DrawPath(const Path& path, const Paint& paint) { DrawShape(path, paint); }

void Canvas::DrawLine(float x0, float y0, float x1, float y1, const Paint& paint) {
  Point pts[2] = {{x0, y0}, {x1, y1}};
  DrawPoints(PointMode::kLines, 2, pts, paint);
}

void Canvas::DrawPoints(PointMode mode, size_t count, const Point* points, const Paint& paint) {
  if (!points || count == 0) return;
  Paint stroke(paint);
  // Lines and polygons are stroked whatever style the paint asks for, since a bare line has no
  // inside to fill.
  stroke.SetStyle(Paint::Style::kStroke);
  Path p;
  switch (mode) {
    // The count is capped before it is narrowed to int, so a longer list is cut at 32767 points.
    case PointMode::kPolygon: p.AddPoly(points, static_cast<int>(fw::Min<size_t>(count, 0x7FFF)), false); break;
    case PointMode::kLines:
      // Points are taken in pairs, and an odd one at the end is ignored: five points give two
      // lines.
      for (size_t i = 0; i + 1 < count; i += 2) {
        p.MoveTo(points[i].x, points[i].y);
        p.LineTo(points[i + 1].x, points[i + 1].y);
      }
      break;
    case PointMode::kPoints: {
      // A square dot of the stroke width (one pixel at width 0).
      float half = fw::Max(paint.GetStrokeWidth(), 1.0f) * 0.5f;
      Paint fill(paint);
      fill.SetStyle(Paint::Style::kFill);
      for (size_t i = 0; i < count; ++i)
        p.AddRect({points[i].x - half, points[i].y - half, points[i].x + half, points[i].y + half});
      DrawShape(p, fill);
      return;
    }
  }
  DrawShape(p, stroke);
}

void Canvas::DrawText(const void* text, size_t byteLength, float x, float y, const Paint& paint) {
  if (!text || byteLength == 0 || state_.bounds.IsEmpty() || !device_.IsDrawable()) return;
  Typeface* base = paint.TextTypeface();
  if (!base) return;
  // Alignment moves the start in local units, before the matrix applies: text 40 wide centred on x
  // = 100 starts at 80.
  if (paint.GetTextAlign() != Paint::Align::kLeft) {
    float w = paint.MeasureText(text, byteLength);
    x -= paint.GetTextAlign() == Paint::Align::kCenter ? w * 0.5f : w;
  }
  const Matrix& m = state_.matrix;
  float size = paint.GetTextSize();
  bool glyphIds = paint.GetTextEncoding() == Paint::TextEncoding::kGlyphId;
  // Upright text at a cached size draws the glyph cache's masks at whole
  // pixels; anything else draws each glyph's outline.
  bool upright = m.IsScaleTranslate() && m.sx == m.sy && m.sx > 0 && paint.GetTextScaleX() == 1 && size * m.sx <= 256;
  BlitSource source;
  if (!MakeSource(paint, nullptr, m, &source)) return;
  const Mask* clipMask = state_.mask ? &state_.mask->mask : nullptr;
  Blitter blitter(device_, state_.bounds, clipMask, source);
  if (!blitter.Ready()) return;
  BlurMaskFilter* blur = paint.GetMaskFilter();

  if (!upright) {
    // Outlines, advanced along the baseline in local coordinates.
    Path all;
    // Here the pen is in local units, unlike the fixed-point device pen used for upright text
    // below.
    float pen = 0;
    TextIterator it(text, byteLength, paint.GetTextEncoding());
    uint32_t c;
    while (it.Next(&c)) {
      uint32_t index = c;
      Typeface* t = glyphIds ? base : ResolveCharacter(base, c, &index);
      Path glyph;
      if (GetGlyphPath(t, size, index, &glyph)) {
        // The horizontal stretch applies first, around the glyph's own origin, and then the glyph
        // moves to the pen. The other order would stretch its position as well.
        Matrix place = Matrix::Translate(x + pen, y);
        place.PreConcat(Matrix::Scale(paint.GetTextScaleX(), 1));
        Path placed = glyph.Transformed(place);
        // Verbs and points are stored apart, so pt advances by what each verb uses: one for a move
        // or line, three for a cubic, none for a close.
        for (size_t v = 0, pt = 0; v < placed.VerbCount(); ++v) {
          const Point* p = placed.Points() + pt;
          switch (placed.VerbAt(v)) {
            case Path::Verb::kMove: all.MoveTo(p[0].x, p[0].y), pt += 1; break;
            case Path::Verb::kLine: all.LineTo(p[0].x, p[0].y), pt += 1; break;
            case Path::Verb::kCubic: all.CubicTo(p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y), pt += 3; break;
            case Path::Verb::kClose: all.Close(); break;
          }
        }
      }
      // Only the advance is wanted here. It is 16.16 fixed point, so 65536 is one unit, and it
      // counts even when the glyph has no outline, as with a space.
      if (const Glyph* g = FindGlyph(t, size, index, false))
        pen += static_cast<float>(g->advance) / 65536.0f * paint.GetTextScaleX();
    }
    Paint fill(paint);
    fill.SetStyle(Paint::Style::kFill);
    // All glyphs go down as one path, so a blur runs once over the whole text and not glyph by
    // glyph.
    DrawShape(all, fill);
    return;
  }

  // Glyphs are fetched at the size they have on the device, so the masks need no scaling: size 16
  // under a scale of 2 uses masks of size 32.
  float deviceSize = size * m.sx;
  Point origin = m.Map({x, y});
  int64_t pen = 0;  // 16.16 device pixels
  Mask shapes;
  IRect area;
  // With a blur, the glyphs go into one mask over the run's reach first.
  if (blur) {
    float width = paint.MeasureText(text, byteLength) * m.sx;
    FontMetrics fm = GetFontMetrics(base, deviceSize);
    area = Grow(Rect{origin.x, origin.y + fm.ascent - deviceSize, origin.x + width, origin.y + fm.descent + deviceSize}
                    .RoundOut(),
                CeilToInt(deviceSize) + 2);
    if (!area.Intersect(Grow(state_.bounds, blur->Margin())) || !shapes.Allocate(area)) return;
  }
  // Rounded once for the run, so that all glyphs stand on the same pixel row.
  int32_t baseline = RoundToInt(origin.y);
  TextIterator it(text, byteLength, paint.GetTextEncoding());
  uint32_t c;
  while (it.Next(&c)) {
    uint32_t index = c;
    Typeface* t = glyphIds ? base : ResolveCharacter(base, c, &index);
    const Glyph* g = FindGlyph(t, deviceSize, index, true);
    if (!g) continue;
    // Each position is rounded from the exact pen, so errors do not add up: with advances of 7.4
    // the third glyph lands at 14.8, so 15, where adding rounded advances would give 14.
    int32_t gx = RoundToInt(origin.x + static_cast<float>(pen) / 65536.0f);
    // The pen moves before the mask is tested, so that glyphs without pixels still take up their
    // space.
    pen += g->advance;
    if (!g->mask) continue;
    int32_t left = gx + g->left, top = baseline + g->top;
    if (!blur) {
      blitter.DrawCoverage(left, top, g->width, g->height, g->mask);
      continue;
    }
    for (int32_t row = 0; row < g->height; ++row) {
      int32_t dy = top + row;
      if (dy < area.top || dy >= area.bottom) continue;
      uint8_t* out = shapes.Row(dy);
      const uint8_t* in = g->mask + static_cast<size_t>(row) * g->width;
      for (int32_t col = 0; col < g->width; ++col) {
        int32_t dx = left + col;
        // Where glyph boxes overlap the larger coverage wins, so a later glyph's empty corner does
        // not erase an earlier one and sums cannot overflow a byte.
        if (dx >= area.left && dx < area.right && in[col] > out[dx - area.left]) out[dx - area.left] = in[col];
      }
    }
  }
  if (blur) {
    Mask blurred;
    if (blur->Filter(shapes, &blurred)) blitter.DrawMask(blurred);
  }
}

void Canvas::DrawBitmap(const Bitmap& bitmap, float x, float y, const Paint* paint) {
  if (!bitmap.IsDrawable()) return;
  DrawBitmapRect(bitmap, nullptr,
                 Rect::MakeXYWH(x, y, static_cast<float>(bitmap.Width()), static_cast<float>(bitmap.Height())), paint);
}

void Canvas::DrawBitmapRect(const Bitmap& bitmap, const IRect* src, const Rect& dst, const Paint* paint) {
  if (!bitmap.IsDrawable() || dst.IsEmpty()) return;
  IRect s = src ? *src : bitmap.Bounds();
  if (!s.Intersect(bitmap.Bounds())) return;
  // Each PreConcat acts before the ones above it, so a source point is moved to zero, scaled, then
  // moved to dst. With source columns 10 to 20 drawn into 100 to 140, column 15 becomes 5, then
  // 20, then 120.
  Matrix localFromSource = Matrix::Translate(dst.left, dst.top);
  localFromSource.PreConcat(
      Matrix::Scale(dst.Width() / static_cast<float>(s.Width()), dst.Height() / static_cast<float>(s.Height())));
  localFromSource.PreConcat(Matrix::Translate(static_cast<float>(-s.left), static_cast<float>(-s.top)));
  Ref<BitmapShader> shader(BitmapShader::Create(bitmap, s, localFromSource));
  if (!shader) return;
  Paint p;
  if (paint) p = *paint;
  p.SetStyle(Paint::Style::kFill);
  // The bitmap's shader is handed over separately, and the paint's own is dropped from the copy.
  // Alpha, colour filter, blur and antialiasing still come from the paint.
  p.SetShader(nullptr);
  const Matrix& m = state_.matrix;
  if (!p.GetMaskFilter() && m.IsScaleTranslate()) {
    Rect d = m.MapRect(dst);
    // The same test as in DrawRect: with no partly covered edge pixels, rows can be filled
    // directly.
    if (!p.IsAntiAlias() || (Whole(d.left) && Whole(d.top) && Whole(d.right) && Whole(d.bottom))) {
      if (state_.bounds.IsEmpty() || !device_.IsDrawable()) return;
      BlitSource source;
      if (!MakeSource(p, shader.Get(), m, &source)) return;
      const Mask* clipMask = state_.mask ? &state_.mask->mask : nullptr;
      Blitter blitter(device_, state_.bounds, clipMask, source);
      blitter.FillRect(d.Round());
      return;
    }
  }
  Path r;
  r.AddRect(dst);
  // Rotated, blurred or antialiased in-between edges go through the path code, which takes its
  // colours from the bitmap shader. `shader` holds its reference until this function returns,
  // after the draw is done.
  DrawShape(r, p, shader.Get());
}

}  // namespace gfx
