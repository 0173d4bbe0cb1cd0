// Measuring, fitting and wrapping against the kit's own glyph metrics, for
// Latin, Cyrillic and CJK texts (the CJK glyphs come from WenQuanYi along
// the fallback chain), with colour sequences stripped first and texts
// that end inside a sequence or inside a surrogate pair.
#include "gui/framework/text/text_measure.h"

#include <string>

#include "base/pool.h"
#include "gfx/canvas/paint.h"
#include "gfx/gfx_test_support.h"
#include "gui/framework/font/system_fonts.h"
#include "gui/framework/text/color_sequence.h"
#include "gui/framework/text/text_units.h"

namespace {

using gui::FitCharacters;
using gui::MeasureTextWidth;
using gui::WrapLine;

// The sum the measuring must give, written out from the kit's metrics:
// advances plus the whole-pixel auto-kern steps, in 64 bits.
int64_t ReferenceSum(const std::u16string& t, const gfx::Paint& paint, size_t units) {
  int64_t sum = 0;
  int prev = 0;
  for (size_t i = 0; i < units; ++i) {
    uint32_t c = t[i];
    if ((c & 0xFC00) == 0xD800 && i + 1 < units && (t[i + 1] & 0xFC00) == 0xDC00)
      c = 0x10000 + ((c - 0xD800) << 10) + (t[++i] - 0xDC00);
    gfx::Paint::GlyphMetrics m = paint.GetGlyphMetrics(c);
    int64_t step = m.lsbDelta - prev + 32;
    sum += m.advance + (step >= 0 ? step / 64 : -((-step + 63) / 64)) * 65536;
    prev = m.rsbDelta;
  }
  return sum;
}

class TextMeasure : public fwtest::MachineTest {
 protected:
  void SetUp() override {
    cjk.Reset(gfxtest::HostFileStream(gfxtest::kCjkPath));
    cjkFace.Reset(gui::CreateTypefaceFromStream(cjk.Get()));
    ASSERT_TRUE(cjkFace);
    paint.SetTextSize(18);
    paint.SetTextEncoding(gfx::Paint::TextEncoding::kUtf16);
  }
  gfx::Ref<gfx::Stream> cjk;
  gfx::Ref<gfx::Typeface> cjkFace;
  gfx::Paint paint;
};

TEST_F(TextMeasure, WidthsAreTheKitsAdvanceSums) {
  struct Case {
    const char* what;
    std::u16string text;
  } cases[] = {
      {"latin", u"Boot Option Priorities"}, {"kerned pairs", u"AVAWAY To. Ty"},  {"cyrillic", u"Приоритет загрузки"},
      {"cjk", u"启动选项优先级"},           {"mixed", u"CPU Вентилятор 风扇 1"}, {"surrogate pair", u"a\U0001F600b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int64_t ref = ReferenceSum(c.text, paint, c.text.size());
    EXPECT_GT(ref, 0);
    EXPECT_EQ(MeasureTextWidth(c.text.data(), c.text.size(), paint), ref >> 16);
    // A 0 unit ends the text before the length.
    std::u16string cut = c.text + u'\0' + u"WWWW";
    EXPECT_EQ(MeasureTextWidth(cut.data(), cut.size(), paint), ref >> 16);
  }
  // The CJK glyphs are real ones, wider than the Latin letters of the size.
  std::u16string han = u"启";
  EXPECT_GE(MeasureTextWidth(han.data(), 1, paint), 16);
}

TEST_F(TextMeasure, ColourSequencesTakeNoWidthOnceStripped) {
  struct Case {
    const char* what;
    std::u16string coloured, plain;
  } cases[] = {
      {"latin", u"Fan \x1b[0;31;40mFAIL\x1b[0;37;40m now", u"Fan FAIL now"},
      {"cyrillic", u"\x1b[1;32;40mВключено", u"Включено"},
      {"cjk written out", u"\\x1b[0;33;40m风扇", u"风扇"},
      {"no colour code", u"a\x1b[31mb", u"ab"},
      {"ends inside a sequence", u"Value \x1b[0;3", u"Value \x1b[0;3"},
      {"unclosed within eight", u"x\x1b[123456789m", u"x\x1b[123456789m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t n = 0;
    CHAR16* s = gui::StripTextColorSequences(c.coloured.data(), c.coloured.size(), &n);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::u16string(s, n), c.plain);
    EXPECT_EQ(MeasureTextWidth(s, n, paint), MeasureTextWidth(c.plain.data(), c.plain.size(), paint));
    fw::PoolFree(s);
  }
}

TEST_F(TextMeasure, SequencesAndPairsStopAtTheTextsEnd) {
  // Parsing never reads at or past the length, even with more in memory.
  std::u16string t = u"\x1b[0;31;40mX";
  for (uint32_t len = 0; len < 10; ++len) EXPECT_EQ(gui::ParseColorSequence(t.data(), 0, len).units, 0u) << len;
  gui::ColorSequence s = gui::ParseColorSequence(t.data(), 0, 10);
  EXPECT_EQ(s.units, 10u);
  EXPECT_TRUE(s.hasColor);
  EXPECT_EQ(s.color, 0xFFFF0037u);
  EXPECT_EQ(gui::ParseColorSequence(u"\x1b[1;99;0m", 0, 10).color, 0xFF000000u);  // unknown code: first row
  EXPECT_FALSE(gui::ParseColorSequence(u"\x1b[31m", 0, 5).hasColor);
  EXPECT_EQ(gui::ParseColorSequence(u"\x1b[31m", 0, 5).units, 5u);

  // A high surrogate whose low half lies beyond the end is measured alone.
  std::u16string pair = u"a\U0001F600";
  uint32_t c = 0;
  EXPECT_EQ(gui::NextCharacter(pair.data(), 1, 2, &c), 1u);
  EXPECT_EQ(c, 0xD83Du);
  EXPECT_EQ(gui::NextCharacter(pair.data(), 1, 3, &c), 2u);
  EXPECT_EQ(c, 0x1F600u);
  // Followed by something that is no low surrogate: alone too.
  std::u16string bad =
      u"\xD83D"
      u"A";
  EXPECT_EQ(gui::NextCharacter(bad.data(), 0, 2, &c), 1u);
  EXPECT_EQ(MeasureTextWidth(pair.data(), 2, paint), ReferenceSum(pair, paint, 2) >> 16);
}

TEST_F(TextMeasure, WideTextsDoNotWrapNegative) {
  paint.SetTextSize(64);
  std::u16string wide(4000, u'W');
  int64_t ref = ReferenceSum(wide, paint, wide.size());
  ASSERT_GT(ref >> 16, 65536);  // beyond 16.16 in 32 bits
  EXPECT_EQ(MeasureTextWidth(wide.data(), wide.size(), paint), ref >> 16);
  EXPECT_EQ(FitCharacters(wide.data(), wide.size(), paint, 1e9f), wide.size());
}

TEST_F(TextMeasure, FittingAndWrappingBreakWhereTheWidthIsReached) {
  std::u16string one = u"Hello";
  const float w = MeasureTextWidth(one.data(), one.size(), paint);
  struct Case {
    const char* what;
    std::u16string text;
    float width;
    uint32_t fit, wrap;
  } cases[] = {
      // Two words, the second crossing the edge: wrap before it; fit stops
      // after the character at which the width is reached.
      {"second word crosses", u"Hello World", w + 8, 0, 6},
      {"whole line fits", u"Hi", 500, 2, 2},
      {"newline ends the line and belongs to it", u"ab\ncd", 500, 5, 3},
      {"one long word breaks before the overflow", u"Helloooooooo", w + 1, 6, 5},
      {"first character wider than the box", u"W", 2, 1, 1},
      {"overflowing space takes the spaces after it", u"Hello   World", w + 1, 0, 8},
      {"empty", u"", 100, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t fit = FitCharacters(c.text.data(), c.text.size(), paint, c.width);
    uint32_t wrap = WrapLine(c.text.data(), c.text.size(), paint, c.width);
    if (c.fit) {
      EXPECT_EQ(fit, c.fit);
    }
    EXPECT_EQ(wrap, c.wrap);
  }
  // Fit: the units before the last one taken stay below the width, all of
  // them reach it, for every width, in all three scripts.
  for (std::u16string t :
       {std::u16string(u"Setup Utility"), std::u16string(u"Настройки"), std::u16string(u"设置实用程序")}) {
    for (float width = 5; width < 200; width += 7) {
      uint32_t n = FitCharacters(t.data(), t.size(), paint, width);
      ASSERT_GE(n, 1u);
      if (n < t.size()) {
        EXPECT_GE(ReferenceSum(t, paint, n), int64_t(width * 65536));
      }
      EXPECT_LT(ReferenceSum(t, paint, n - 1), int64_t(width * 65536));
    }
  }
}

}  // namespace
