// The 2D kit against cairo (its image backend) on a setup-like screen at
// 1024x768: a background, panels of rounded rectangles, 40 rows of text,
// 20 icons and one soft shadow (the kit blurs it each frame; cairo draws
// a bitmap blurred beforehand). And glyphs drawn from a warm cache.
// Compare the two figures of one run.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_pool.h"
#include "gfx/canvas/canvas.h"
#include "gfx/effects/blur_mask_filter.h"
#include "gfx/font/typeface.h"

namespace {

// Both renderers draw at this size, so the frames cover the same number of pixels. The cairo
// surface also takes its row length from it, 1024 * 4 = 4096 bytes.
constexpr int kW = 1024, kH = 768;
const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The rows repeat after six, so row 39 shows entry 39 % 6 = 3. Both renderers take their text from
// here and so set the same strings.
const char* Row(int i) {
  static const char* rows[] = {"CPU Configuration",
                               "SVM Mode                 [Enabled]",
                               "Memory Frequency         [DDR4-3200]",
                               "Fan Control   CPU_FAN 1250 RPM",
                               "Boot Option #1   UEFI: USB Disk",
                               "Secure Boot   Disabled"};
  return rows[i % 6];
}

struct Scene {
  // Declared first because members are built in order: the boot services' pool is then in place
  // before any gfx object is made.
  bench::HostPool pool;
  // Stays alive with the scene, since CairoScene opens its FreeType face directly on these bytes.
  std::string font = ReadFile(kFontPath);
  gfx::Bitmap screen, icon;
  gfx::Typeface* typeface = nullptr;
  gfx::BlurMaskFilter* blur = nullptr;
  Scene() {
    screen.SetConfig(gfx::Bitmap::Config::kARGB8888, kW, kH);
    screen.AllocPixels();
    icon.SetConfig(gfx::Bitmap::Config::kARGB8888, 32, 32);
    icon.AllocPixels();
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        // Squared distance from the centre: opaque below 150, half transparent from there to 195,
        // empty from 196 (radius 14). The centre pixel has d = 0 and gets alpha 255, red 40 + 96 =
        // 136 and blue 255 - 96 = 159. At x or y = 31 the products reach 186, so no channel leaves
        // 0 to 255.
        int d = (x - 16) * (x - 16) + (y - 16) * (y - 16);
        icon.Row(y)[x] =
            d < 196 ? gfx::Premultiply(gfx::PackARGB(d < 150 ? 255 : 128, 40 + x * 6, 120, 255 - y * 6)) : 0;
      }
    gfx::Stream* s = gfx::MemoryStream::Copy(font.data(), font.size());
    typeface = gfx::Typeface::CreateFromStream(s, gfx::kStyleNormal, false);
    s->Release();
    blur = gfx::BlurMaskFilter::Create(12, gfx::BlurStyle::kNormal);
  }
};

// Paints from back to front. The opaque background covers the whole bitmap first, so a frame does
// not depend on the one before. DrawCairo repeats the same coordinates and colours; a change here
// needs the same change there.
void DrawKit(Scene& s) {
  gfx::Canvas c(s.screen);
  gfx::Paint p;
  p.SetAntiAlias(true);
  p.SetColor(0xFF10141C);
  c.DrawRect({0, 0, kW, kH}, p);
  // The shadow under the main panel.
  gfx::Paint shadow(p);
  shadow.SetColor(0xA0000000);
  shadow.SetMaskFilter(s.blur);
  // The main panel's rectangle moved by 10 pixels right and down. The mask filter makes the kit
  // blur it again in each frame.
  c.DrawRoundRect({40, 90, 660, 730}, 10, 10, shadow);
  p.SetColor(0xE0283040);
  c.DrawRoundRect({30, 80, 650, 720}, 10, 10, p);
  p.SetColor(0xC0304060);
  c.DrawRoundRect({680, 80, 994, 400}, 8, 8, p);
  c.DrawRoundRect({680, 420, 994, 720}, 8, 8, p);
  p.SetColor(0xFF1CECFE);
  c.DrawRoundRect({30, 20, 994, 60}, 6, 6, p);
  gfx::Paint text;
  text.SetAntiAlias(true);
  text.SetTypeface(s.typeface);
  text.SetTextSize(14);
  text.SetColor(0xFFFFFFFF);
  for (int i = 0; i < 40; ++i) {
    const char* row = Row(i);
    // Two columns of 20 rows: i = 27 is column 1, row 7, so x = 50 + 310 = 360 and y = 104 + 210 =
    // 314.
    c.DrawText(row, strlen(row), 50 + (i / 20) * 310, 104 + (i % 20) * 30, text);
  }
  gfx::Paint alpha;
  alpha.SetAlpha(230);
  for (int i = 0; i < 20; ++i) c.DrawBitmap(s.icon, 700 + (i % 5) * 56, 440 + (i / 5) * 60, &alpha);
}

