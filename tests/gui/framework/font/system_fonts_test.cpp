// The system fonts and stream fonts: aliases in any case, every family
// name resolving to the built-in face when it is the only system font,
// the fallback chain in order of creation (and bounded), missing glyphs
// found along it, and streams that hold no font.
#include "gui/framework/font/system_fonts.h"
#include <filesystem>

#include "gfx/canvas/paint.h"
#include "gfx/font/font_host.h"
#include "gfx/font/font_registry.h"
#include "gfx/gfx_test_support.h"

namespace {

using gfx::Typeface;

class SystemFonts : public fwtest::MachineTest {};

TEST_F(SystemFonts, OnlyTheBuiltInFontLoadsAndEveryFamilyNamesIt) {
  Typeface* def = gfx::DefaultTypeface();
  ASSERT_NE(def, nullptr);
  EXPECT_STREQ(def->FileName(), "DroidSans.ttf");
  EXPECT_EQ(def->Style(), gfx::kStyleNormal);
  // The other five files are not in this image: skipped.
  EXPECT_EQ(gfx::SystemTypefaceCount(), 1);
  for (const char* name : {"Helvetica", "helvetica", "HELVETICA", "sans-serif", "serif", "Times New Roman", "monospace",
                           "no such family", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(gfx::ResolveTypeface(name, gfx::kStyleNormal), def);
    EXPECT_EQ(gfx::ResolveTypeface(name, gfx::kStyleBold), def);
  }
  EXPECT_EQ(gfx::FindFamilyByAlias("hElVeTiCa"), def->Family());
  EXPECT_EQ(gfx::FindFamilyByAlias("serif"), nullptr);
  // Loading again adds nothing.
  LoadSystemFonts();
  EXPECT_EQ(gfx::SystemTypefaceCount(), 1);
}

TEST_F(SystemFonts, StreamFontsFormTheFallbackChainInOrder) {
  gfx::Ref<gfx::Stream> s1(gfxtest::HostFileStream(gfxtest::kDejaVuPath));
  gfx::Ref<gfx::Stream> s2(gfxtest::HostFileStream(gfxtest::kOpenSansPath));
  gfx::Ref<gfx::Stream> s3(gfxtest::HostFileStream(gfxtest::kCjkPath));
  gfx::Ref<Typeface> f1(gui::CreateTypefaceFromStream(s1.Get()));
  gfx::Ref<Typeface> f2(gui::CreateTypefaceFromStream(s2.Get()));
  gfx::Ref<Typeface> f3(gui::CreateTypefaceFromStream(s3.Get()));
  ASSERT_TRUE(f1 && f2 && f3);
  EXPECT_FALSE(f1->IsSystemFont());
  Typeface* system = gfx::DefaultTypeface();
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(gfx::NextFallbackFont(system->Id()), f1->Id());
  EXPECT_EQ(gfx::NextFallbackFont(f1->Id()), f2->Id());
  EXPECT_EQ(gfx::NextFallbackFont(f2->Id()), f3->Id());
  EXPECT_EQ(gfx::NextFallbackFont(f3->Id()), 0u);
  // Ids count up from 1 in order of creation; the system fonts load
  // lazily, when the default was first asked for.
  EXPECT_EQ(f1->Id(), 1u);
  EXPECT_LT(f2->Id(), f3->Id());
  EXPECT_GT(system->Id(), f3->Id());

  // A glyph missing from the built-in font comes from along the chain:
  // Open Sans has no Han, DejaVu none either, WenQuanYi has it.
  uint32_t glyph;
  EXPECT_EQ(gfx::ResolveCharacter(system, u'A', &glyph), system);
  EXPECT_EQ(gfx::ResolveCharacter(system, 0x542F, &glyph), f3.Get());
  EXPECT_NE(glyph, 0u);
  EXPECT_EQ(gfx::ResolveCharacter(f2.Get(), 0xBD80, &glyph), f3.Get());  // Hangul
  // Nothing has it: the font's own missing-glyph box.
  EXPECT_EQ(gfx::ResolveCharacter(f3.Get(), 0x10FFFD, &glyph), f3.Get());
  EXPECT_EQ(glyph, 0u);
}

TEST_F(SystemFonts, StreamsWithoutAFontAddNothing) {
  const char junk[] = "not a font at all, just text";
  gfx::Ref<gfx::Stream> s(gfx::MemoryStream::Copy(junk, sizeof junk));
  gfx::Ref<gfx::Stream> empty(new gfx::MemoryStream(junk, 0));
  EXPECT_EQ(gui::CreateTypefaceFromStream(s.Get()), nullptr);
  EXPECT_EQ(gui::CreateTypefaceFromStream(empty.Get()), nullptr);
  EXPECT_EQ(gui::CreateTypefaceFromStream(nullptr), nullptr);
  EXPECT_EQ(gfx::FallbackFontCount(), 0);
}

TEST_F(SystemFonts, TheChainHoldsNineteenFonts) {
  gfx::Ref<gfx::Stream> s(gfxtest::HostFileStream(gfxtest::kOpenSansPath));
  std::vector<gfx::Ref<Typeface>> fonts;
  for (int i = 0; i < 21; ++i) fonts.emplace_back(gui::CreateTypefaceFromStream(s.Get()));
  for (auto& f : fonts) EXPECT_TRUE(f);
  EXPECT_EQ(gfx::FallbackFontCount(), 19);
  EXPECT_EQ(gfx::NextFallbackFont(fonts[18]->Id()), 0u);
  // The twentieth is not in the chain: it falls back to the first.
  EXPECT_EQ(gfx::NextFallbackFont(fonts[19]->Id()), fonts[0]->Id());
}

// The three GUI fonts packed in fwsetup.fv, as its description names them,
// made stream fonts in their order: every character of every language's
// strings draws from the chain, starting at the default GUI font or at the
// built-in font.
TEST_F(SystemFonts, TheGuiFontsCoverEveryLanguage) {
  // The source tree: four folders above this file's.
  std::string source =
      std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path().parent_path();
  std::string fv = gfxtest::ReadHostFile(source + "/tools/fv/fwsetup.fv.txt");
  std::vector<std::string> paths;
  for (const char* guid : {"10131007-9EDD-469F-A07A-6D875C1FF85F", "5C617E2E-B148-41C2-A6BA-886BC6A09420",
                           "F1D5B606-ABF8-4DD1-93F3-165EFB07C8A1"}) {
    size_t at = fv.find("file FREEFORM " + std::string(guid));
    ASSERT_NE(at, std::string::npos) << guid;
    size_t file = fv.find("file:", at) + 5;
    paths.push_back(fv.substr(file, fv.find('\n', file) - file));
  }
  std::vector<gfx::Ref<Typeface>> fonts;
  for (const std::string& path : paths) {
    gfx::Ref<gfx::Stream> s(gfxtest::HostFileStream(path));
    fonts.emplace_back(gui::CreateTypefaceFromStream(s.Get()));
    ASSERT_TRUE(fonts.back()) << path;
  }
  for (const char* language : {"en-US", "de-DE", "es-ES", "fr-FR", "ru-RU", "zh-Hans", "zh-Hant", "ja-JP", "ko-KR"}) {
    SCOPED_TRACE(language);
    std::string text = gfxtest::ReadHostFile(source + "/resources/strings/" + std::string(language) + ".txt");
    ASSERT_FALSE(text.empty());
    gfx::TextIterator it(text.data(), text.size(), gfx::Paint::TextEncoding::kUtf8);
    uint32_t c;
    int missing = 0;
    while (it.Next(&c)) {
      if (c < 0x20 || c == 0xFEFF) continue;
      for (Typeface* start : {fonts[0].Get(), gfx::DefaultTypeface()}) {
        uint32_t glyph;
        gfx::ResolveCharacter(start, c, &glyph);
        if (glyph == 0 && missing++ < 5) ADD_FAILURE() << "no glyph for U+" << std::hex << c;
      }
    }
  }
}

}  // namespace
