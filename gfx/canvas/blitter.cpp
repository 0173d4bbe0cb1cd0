/*
 * Draws runs, rectangles and coverage images onto a bitmap, source over. The entry points hand
 * each row to Composite, which cuts it to the clip, multiplies in the clip mask and picks the
 * cheapest blend loop. Only DrawCoverage with a plain colour and no clip mask calls the blend loop
 * directly. The object owns two row buffers, both overwritten row by row, while the mask, shader
 * and filter are borrowed and must outlive it.
 */
#include "gfx/canvas/blitter.h"

#include "base/pool.h"
#include "base/utility.h"
#include "gfx/canvas/blend_row.h"

namespace gfx {

Blitter::Blitter(const Bitmap& device, const IRect& clip, const Mask* clipMask, const BlitSource& source)
    : device_(device), clip_(clip), clipMask_(clipMask), source_(source) {
  // Composite writes to rows and row buffers with no other bounds check, so the clip has to lie
  // inside the device. It also limits a run to the device width, the size of both buffers.
  clip_.Intersect(device.Bounds());
  opaque_ = source.shader ? (source.shader->IsOpaque() && !source.filter) : ColorA(source.color) == 255;
  size_t w = static_cast<size_t>(fw::Max(device.Width(), 1));
  coverage_ = static_cast<uint8_t*>(fw::PoolAlloc(w));
  colors_ = source.shader ? static_cast<PMColor*>(fw::PoolAlloc(w * sizeof(PMColor))) : nullptr;
  ready_ = device.IsDrawable() && coverage_ && (!source.shader || colors_);
}

Blitter::~Blitter() {
  fw::PoolFree(coverage_);
  fw::PoolFree(colors_);
}

const PMColor* Blitter::SourceRow(int32_t y, int32_t x, int32_t n) {
  source_.shader->ShadeRow(x, y, n, colors_);
  if (source_.filter) source_.filter->FilterPixels(colors_, n);
  return colors_;
}

// The one compositing loop: coverage per pixel (or `uniform` when
// `coverage` is null), then the clip's coverage.
void Blitter::Composite(int32_t y, int32_t x, int32_t n, const uint8_t* coverage, uint8_t uniform) {
  if (y < clip_.top || y >= clip_.bottom) return;
  int32_t x0 = fw::Max(x, clip_.left), x1 = fw::Min(x + n, clip_.right);
  if (x0 >= x1) return;
  // Drops the coverage of the pixels cut off on the left: a run at x = -3 with the clip at 0
  // starts reading at coverage[3].
  if (coverage) coverage += x0 - x;
  n = x1 - x0;
  x = x0;
  if (clipMask_) {
    // Multiply in the clip; pixels outside the mask's bounds are clipped.
    const IRect& mb = clipMask_->Bounds();
    bool rowInside = y >= mb.top && y < mb.bottom;
    const uint8_t* m = rowInside ? clipMask_->Row(y) : nullptr;
    for (int32_t i = 0; i < n; ++i) {
      int32_t px = x + i;
      uint32_t c = coverage ? coverage[i] : uniform;
      uint32_t k = m && px >= mb.left && px < mb.right ? m[px - mb.left] : 0;
      // Both factors are 0-255, so half in half gives a quarter: 128 and 128 give 64.
      coverage_[i] = static_cast<uint8_t>(Mul255(c, k));
    }
    coverage = coverage_;
  }
  uint32_t* dst = device_.Row(y) + x;
  if (!source_.shader) {
    PMColor s = source_.color;
    if (coverage) {
      BlendSolidCoverage(dst, coverage, n, s);
    } else if (uniform == 255 && opaque_) {
      Fill(dst, n, s);
    } else {
      // Partial coverage scales the colour once for the whole run: an opaque colour at coverage
      // 128 becomes alpha 128 and keeps 127/255 of the destination.
      BlendSolid(dst, n, uniform == 255 ? s : MulPixel255(s, uniform));
    }
    return;
  }
  // Shading happens after clipping, so colours are computed only for pixels inside the clip.
  BlendPixels(dst, SourceRow(y, x, n), coverage, uniform, n);
}

void Blitter::Spans(int32_t y, int count, const FT_Span* spans) {
  if (!ready_) return;
  for (int i = 0; i < count; ++i) Composite(y, spans[i].x, spans[i].len, nullptr, spans[i].coverage);
}

void Blitter::Run(int32_t y, int32_t x, int32_t n, uint8_t coverage) {
  if (ready_ && coverage) Composite(y, x, n, nullptr, coverage);
}

void Blitter::RunCoverage(int32_t y, int32_t x, int32_t n, const uint8_t* coverage) {
  if (ready_) Composite(y, x, n, coverage, 0);
}

void Blitter::DrawCoverage(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* coverage) {
  if (!ready_) return;
  if (!clipMask_ && !source_.shader) {
    // Glyphs: the box clipped once, then row after row.
    IRect box{x, y, x + w, y + h};
    if (!box.Intersect(clip_)) return;
    // Skips the clipped rows and columns of the image, whose stride stays w however narrow the box
    // is. The last argument is the room right of the box, which lets the final pixels of a row be
    // blended as a group of four.
    for (int32_t row = box.top; row < box.bottom; ++row)
      BlendSolidCoverage(device_.Row(row) + box.left,
                         coverage + static_cast<size_t>(row - y) * static_cast<size_t>(w) + (box.left - x), box.Width(),
                         source_.color, device_.Width() - box.right);
    return;
  }
  // Only rows are limited here, so that the row pointer stays inside the image; Composite limits
  // the columns.
  int32_t y0 = fw::Max(y, clip_.top), y1 = fw::Min(y + h, clip_.bottom);
  for (int32_t row = y0; row < y1; ++row)
    Composite(row, x, w, coverage + static_cast<size_t>(row - y) * static_cast<size_t>(w), 0);
}

void Blitter::DrawMask(const Mask& mask) {
  if (mask.IsEmpty()) return;
  const IRect& b = mask.Bounds();
  DrawCoverage(b.left, b.top, b.Width(), b.Height(), mask.Pixels());
}

void Blitter::FillRect(const IRect& rect) {
  if (!ready_) return;
  IRect r = rect;
  if (!r.Intersect(clip_)) return;
  for (int32_t y = r.top; y < r.bottom; ++y) Composite(y, r.left, r.Width(), nullptr, 255);
}

}  // namespace gfx