// The cairo surfaces draw straight into the vectors and do not copy them, so a vector must not be
// resized once its surface exists. The destructor's body destroys the surfaces before the vectors
// go.
struct CairoScene {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(kW * kH);
  std::vector<uint32_t> iconPixels = std::vector<uint32_t>(32 * 32);
  std::vector<uint32_t> shadowPixels;
  cairo_surface_t* surface;
  cairo_surface_t* icon;
  cairo_surface_t* shadow;
  FT_Library library;
  FT_Face face;
  cairo_font_face_t* fontFace;
  int shadowW = 0, shadowH = 0;
  CairoScene(Scene& s) {
    surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32,
                                                  kW, kH, kW * 4);
    // Copied as it is: the kit's premultiplied 32-bit pixels are what CAIRO_FORMAT_ARGB32 expects.
    memcpy(iconPixels.data(), s.icon.Pixels(), 32 * 32 * 4);
    icon = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(iconPixels.data()), CAIRO_FORMAT_ARGB32,
                                               32, 32, 128);
    // The shadow, blurred once beforehand (with the kit's blur).
    gfx::Bitmap b;
    // The panel is 620 x 640; a margin of 40 on each side leaves room for the blur to spread,
    // which gives 700 x 720.
    shadowW = 620 + 80, shadowH = 640 + 80;
    b.SetConfig(gfx::Bitmap::Config::kARGB8888, shadowW, shadowH);
    b.AllocPixels();
    {
      gfx::Canvas c(b);
      gfx::Paint p;
      p.SetAntiAlias(true);
      p.SetColor(0xA0000000);
      p.SetMaskFilter(s.blur);
      c.DrawRoundRect({40, 40, 660, 680}, 10, 10, p);
    }
    // Copied out because the bitmap ends with the constructor, while the surface goes on reading
    // the pixels.
    shadowPixels.assign(b.Pixels(), b.Pixels() + shadowW * shadowH);
    shadow = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(shadowPixels.data()),
                                                 CAIRO_FORMAT_ARGB32, shadowW, shadowH, shadowW * 4);
    FT_Init_FreeType(&library);
    FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(s.font.data()), FT_Long(s.font.size()), 0, &face);
    fontFace = cairo_ft_font_face_create_for_ft_face(face, FT_LOAD_NO_HINTING);
  }
  ~CairoScene() {
    cairo_font_face_destroy(fontFace);
    cairo_surface_destroy(surface);
    cairo_surface_destroy(icon);
    cairo_surface_destroy(shadow);
  }
};

