// Text measuring against FreeType's own unhinted advances, glyph metrics,
// font metrics, and text drawing that falls back along the chain.
#include <ft2build.h>
#include FT_FREETYPE_H

#include "gfx/canvas/canvas.h"
#include "gfx/font/font_host.h"
#include "gfx/font/glyph_cache.h"
#include "gfx/gfx_test_support.h"

namespace {

class FontHost : public fwtest::MachineTest {};

// Both sides read the same font bytes: the kit through its typeface, FreeType through a face of
// its own. Each character's advance is compared exactly, then their sum with the measured string.
TEST_F(FontHost, MeasuringAgreesWithFreeType) {
  std::string bytes = gfxtest::ReadHostFile(gfxtest::kDejaVuPath);
  gfx::Ref<gfx::Stream> s(gfx::MemoryStream::Copy(bytes.data(), bytes.size()));
  gfx::Ref<gfx::Typeface> t(gfx::Typeface::CreateFromStream(s.Get(), gfx::kStyleNormal, false));
  FT_Library library;
  FT_Face face;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  // FreeType does not copy the memory it is given, so the bytes must outlive the face.
  ASSERT_EQ(
      FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()), FT_Long(bytes.size()), 0, &face), 0);
  const char16_t text[] = u"Advanced Mode: Загрузка 1024×768 — ÄÖÜ";
  for (float size : {9.0f, 12.0f, 16.5f, 40.0f}) {
    SCOPED_TRACE(size);
    // Sizes are in 1/64 point, and at 72 dpi a point is a pixel: 16.5 becomes 1056.
    FT_Set_Char_Size(face, 0, FT_F26Dot6(size * 64 + 0.5f), 72, 72);
    int64_t want = 0;
    for (const char16_t* p = text; *p; ++p) {
      FT_Load_Glyph(face, FT_Get_Char_Index(face, *p), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
      // The advance is 16.16 fixed point. The next load reuses the glyph slot, so it is added up
      // at once.
      want += face->glyph->linearHoriAdvance;
      gfx::Paint one;
      one.SetTypeface(t.Get());
      one.SetTextSize(size);
      EXPECT_EQ(one.GetGlyphMetrics(*p).advance, face->glyph->linearHoriAdvance) << char(*p);
    }
    gfx::Paint p;
    p.SetTypeface(t.Get());
    p.SetTextSize(size);
    p.SetTextEncoding(gfx::Paint::TextEncoding::kUtf16);
    // The length is in bytes, and the 2 taken off is the terminating zero.
    EXPECT_FLOAT_EQ(p.MeasureText(text, sizeof text - 2), float(want) / 65536);
    // Ascent above the baseline, descent below, from the face's own.
    gfx::FontMetrics fm = p.GetFontMetrics();
    // The kit's y grows downwards, so the ascent is negative here and the descent positive, the
    // reverse of the face's signs.
    EXPECT_NEAR(fm.ascent, -face->ascender * size / face->units_per_EM, 1e-3);
    EXPECT_NEAR(fm.descent, -face->descender * size / face->units_per_EM, 1e-3);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

TEST_F(FontHost, AByteLengthOfOneDrawsOneCharacter) {
  gfx::Paint p;
  p.SetTextEncoding(gfx::Paint::TextEncoding::kUtf16);
  p.SetTextSize(20);
  const char16_t w = u'W';
  // One byte is only half a UTF-16 unit, yet it must measure the same as the full two.
  float one = p.MeasureText(&w, 1);
  EXPECT_GT(one, 10);
  EXPECT_FLOAT_EQ(one, p.MeasureText(&w, 2));
  // A surrogate pair is one character.
  const char16_t pair[] = {0xD83D, 0xDE00};
  gfx::TextIterator it(pair, 4, gfx::Paint::TextEncoding::kUtf16);
  uint32_t c;
  ASSERT_TRUE(it.Next(&c));
  // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the pair uses up all four bytes, so no second
  // character follows.
  EXPECT_EQ(c, 0x1F600u);
  EXPECT_FALSE(it.Next(&c));
}

TEST_F(FontHost, WarmGlyphsComeFromTheCache) {
  gfx::Bitmap b = gfxtest::MakeBitmap(200, 40, 0xFFFFFFFF);
  gfx::Canvas c(b);
  gfx::Paint p;
  p.SetAntiAlias(true);
  p.SetTextSize(16);
  c.DrawText("cached", 6, 4, 28, p);
  gfx::GlyphCacheStats first = gfx::GetGlyphCacheStats();
  // The count is of the whole cache, so this holds only if it was empty before the first draw.
  EXPECT_EQ(first.entries, 5u);  // c, a, h, e, d
  c.DrawText("cached", 6, 4, 28, p);
  gfx::GlyphCacheStats second = gfx::GetGlyphCacheStats();
  EXPECT_EQ(second.entries, first.entries);
  EXPECT_EQ(second.maskBytes, first.maskBytes);
}

}  // namespace
