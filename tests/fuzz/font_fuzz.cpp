// libFuzzer target: font files through the font host: the font's facts,
// a typeface over it, its metrics, text measured and drawn at two sizes
// (glyph outlines, the glyph cache, FreeType's rasteriser).
#include "gfx/canvas/canvas.h"
#include "gfx/font/font_host.h"
#include "kit_fuzz_support.h"

namespace {
const float kSizes[] = {11.0f, 37.5f};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::KitPool();
  gfx::MemoryStream* stream = new gfx::MemoryStream(data, size);
  gfx::FontInfo info;
  if (gfx::ReadFontInfo(stream, &info)) {
    gfx::Typeface* t = gfx::Typeface::CreateFromStream(stream, info.style, info.fixedPitch);
    if (t) {
      gfx::Bitmap target;
      if (target.SetConfig(gfx::Bitmap::Config::kARGB8888, 96, 48) && target.AllocPixels()) {
        gfx::Canvas canvas(target);
        gfx::Paint p;
        p.SetAntiAlias(true);
        p.SetTypeface(t);
        const char text[] = "Aa1\xD0\x96g\xE5\x90\xAF\xEF\xBF\xBD";
        for (float s : kSizes) {
          p.SetTextSize(s);
          gfx::FontMetrics m = p.GetFontMetrics();
          (void)m;
          (void)p.MeasureText(text, sizeof text - 1);
          canvas.DrawText(text, sizeof text - 1, 2, 30, p);
        }
        canvas.Rotate(20, 48, 24);
        canvas.DrawText(text, sizeof text - 1, 2, 30, p);
      }
      t->Release();
    }
  }
  stream->Release();
  return 0;
}
