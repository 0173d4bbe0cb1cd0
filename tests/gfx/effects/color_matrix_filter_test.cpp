// The colour-matrix filter against a double-precision matrix applied to
// cairo's unfiltered rendering of the same scene.
#include <cmath>

#include "gfx/canvas/canvas.h"
#include "gfx/effects/color_matrix_filter.h"
#include "gfx/gfx_test_support.h"

namespace {

constexpr int kW = 120, kH = 90;

// The expected result for one premultiplied pixel. Alpha is divided out of the colour, each row of
// the matrix gives one output channel in the order red, green, blue, alpha, and the clamped colour
// is multiplied by the new alpha again. The fifth column is added in units of 0-255, not 0-1.
uint32_t ApplyMatrix(const float* m, uint32_t pm) {
  double a = pm >> 24;
  // A clear pixel has no colour to recover, and the division by alpha below would fail.
  if (a == 0) return 0;
  double in[4] = {((pm >> 16) & 0xFF) * 255.0 / a, ((pm >> 8) & 0xFF) * 255.0 / a, (pm & 0xFF) * 255.0 / a, a};
  double out[4];
  for (int r = 0; r < 4; ++r) {
    double v = m[r * 5 + 4];
    for (int k = 0; k < 4; ++k) v += m[r * 5 + k] * in[k];
    out[r] = std::fmin(255, std::fmax(0, v));
  }
  // Alpha is rounded before the colours use it, so they are premultiplied by the very alpha that
  // is packed into the pixel.
  double oa = std::round(out[3]);
  auto pre = [&](double v) { return uint32_t(std::lround(std::round(v) * oa / 255.0)); };
  return gfx::PackARGB(uint32_t(oa), pre(out[0]), pre(out[1]), pre(out[2]));
}

class ColorMatrixFilterTest : public fwtest::MachineTest {};

TEST_F(ColorMatrixFilterTest, MatchesTheMatrixAppliedToCairosRendering) {
  const float grey[20] = {0.30f, 0.59f, 0.11f, 0, 0, 0.30f, 0.59f, 0.11f, 0, 0,
                          0.30f, 0.59f, 0.11f, 0, 0, 0,     0,     0,     1, 0};
  const float tinted[20] = {0.5f, 0, 0, 0, 100, 0, 1.2f, 0, 0, -20, 0, 0, 0.8f, 0, 30, 0, 0, 0, 0.6f, 0};
  // Red and blue change places, which shows up any mix-up of channel order.
  const float swapped[20] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  const float* matrices[] = {grey, tinted, swapped};
  // The scene: an anti-aliased rounded panel, a translucent disc.
  for (const float* matrix : matrices) {
    gfxtest::CairoImage theirs(kW, kH, 0);
    cairo_t* cr = theirs.cr;
    cairo_rectangle(cr, 10.5, 10.5, 80, 50), theirs.SetColor(0xFFD06020), cairo_fill(cr);
    cairo_arc(cr, 80, 55, 25, 0, 2 * M_PI), theirs.SetColor(0x9020A0F0), cairo_fill(cr);
    theirs.Flush();
    // A copy, because the unfiltered pixels are needed again as the picture further down.
    std::vector<uint32_t> want(theirs.pixels);
    for (uint32_t& px : want) px = ApplyMatrix(matrix, px);

    gfx::Ref<gfx::ColorMatrixFilter> f(gfx::ColorMatrixFilter::Create(matrix));
    gfx::Bitmap ours = gfxtest::MakeBitmap(kW, kH, 0);
    gfx::Canvas canvas(ours);
    gfx::Paint p;
    p.SetAntiAlias(true);
    p.SetColorFilter(f.Get());
    p.SetColor(0xFFD06020);
    canvas.DrawRect({10.5f, 10.5f, 90.5f, 60.5f}, p);
    p.SetColor(0x9020A0F0);
    canvas.DrawCircle(80, 55, 25, p);
    // Where the two overlap, the filter met different colours: compare
    // the parts each shape has alone, and the bitmap path below.
    gfxtest::Difference d = gfxtest::Compare(ours.Pixels(), want.data(), 30 * kW);
    EXPECT_LE(d.mean, 0.3) << "max " << d.max;

    // A picture drawn through the filter: every pixel is filtered.
    gfx::Bitmap picture = gfxtest::MakeBitmap(kW, kH, 0);
    memcpy(picture.Pixels(), theirs.pixels.data(), kW * kH * 4);
    gfx::Bitmap drawn = gfxtest::MakeBitmap(kW, kH, 0);
    gfx::Canvas c2(drawn);
    gfx::Paint bp;
    bp.SetColorFilter(f.Get());
    c2.DrawBitmap(picture, 0, 0, &bp);
    d = gfxtest::Compare(drawn.Pixels(), want.data(), want.size());
    EXPECT_LE(d.mean, 0.3) << "max " << d.max;
    EXPECT_LE(d.max, 2);
  }
}

TEST_F(ColorMatrixFilterTest, ClampsAndTranslatesInByteUnits) {
  const float matrix[20] = {2, 0, 0, 0, 0, 0, 1, 0, 0, -300, 0, 0, 1, 0, 10, 0, 0, 0, 1, 0};
  gfx::Ref<gfx::ColorMatrixFilter> f(gfx::ColorMatrixFilter::Create(matrix));
  // Red 144 * 2 = 288 stops at 255, green 32 - 300 stops at 0, blue 64 + 10 = 74 is 0x4A.
  EXPECT_EQ(f->FilterColor(0xFF902040), 0xFFFF004A);
}

}  // namespace
