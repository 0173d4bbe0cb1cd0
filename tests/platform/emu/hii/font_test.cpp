// The HII Font protocol with the board's system font: glyph cells of
// 8 x 19 and 16 x 19 pixels, text drawn into bitmaps.
#include "hii_fixture.h"

namespace fwtest {
namespace {

// Draws single glyphs and strings through the font protocol and checks the resulting bitmaps by
// size and by counting pixels. Image owns what a call allocates and returns both pool blocks when
// it goes out of scope, so each test must give it the boot services pointer first. Its pixel
// helpers take pure white as ink, which fits the default colours; tests with their own colours
// compare the channels directly. The last tests link the two protocols, adding a font package
// through the database and reading the system font from it.
struct Image {
  EFI_IMAGE_OUTPUT* out = nullptr;
  EFI_BOOT_SERVICES* bs = nullptr;
  // The bitmap goes first because its pointer lives inside the block freed second. When a call
  // produced no image there is nothing to free.
  ~Image() {
    if (out) {
      bs->FreePool(out->Image.Bitmap);
      bs->FreePool(out);
    }
  }
  // Pixels are stored row by row, Width to a row. There is no range check, so callers keep x and y
  // inside the image.
  bool On(int x, int y) const {
    auto& p = out->Image.Bitmap[y * out->Width + x];
    return p.Red == 0xFF && p.Green == 0xFF && p.Blue == 0xFF;
  }
  int Lit() const {
    int n = 0;
    for (int y = 0; y < out->Height; ++y)
      for (int x = 0; x < out->Width; ++x) n += On(x, y);
    return n;
  }
};

TEST_F(HiiTest, GlyphsAreNarrowOrWideCellsNineteenPixelsHigh) {
  struct Case {
    char16_t c;
    UINT16 width;
    EFI_STATUS status;
  };
  for (const Case& k : std::vector<Case>{{u'A', 8, EFI_SUCCESS},
                                         {u'\u00E9', 8, EFI_SUCCESS},                // Latin-1
                                         {u'\u0416', 8, EFI_SUCCESS},                // Cyrillic
                                         {u'\u2554', 8, EFI_SUCCESS},                // box drawing
                                         {u'\u2191', 8, EFI_SUCCESS},                // arrow
                                         {u'\u4E2D', 16, EFI_SUCCESS},               // CJK
                                         {u'\uD55C', 16, EFI_SUCCESS},               // Hangul
                                         {u'\u30AB', 16, EFI_SUCCESS},               // Katakana
                                         {u'\uE000', 8, EFI_WARN_UNKNOWN_GLYPH}}) {  // private use: U+FFFD
    // A fresh image per character: out has to be null on entry, and the previous glyph is freed at
    // the end of each pass.
    Image img{nullptr, m.bs()};
    UINTN baseline = 0;
    // The last case returns a warning and not an error, so an image is still delivered and goes
    // through the same size and ink checks.
    EXPECT_EQ(font->GetGlyph(font, k.c, nullptr, &img.out, &baseline), k.status) << int(k.c);
    ASSERT_NE(img.out, nullptr);
    EXPECT_EQ(img.out->Width, k.width) << int(k.c);
    EXPECT_EQ(img.out->Height, 19);
    EXPECT_EQ(baseline, 16u);
    EXPECT_GT(img.Lit(), 4) << int(k.c);
  }
  // 'A' is drawn in the glyph rows, not in the cell's blank rows.
  Image a{nullptr, m.bs()};
  ASSERT_EQ(font->GetGlyph(font, u'A', nullptr, &a.out, nullptr), EFI_SUCCESS);
  for (int x = 0; x < 8; ++x) EXPECT_FALSE(a.On(x, 0) || a.On(x, 1) || a.On(x, 18));
  Image space{nullptr, m.bs()};
  ASSERT_EQ(font->GetGlyph(font, u' ', nullptr, &space.out, nullptr), EFI_SUCCESS);
  EXPECT_EQ(space.Lit(), 0);
  // A copy of the pointer, so that a keeps ownership whatever the call does. GetGlyph makes its
  // own image and refuses an output that is already set.
  EFI_IMAGE_OUTPUT* taken = a.out;
  EXPECT_EQ(font->GetGlyph(font, u'A', nullptr, &taken, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(HiiTest, StringToImageLaysTextOutInLines) {
  Image img{nullptr, m.bs()};
  EFI_HII_ROW_INFO* rows = nullptr;
  UINTN rowCount = 0;
  // One entry per character, line breaks included: the string has six, so eight is enough room.
  UINTN columns[8];
  ASSERT_EQ(font->StringToImage(font, 0, const_cast<CHAR16*>(u"AB\u4E2D\r\nC"), nullptr, &img.out, 0, 0, &rows,
                                &rowCount, columns),
            EFI_SUCCESS);
  EXPECT_EQ(img.out->Width, 32);  // 8 + 8 + 16
  // Two lines of 19 pixels; the width is that of the longer line.
  EXPECT_EQ(img.out->Height, 38);
  ASSERT_EQ(rowCount, 2u);
  EXPECT_EQ(rows[0].LineWidth, 32u);
  EXPECT_EQ(rows[0].LineHeight, 19u);
  // Indexes count CR and LF: A, B and the wide character are 0 to 2, the break is 3 and 4, and C
  // is 5.
  EXPECT_EQ(rows[1].StartIndex, 5u);
  EXPECT_EQ(rows[1].LineWidth, 8u);
  // The row array is a separate pool allocation that the caller must free; Image does not know
  // about it.
  m.bs()->FreePool(rows);
  EXPECT_EQ(columns[0], 0u);
  EXPECT_EQ(columns[1], 8u);
  EXPECT_EQ(columns[2], 16u);
  // Columns start again at 0 on a new line.
  EXPECT_EQ(columns[5], 0u);

  // Colours come from the display info; a transparent draw into an
  // existing bitmap leaves the background as it was, and clips.
  EFI_FONT_DISPLAY_INFO info{};
  // Fields are in the order blue, green, red, reserved, which the comparisons below rely on.
  info.ForegroundColor = {0x10, 0x20, 0x30, 0};
  info.BackgroundColor = {0x40, 0x50, 0x60, 0};
  Image colour{nullptr, m.bs()};
  ASSERT_EQ(
      font->StringToImage(font, 0, const_cast<CHAR16*>(u"I"), &info, &colour.out, 0, 0, nullptr, nullptr, nullptr),
      EFI_SUCCESS);
  int fore = 0, back = 0;
  for (int i = 0; i < 8 * 19; ++i) {
    auto& p = colour.out->Image.Bitmap[i];
    fore += p.Blue == 0x10 && p.Green == 0x20 && p.Red == 0x30;
    back += p.Blue == 0x40 && p.Green == 0x50 && p.Red == 0x60;
  }
  EXPECT_GT(fore, 0);
  // Each of the 152 pixels is exactly one of the two colours, so nothing is blended or left
  // unpainted.
  EXPECT_EQ(fore + back, 8 * 19);
  Image canvas{nullptr, m.bs()};
  ASSERT_EQ(font->StringToImage(font, 0, const_cast<CHAR16*>(u"          "), &info, &canvas.out, 0, 0, nullptr, nullptr,
                                nullptr),
            EFI_SUCCESS);  // 80 x 19 of background
  // Twelve 8-pixel letters from x = 4 would reach 100 on a canvas 80 wide, so the clip flag is
  // needed. The null display info selects the default white ink, which Lit can count.
  ASSERT_EQ(
      font->StringToImage(font, EFI_HII_OUT_FLAG_TRANSPARENT | EFI_HII_OUT_FLAG_CLIP,
                          const_cast<CHAR16*>(u"WWWWWWWWWWWW"), nullptr, &canvas.out, 4, 0, nullptr, nullptr, nullptr),
      EFI_SUCCESS);
  int white = canvas.Lit(), kept = 0;
  for (int i = 0; i < 80 * 19; ++i) kept += canvas.out->Image.Bitmap[i].Red == 0x60;
  EXPECT_GT(white, 0);
  // Every pixel is either new ink or old background, so the transparent draw painted no background
  // of its own.
  EXPECT_EQ(white + kept, 80 * 19);
  for (int y = 0; y < 19; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_FALSE(canvas.On(x, y));

  EXPECT_EQ(font->StringToImage(font, 0, nullptr, nullptr, &img.out, 0, 0, nullptr, nullptr, nullptr),
            EFI_INVALID_PARAMETER);
  // CLIP_CLEAN_X refines CLIP and is invalid without it.
  EXPECT_EQ(font->StringToImage(font, EFI_HII_OUT_FLAG_CLIP_CLEAN_X, const_cast<CHAR16*>(u"A"), nullptr, &img.out, 0, 0,
                                nullptr, nullptr, nullptr),
            EFI_INVALID_PARAMETER);
}

TEST_F(HiiTest, SimpleFontsOfOtherDriversAddGlyphs) {
  // One narrow glyph for U+E000, a full block.
  std::vector<uint8_t> body = {1, 0, 0, 0, 0x00, 0xE0, 0};
  body.resize(body.size() + 19, 0xFF);
  Add(emu::hii::MakePackageList(TestGuid(3), {emu::hii::MakePackage(EFI_HII_PACKAGE_SIMPLE_FONTS, body)}));
  Image img{nullptr, m.bs()};
  // The same character gives EFI_WARN_UNKNOWN_GLYPH with the system font alone, so plain success
  // shows that the added package was searched.
  ASSERT_EQ(font->GetGlyph(font, u'\uE000', nullptr, &img.out, nullptr), EFI_SUCCESS);
  EXPECT_EQ(img.out->Width, 8);
  EXPECT_EQ(img.Lit(), 8 * 19);
}

TEST_F(HiiTest, TheSystemFontIsASimpleFontPackageInTheDatabase) {
  UINTN size = 0;
  ASSERT_EQ(db->ListPackageLists(db, EFI_HII_PACKAGE_SIMPLE_FONTS, nullptr, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, sizeof(EFI_HII_HANDLE));
  const auto& f = emu::hii::BuiltinSystemFont();
  EXPECT_EQ(emu::hii::CheckPackage(f.data(), f.size()), "");
  EFI_FONT_DISPLAY_INFO* info = nullptr;
  EFI_FONT_HANDLE fh = nullptr;
  // A null font handle starts the search at the first font, and the call leaves the handle of the
  // match in fh. The info block is pool memory for the caller to free.
  ASSERT_EQ(font->GetFontInfo(font, &fh, nullptr, &info, const_cast<CHAR16*>(u"Setup")), EFI_SUCCESS);
  EXPECT_EQ(info->FontInfo.FontSize, 19);
  m.bs()->FreePool(info);
  // Passing fh back in continues the search after the font just found.
  EXPECT_EQ(font->GetFontInfo(font, &fh, nullptr, nullptr, nullptr), EFI_NOT_FOUND);  // one font only
}

}  // namespace
}  // namespace fwtest
