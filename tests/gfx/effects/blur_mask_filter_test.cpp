// The blur mask filter in its four styles against a double-precision
// Gaussian blur of cairo's unblurred rendering, and its edge cases.
#include <cmath>
#include <vector>

#include "gfx/canvas/canvas.h"
#include "gfx/effects/blur_mask_filter.h"
#include "gfx/gfx_test_support.h"

namespace {

using gfx::BlurMaskFilter;
using gfx::BlurStyle;

constexpr int kW = 160, kH = 120;

// Coverage of a shape drawn by cairo (no blur), 0-1 per pixel.
std::vector<double> CairoCoverage(void (*shape)(cairo_t*)) {
  gfxtest::CairoImage image(kW, kH, 0);
  image.SetColor(0xFFFFFFFF);
  shape(image.cr);
  image.Flush();
  std::vector<double> a(kW * kH);
  for (int i = 0; i < kW * kH; ++i) a[i] = (image.pixels[i] >> 24) / 255.0;
  return a;
}

// The Gaussian of sigma, separably, zeros outside.
std::vector<double> Gaussian(const std::vector<double>& in, double sigma) {
  int r = int(std::ceil(sigma * 4));
  std::vector<double> k(2 * r + 1);
  double sum = 0;
  for (int i = -r; i <= r; ++i) sum += k[i + r] = std::exp(-i * i / (2 * sigma * sigma));
  for (double& v : k) v /= sum;
  std::vector<double> tmp(in.size()), out(in.size());
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      double s = 0;
      for (int i = -r; i <= r; ++i)
        if (x + i >= 0 && x + i < kW) s += k[i + r] * in[y * kW + x + i];
      tmp[y * kW + x] = s;
    }
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      double s = 0;
      for (int i = -r; i <= r; ++i)
        if (y + i >= 0 && y + i < kH) s += k[i + r] * tmp[(y + i) * kW + x];
      out[y * kW + x] = s;
    }
  return out;
}

class BlurMaskFilterTest : public fwtest::MachineTest {};

TEST_F(BlurMaskFilterTest, EachStyleMatchesAGaussianOfCairosShape) {
  const gfx::Color color = 0xFF204080;
  auto shape = [](cairo_t* cr) {
    cairo_rectangle(cr, 40, 30, 80, 60);
    cairo_fill(cr);
  };
  struct Case {
    const char* what;
    BlurStyle style;
    float radius;
  } cases[] = {
      {"normal", BlurStyle::kNormal, 6},        {"solid", BlurStyle::kSolid, 6},
      {"outer", BlurStyle::kOuter, 6},          {"inner", BlurStyle::kInner, 6},
      {"normal, small", BlurStyle::kNormal, 2}, {"normal, wide", BlurStyle::kNormal, 16},
  };
  std::vector<double> src = CairoCoverage(shape);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gfx::Ref<BlurMaskFilter> blur(BlurMaskFilter::Create(c.radius, c.style));
    ASSERT_TRUE(blur);
    std::vector<double> g = Gaussian(src, blur->Sigma());
    std::vector<uint32_t> want(kW * kH);
    for (int i = 0; i < kW * kH; ++i) {
      double s = src[i], b = g[i], a;
      switch (c.style) {
        case BlurStyle::kNormal: a = b; break;
        case BlurStyle::kSolid: a = s + b * (1 - s); break;
        case BlurStyle::kOuter: a = b * (1 - s); break;
        default: a = b * s; break;
      }
      // The colour over white.
      auto ch = [&](uint32_t v) { return uint32_t(std::lround(v * a + 255 * (1 - a))); };
      want[i] = gfx::PackARGB(255, ch(gfx::ColorR(color)), ch(gfx::ColorG(color)), ch(gfx::ColorB(color)));
    }
    gfx::Bitmap ours = gfxtest::MakeBitmap(kW, kH, 0xFFFFFFFF);
    gfx::Canvas canvas(ours);
    gfx::Paint p;
    p.SetColor(color);
    p.SetMaskFilter(blur.Get());
    canvas.DrawRect({40, 30, 120, 90}, p);
    gfxtest::Dump(std::string("blur_") + c.what, ours.Pixels(), kW, kH);
    gfxtest::Difference d = gfxtest::Compare(ours.Pixels(), want.data(), want.size());
    // Three boxes are not quite a Gaussian: a fraction of a level on
    // average, a few levels at the steepest places.
    EXPECT_LE(d.mean, 0.6) << "max " << d.max;
    EXPECT_LE(d.max, 16);
    printf("blur %-14s mean %.3f max %d\n", c.what, d.mean, d.max);
  }
}