// Only adds a closed path; the caller fills it. The arcs run clockwise from the top right corner,
// and cairo joins them with the straight edges. The new sub-path keeps a line from being drawn
// from an earlier point.
void RoundRect(cairo_t* cr, double l, double t, double r, double b, double radius) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, r - radius, t + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, r - radius, b - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, l + radius, b - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, l + radius, t + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void DrawCairo(CairoScene& s) {
  cairo_t* cr = cairo_create(s.surface);
  cairo_set_source_rgb(cr, 0x10 / 255.0, 0x14 / 255.0, 0x1C / 255.0);
  cairo_paint(cr);
  // At (0, 50) the bitmap's margin of 40 puts the shadow's shape at (40, 90), where DrawKit has
  // it.
  cairo_set_source_surface(cr, s.shadow, 0, 50);
  cairo_paint(cr);
  // Splits a colour in DrawKit's ARGB order into fractions, not premultiplied, as cairo takes
  // them: 0xE0283040 gives alpha 224 / 255, about 0.88.
  auto color = [&](uint32_t c) {
    cairo_set_source_rgba(cr, ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0,
                          (c >> 24) / 255.0);
  };
  color(0xE0283040), RoundRect(cr, 30, 80, 650, 720, 10), cairo_fill(cr);
  color(0xC0304060), RoundRect(cr, 680, 80, 994, 400, 8), cairo_fill(cr);
  // Uses the colour set for the panel above, since a fill clears the path but keeps the source.
  RoundRect(cr, 680, 420, 994, 720, 8), cairo_fill(cr);
  color(0xFF1CECFE), RoundRect(cr, 30, 20, 994, 60, 6), cairo_fill(cr);
  cairo_set_font_face(cr, s.fontFace);
  cairo_set_font_size(cr, 14);
  cairo_font_options_t* o = cairo_font_options_create();
  // No hinting of shapes or advances, in line with the face's FT_LOAD_NO_HINTING.
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, o);
  cairo_font_options_destroy(o);
  color(0xFFFFFFFF);
  for (int i = 0; i < 40; ++i) {
    cairo_move_to(cr, 50 + (i / 20) * 310, 104 + (i % 20) * 30);
    cairo_show_text(cr, Row(i));
  }
  for (int i = 0; i < 20; ++i) {
    cairo_set_source_surface(cr, s.icon, 700 + (i % 5) * 56, 440 + (i / 5) * 60);
    // Outside the icon the source is transparent, so painting the whole surface changes only the
    // icon's 32 x 32 pixels.
    cairo_paint_with_alpha(cr, 230 / 255.0);
  }
  cairo_destroy(cr);
}

// Built on the first call and never deleted, so the benchmarks share one typeface and one screen,
// and reading the font stays outside the timed loops.
Scene& TheScene() {
  static Scene* s = new Scene;
  return *s;
}

void BM_SetupScene_Kit(benchmark::State& state) {
  Scene& s = TheScene();
  for (auto _ : state) {
    DrawKit(s);
    benchmark::DoNotOptimize(s.screen.Pixels()[0]);
  }
}
BENCHMARK(BM_SetupScene_Kit)->Unit(benchmark::kMillisecond);

void BM_SetupScene_Cairo(benchmark::State& state) {
  Scene& s = TheScene();
  // Built before the loop, so the blur of the shadow is not in cairo's figure.
  CairoScene c(s);
  for (auto _ : state) {
    DrawCairo(c);
    benchmark::DoNotOptimize(c.pixels[0]);
  }
}
BENCHMARK(BM_SetupScene_Cairo)->Unit(benchmark::kMillisecond);

// One 40-character row of text, every glyph already in the cache.
void BM_WarmGlyphs_Kit(benchmark::State& state) {
  Scene& s = TheScene();
  gfx::Canvas c(s.screen);
  gfx::Paint text;
  text.SetAntiAlias(true);
  text.SetTypeface(s.typeface);
  text.SetTextSize(14);
  const char row[] = "Memory Frequency [DDR4-3200] Fan 1250 rpm";
  // Fills the glyph cache before the timing starts; the loop then repeats the same text, size and
  // position.
  c.DrawText(row, 40, 10, 30, text);
  for (auto _ : state) c.DrawText(row, 40, 10, 30, text);
  state.SetItemsProcessed(state.iterations() * 40);
}
BENCHMARK(BM_WarmGlyphs_Kit);

void BM_WarmGlyphs_Cairo(benchmark::State& state) {
  Scene& s = TheScene();
  CairoScene cs(s);
  cairo_t* cr = cairo_create(cs.surface);
  cairo_set_font_face(cr, cs.fontFace);
  cairo_set_font_size(cr, 14);
  cairo_set_source_rgb(cr, 1, 1, 1);
  const char row[] = "Memory Frequency [DDR4-3200] Fan 1250 rpm";
  cairo_move_to(cr, 10, 30);
  cairo_show_text(cr, row);
  for (auto _ : state) {
    // Needed in each pass, because cairo_show_text leaves the current point at the end of the text
    // and the next row would start there.
    cairo_move_to(cr, 10, 30);
    cairo_show_text(cr, row);
  }
  cairo_destroy(cr);
  state.SetItemsProcessed(state.iterations() * 40);
}
BENCHMARK(BM_WarmGlyphs_Cairo);

}  // namespace