TEST_F(BlurMaskFilterTest, StretchedRoundRectsEqualTheFullBlur) {
  // Blurred rounded rectangles are drawn from a smaller blurred shape with
  // its middle stretched (and kept for the next frame): the pixels must be
  // those of blurring the whole shape, for every style, twice over.
  for (int style = 0; style < 4; ++style) {
    SCOPED_TRACE(style);
    gfx::Ref<BlurMaskFilter> blur(BlurMaskFilter::Create(5, style));
    gfx::Paint p;
    p.SetAntiAlias(true);
    p.SetColor(0xC0106020);
    p.SetMaskFilter(blur.Get());
    gfx::Rect r{20.25f, 15.5f, 140.75f, 100.5f};
    gfx::Bitmap whole = gfxtest::MakeBitmap(kW, kH, 0xFFFFFFFF);
    {
      gfx::Canvas c(whole);
      gfx::Path path;
      path.AddRoundRect(r, 9, 6);
      c.DrawPath(path, p);
    }
    for (int pass = 0; pass < 2; ++pass) {
      gfx::Bitmap stretched = gfxtest::MakeBitmap(kW, kH, 0xFFFFFFFF);
      gfx::Canvas c(stretched);
      c.DrawRoundRect(r, 9, 6, p);
      gfxtest::Difference d = gfxtest::Compare(whole.Pixels(), stretched.Pixels(), kW * kH);
      EXPECT_EQ(d.max, 0);
    }
  }
}

TEST_F(BlurMaskFilterTest, NoFilterForNoRadiusOrAnUnknownStyle) {
  EXPECT_EQ(BlurMaskFilter::Create(0, BlurStyle::kNormal), nullptr);
  EXPECT_EQ(BlurMaskFilter::Create(-3, BlurStyle::kNormal), nullptr);
  EXPECT_EQ(BlurMaskFilter::Create(4, 4), nullptr);
  gfx::Ref<BlurMaskFilter> f(BlurMaskFilter::Create(4, 3));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Style(), BlurStyle::kInner);
}

TEST_F(BlurMaskFilterTest, TextShadowsBlurTheirGlyphs) {
  // A blurred text run spreads beyond the glyphs and keeps the ink's sum
  // about the same.
  gfx::Bitmap sharp = gfxtest::MakeBitmap(kW, 60, 0), soft = gfxtest::MakeBitmap(kW, 60, 0);
  gfx::Paint p;
  p.SetAntiAlias(true);
  p.SetTextSize(24);
  const char* text = "Shadow";
  {
    gfx::Canvas c(sharp);
    c.DrawText(text, 6, 10, 40, p);
  }
  gfx::Ref<BlurMaskFilter> blur(BlurMaskFilter::Create(3, BlurStyle::kNormal));
  p.SetMaskFilter(blur.Get());
  {
    gfx::Canvas c(soft);
    c.DrawText(text, 6, 10, 40, p);
  }
  auto ink = [](const gfx::Bitmap& b, int* touched) {
    double sum = 0;
    *touched = 0;
    for (int i = 0; i < b.Width() * b.Height(); ++i) {
      sum += b.Pixels()[i] >> 24;
      *touched += (b.Pixels()[i] >> 24) != 0;
    }
    return sum;
  };
  int sharpTouched, softTouched;
  double a = ink(sharp, &sharpTouched), b = ink(soft, &softTouched);
  EXPECT_GT(a, 0);
  EXPECT_NEAR(b / a, 1.0, 0.05);
  EXPECT_GT(softTouched, sharpTouched * 3 / 2);
}

}  // namespace
