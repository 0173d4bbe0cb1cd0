// The engine's strings: fetch in the current language with its fallbacks,
// changing strings in a chosen language, the language list, text widths
// from the HII font, text bitmaps, the best-language choice and the
// colour-sequence parser.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/guid.h"
#include "engine/core/best_language.h"
#include "engine/core/colour_sequence.h"
#include "engine/core/glyphs.h"
#include "engine/core/languages.h"
#include "engine/core/strings.h"
#include "engine/core/util_pool.h"
#include "platform/emu/hii/hii.h"
#include "resources/strings/string_ids.h"
#include "support/engine_support.h"
#include "uefi/system_table.h"

namespace {

using enginetest::PoolWatch;
using enginetest::Text;
using enginetest::U8;

// Without the non-volatile bit the value lasts until the next reset. UEFI requires boot-service
// access to be set wherever runtime access is.
constexpr uint32_t kBsRt = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// The engine keeps its language code, language list and HII handle in globals that outlast a test,
// so the fixture puts them into a known state around each test. The tests then steer the engine
// through UEFI variables, read strings back with Get, and look at what the engine has cached.
class HiiStrings : public fwtest::MachineTest {
 protected:
  // The database must be found first, since Add registers through it. The driver's package list
  // registered here becomes the one behind EngineHiiHandle, separate from OwnStrings. With the
  // language code and list cleared, the first fetch has to work out the language itself.
  void SetUp() override {
    hii = emu::hii::Find(*m);
    ASSERT_NE(hii, nullptr);
    engine::SetEngineHiiHandle(Add(emu::hii::DriverPackageList()));
    engine::SetEngineLanguageCode(nullptr);
    engine::FreeLanguageList();
  }
  void TearDown() override {
    engine::SetEngineLanguageCode(nullptr);
    MachineTest::TearDown();
  }
  // A failure is recorded with EXPECT because gtest's ASSERT macros need a function returning
  // void. The caller then goes on with a null handle.
  EFI_HII_HANDLE Add(const std::vector<uint8_t>& list) {
    EFI_HII_HANDLE h = nullptr;
    EXPECT_EQ(
        hii->databaseProtocol.NewPackageList(
            &hii->databaseProtocol, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data()), nullptr, &h),
        EFI_SUCCESS);
    return h;
  }
  // Exactly value.size() bytes are stored, so a terminator reaches the variable only if the string
  // counts it: std::string("de-DE", 6) has one, a plain literal has not. A failed ASSERT leaves
  // this helper, not the calling test.
  void SetVar(const char16_t* name, const std::string& value) {
    ASSERT_EQ(m.rt()->SetVariable(const_cast<CHAR16*>(name), const_cast<EFI_GUID*>(fw::GuidPtr(kEfiGlobalVariableGuid)),
                                  kBsRt, value.size(), const_cast<char*>(value.data())),
              EFI_SUCCESS);
  }
  // A fetched string, freed.
  std::u16string Get(EFI_HII_HANDLE h, EFI_STRING_ID id, const CHAR16* language = nullptr) {
    // The fetched string is pool memory that the caller owns. A null result becomes "<null>",
    // which keeps "no string at all" apart from an empty string in the comparisons.
    CHAR16* s = engine::GetEngineHiiString(h, id, language);
    std::u16string out = s ? std::u16string(s) : u"<null>";
    engine::FreePoolAndNull(&s);
    return out;
  }
  // The interface pointer must be the one the protocol was installed with, or the uninstall finds
  // no match. The GUID comes by value because the service takes a non-const pointer.
  void RemoveProtocol(EFI_GUID guid, void* iface) {
    ASSERT_EQ(m.bs()->UninstallProtocolInterface(hii->serviceHandle, &guid, iface), EFI_SUCCESS);
  }
  emu::hii::Hii* hii = nullptr;
};

TEST_F(HiiStrings, OwnStringsFollowTheLanguageWithFallbacks) {
  const EFI_HII_HANDLE own = engine::OwnStrings();
  // No PlatformLang: English.
  EXPECT_EQ(Get(own, fw::str::kStrNoOptionToBoot), u"No option to boot to.\r\n\r\n\r");
  // The fallback to English is not stored as a choice. If it were, the PlatformLang set next would
  // not be picked up.
  EXPECT_STREQ(engine::gEngineLanguageCode, "");

  // Six bytes are five letters and the terminator.
  SetVar(u"PlatformLang", std::string("de-DE", 6));
  // German spells this string "OK" and English "Ok", so the capital K shows which package
  // answered.
  EXPECT_EQ(Get(own, fw::str::kStrOk), u"OK");
  EXPECT_EQ(Get(own, fw::str::kStrLanguageName), u"Deutsch");
  EXPECT_STREQ(engine::gEngineLanguageCode, "de-DE") << "taken from PlatformLang once";

  // These rows run with de-DE already cached. A named language is tried first, by best match, so
  // "fr" finds fr-FR; pt-BR finds nothing and falls to the cached German, not to English.
  struct {
    const char16_t* language;
    EFI_STRING_ID id;
    std::u16string expected;
  } cases[] = {
      {u"fr-FR", fw::str::kStrNoOptionToBoot, u"Aucune option de d\u00E9marrage.\r\n\r\n\r"},
      {u"fr", fw::str::kStrLanguageName, u"Fran\u00E7ais"},  // the best match of a short code
      {u"ja-JP", fw::str::kStrSecureBootViolation, u"\u30BB\u30AD\u30E5\u30A2\u30D6\u30FC\u30C8\u9055\u53CD"},
      {u"en-US", fw::str::kStrSecureBootImageRefused,
       u"The boot image is not authorized by the Secure Boot policy and was not started."},
      {u"pt-BR", fw::str::kStrLanguageName, u"Deutsch"},  // a language the package lacks: the platform's
      {u"EN-us", fw::str::kStrLanguageName, u"English"},  // tags compare without case
      {u"de-DE", 4000, u""},                              // no such string: empty, not null
  };
  for (auto& c : cases) EXPECT_EQ(Get(own, c.id, c.language), c.expected) << U8(c.language) << " " << c.id;

  // The code the graphical setup sets wins over PlatformLang.
  engine::SetEngineLanguageCode("ko-KR");
  // PlatformLang still says de-DE, and Get passes no language, so the Korean name can come only
  // from the code just set.
  EXPECT_EQ(Get(own, fw::str::kStrLanguageName), u"\uD55C\uAD6D\uC5B4");
  // Another driver's package by its handle.
  EXPECT_EQ(Get(engine::EngineHiiHandle(), fw::str::kStrYes, u"es-ES"), u"S\u00ED");
}

TEST_F(HiiStrings, AStringMissingInALanguageComesInAnother) {
  // Ids follow the position in the list and start at 1, so id 1 is "One" or "Un" and id 2 is
  // "Two".
  emu::hii::StringPackageModel en, fr;
  en.language = "en-US";
  en.strings = {{true, u"One", -1}, {true, u"Two", -1}};
  fr.language = "fr-FR";
  // The second entry is marked absent: French keeps a gap at id 2, and fetching it has to look in
  // another language.
  fr.strings = {{true, u"Un", -1}, {false, u"", -1}};
  const EFI_GUID guid = {0x1234ABCD, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
  // French is put first on purpose. When de-DE is asked for below, the answer "One" shows that
  // en-US is looked up by name and not taken as the first package.
  EFI_HII_HANDLE h =
      Add(emu::hii::MakePackageList(guid, {emu::hii::EncodeStringPackage(fr), emu::hii::EncodeStringPackage(en)}));
  EXPECT_EQ(Get(h, 1, u"fr-FR"), u"Un");
  EXPECT_EQ(Get(h, 2, u"fr-FR"), u"Two");
  EXPECT_EQ(Get(h, 1, u"de-DE"), u"One") << "no platform language: en-US";
}

TEST_F(HiiStrings, APlatformLanguageTooLongIsCut) {
  std::string longCode(60, 'x');
  SetVar(u"PlatformLang", longCode);  // no terminator either
  // This fetch also copies PlatformLang into the engine's code, so it must come before the length
  // checks. The cut code matches no package, which leaves English.
  EXPECT_EQ(Get(engine::OwnStrings(), fw::str::kStrOk), u"Ok");
  EXPECT_EQ(std::strlen(engine::gEngineLanguageCode), 39u);
  EXPECT_EQ(std::string(engine::gEngineLanguageCode), std::string(39, 'x'));

  engine::SetEngineLanguageCode(longCode.c_str());
  EXPECT_EQ(std::strlen(engine::gEngineLanguageCode), 39u);
  // An empty string clears the code, with the same result as the null passed in SetUp.
  engine::SetEngineLanguageCode("");
  EXPECT_STREQ(engine::gEngineLanguageCode, "");
}

TEST_F(HiiStrings, ChangingAndAddingStringsInALanguage) {
  const EFI_HII_HANDLE own = engine::OwnStrings();
  // The language is matched as in a fetch, so "fr" changes the fr-FR package. Success returns the
  // id that was changed, failure 0xFFFF.
  EXPECT_EQ(engine::SetHiiStringForLanguage(own, fw::str::kStrOk, u"fr", u"D'accord"), fw::str::kStrOk);
  EXPECT_EQ(Get(own, fw::str::kStrOk, u"fr-FR"), u"D'accord");
  EXPECT_EQ(Get(own, fw::str::kStrOk, u"en-US"), u"Ok") << "other languages keep theirs";

  // Id 0 asks for a new string instead of a change. The id returned must lie above
  // kStrSecureBootImageRefused, so that it cannot replace that string or one with a lower id.
  UINT16 created = engine::SetHiiStringForLanguage(own, 0, u"en-US", u"A new string");
  EXPECT_NE(created, 0xFFFF);
  EXPECT_GT(created, fw::str::kStrSecureBootImageRefused);
  EXPECT_EQ(Get(own, created, u"en-US"), u"A new string");

  // Setting does not fall back as fetching does: an unknown language is refused, where a fetch
  // would answer in another one. Null text, a null language and an unknown handle give the same
  // 0xFFFF.
  EXPECT_EQ(engine::SetHiiStringForLanguage(own, fw::str::kStrOk, u"xx-YY", u"no"), 0xFFFF) << "no such language";
  EXPECT_EQ(engine::SetHiiStringForLanguage(own, fw::str::kStrOk, u"en-US", nullptr), 0xFFFF);
  EXPECT_EQ(engine::SetHiiStringForLanguage(own, fw::str::kStrOk, nullptr, u"text"), 0xFFFF);
  EXPECT_EQ(engine::SetHiiStringForLanguage(reinterpret_cast<EFI_HII_HANDLE>(0x1234), 1, u"en-US", u"x"), 0xFFFF);
}

TEST_F(HiiStrings, WithoutTheHiiStringProtocolThereAreNoStrings) {
  RemoveProtocol(kEfiHiiStringProtocolGuid, &hii->stringProtocol);
  // The call looks the protocols up again after the removal. It reports the missing one but still
  // fills in the rest, as the font check at the end shows.
  EXPECT_EQ(engine::LocateHiiProtocols(), EFI_NOT_FOUND);
  // Null here, not the empty string that an unknown id gives while the protocol is present.
  EXPECT_EQ(engine::GetEngineHiiString(engine::OwnStrings(), fw::str::kStrOk), nullptr);
  EXPECT_EQ(engine::SetHiiStringForLanguage(engine::OwnStrings(), fw::str::kStrOk, u"en-US", u"x"), 0xFFFF);
  EXPECT_NE(engine::gHiiFont, nullptr) << "the other protocols are still located";
}

TEST(HiiFontMissing, NothingIsMeasured) {
  fwtest::TestMachine bare;
  emu::hii::Hii* hii = emu::hii::Find(*bare);
  ASSERT_EQ(bare.bs()->UninstallProtocolInterface(hii->serviceHandle, fw::GuidPtr(kEfiHiiFontProtocolGuid),
                                                  &hii->fontProtocol),
            EFI_SUCCESS);
  // The same text measures 57 when the font protocol is there, so 0 means that nothing could be
  // measured.
  EXPECT_EQ(engine::GetStringWidth(u"ABC"), 0u);
}

TEST_F(HiiStrings, WidthsComeFromTheSystemFont) {
  // A narrow glyph counts 19 and a double-width one 38, so the last row is 19 + 38 + 19 = 76.
  // Colour sequences are not left out: escape, '[' and 'm' count as three characters, 57.
  struct {
    const char16_t* text;
    UINTN width;
  } cases[] = {
      {u"ABC", 57},                          // three 8-pixel glyphs: 3 x 19
      {u"", 0},          {u"A\uE000C", 57},  // a character without a glyph measures as a blank
      {u"\x1b[m", 57},   {u"\u4E2D", 38},    // a double-width glyph
      {u"a\u4E2Db", 76},
  };
  for (auto& c : cases) EXPECT_EQ(engine::GetStringWidth(c.text), c.width) << U8(c.text);
  EXPECT_EQ(engine::GetStringWidth(nullptr), 0u);
}

TEST_F(HiiStrings, TextIntoPixels) {
  engine::GetStringWidth(u"H");  // the glyph-width table is made once, here
  // The watch starts after the glyph-width table exists, because the table stays allocated and
  // would otherwise count as a leak.
  PoolWatch watch(*m);
  // The members are in the order blue, green, red, reserved, so 0xC0 in the first place is a blue.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL white{0xFF, 0xFF, 0xFF, 0}, blue{0xC0, 0, 0, 0};
  UINTN width = 0, row = 0;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixels = nullptr;
  ASSERT_EQ(engine::RenderStringToBitmap(u"Hi", white, blue, &width, &pixels, &row), EFI_SUCCESS);
  EXPECT_EQ(width, 16u);
  // The row length equals the width, so the rows follow each other without a gap and the loop
  // below can walk the pixels as one array.
  EXPECT_EQ(row, 16u);
  ASSERT_NE(pixels, nullptr);
  size_t fore = 0, back = 0, other = 0;
  // Two glyphs 8 pixels wide and 19 high make 16 x 19 = 304 pixels.
  for (UINTN i = 0; i < width * 19; ++i) {
    const auto& p = pixels[i];
    // Three bytes are compared, which leaves the reserved fourth byte out of the colour.
    if (std::memcmp(&p, &white, 3) == 0)
      ++fore;
    else if (std::memcmp(&p, &blue, 3) == 0)
      ++back;
    else
      ++other;
  }
  // The bounds show that glyphs were drawn, mostly background, without fixing the font's exact
  // shapes. No third colour may appear, so edges are not blended.
  EXPECT_GT(fore, 10u);
  EXPECT_GT(back, fore);
  EXPECT_EQ(other, 0u);
  // The caller owns the bitmap and must free it before the leak count is read.
  engine::FreePoolAndNull(&pixels);
  EXPECT_EQ(watch.Leaked(), 0u);

  EXPECT_EQ(engine::RenderStringToBitmap(u"", white, blue, &width, &pixels, &row), EFI_INVALID_PARAMETER);
  EXPECT_EQ(engine::RenderStringToBitmap(nullptr, white, blue, &width, &pixels, &row), EFI_INVALID_PARAMETER);
}

TEST_F(HiiStrings, TheLanguageList) {
  // An empty codes or lang means that the variable does not exist in that row. The first row's 18
  // bytes are 17 characters and the terminator.
  struct {
    const char* what;
    std::string codes, lang;
    std::vector<std::string> expected;
  } cases[] = {
      {"PlatformLangCodes", std::string("en-US;fr-FR;ja-JP", 18), "", {"en-US", "fr-FR", "ja-JP"}},
      {"empty entries and no terminator", "en-US;;fr-FR;", "", {"en-US", "fr-FR"}},
      {"PlatformLang alone", "", std::string("de-DE", 6), {"de-DE"}},
      {"neither", "", "", {"en-US"}},
  };
  for (auto& c : cases) {
    // A SetVariable call with size 0 deletes the variable, which removes what the row before left.
    // The status is not checked, since there may be nothing to delete.
    for (const char16_t* name : {u"PlatformLangCodes", u"PlatformLang"})
      m.rt()->SetVariable(const_cast<CHAR16*>(name), const_cast<EFI_GUID*>(fw::GuidPtr(kEfiGlobalVariableGuid)), 0, 0,
                          nullptr);
    if (!c.codes.empty()) SetVar(u"PlatformLangCodes", c.codes);
    if (!c.lang.empty()) SetVar(u"PlatformLang", c.lang);
    // The previous row's list is not freed first: building with other languages has to replace it.
    engine::BuildLanguageList();
    UINTN count = 0;
    const engine::LanguageInfo* list = engine::EngineLanguages(&count);
    // This must be an ASSERT, because the loop indexes both lists by count.
    ASSERT_EQ(count, c.expected.size()) << c.what;
    for (UINTN i = 0; i < count; ++i) {
      EXPECT_EQ(std::string(list[i].AsciiCode), c.expected[i]) << c.what;
      EXPECT_EQ(U8(Text(list[i].Code)), c.expected[i]) << c.what;
    }
  }

  // Names in their own language, each added to the engine's strings in
  // every language of the list.
  SetVar(u"PlatformLangCodes", "en-US;fr-FR;ja-JP");
  engine::BuildLanguageList();
  UINTN count = 0;
  const engine::LanguageInfo* list = engine::EngineLanguages(&count);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(Text(list[0].Name), u"English");
  EXPECT_EQ(Text(list[1].Name), u"Fran\u00E7ais");
  EXPECT_EQ(Text(list[2].Name), u"\u65E5\u672C\u8A9E");
  // 0xFFFF is the id for a name that could not be added, and fetching it below would prove
  // nothing.
  ASSERT_NE(list[1].NameId, 0xFFFF);
  for (const CHAR16* language : {u"en-US", u"fr-FR", u"ja-JP"})
    EXPECT_EQ(Get(engine::OwnStrings(), list[1].NameId, language), u"Fran\u00E7ais") << U8(language);

  // Built again with the same languages (the boot flow does so after the
  // POST screen), the list is the one it was, and no name is added twice;
  // other languages make a new list.
  const EFI_STRING_ID frenchName = list[1].NameId;
  engine::BuildLanguageList();
  // Comparing the pointers shows that the same list was kept, not an equal copy made.
  EXPECT_EQ(engine::EngineLanguages(&count), list);
  EXPECT_EQ(list[1].NameId, frenchName);
  SetVar(u"PlatformLangCodes", "en-US;fr-FR");
  engine::BuildLanguageList();
  // The list has to be fetched again, because the pointer held so far belongs to the list that was
  // replaced. frenchName is a copied value and stays usable.
  list = engine::EngineLanguages(&count);
  ASSERT_EQ(count, 2u);
  EXPECT_NE(list[1].NameId, frenchName);
  EXPECT_EQ(Get(engine::OwnStrings(), list[1].NameId, u"fr-FR"), u"Fran\u00E7ais");

  PoolWatch watch(*m);
  // The languages have not changed, so this build keeps the list, and whatever it allocates on the
  // way must be gone after the free.
  engine::BuildLanguageList();
  engine::FreeLanguageList();
  EXPECT_EQ(watch.Leaked(), 0u);
  EXPECT_EQ(engine::EngineLanguages(&count), nullptr);
  EXPECT_EQ(count, 0u);
}

// A text the front end adds (a boot-menu item, an expression's result):
// one new id in every language of the list.
TEST_F(HiiStrings, AStringAddedInAllLanguages) {
  const EFI_HII_HANDLE own = engine::OwnStrings();
  // The list names the languages to add to, and SetUp has freed it, so there is nothing to add the
  // text in.
  EXPECT_EQ(engine::AddStringAllLanguages(own, u"USB stick"), 0xFFFF) << "no language list yet";
  SetVar(u"PlatformLangCodes", "en-US;de-DE;zh-Hans");
  engine::BuildLanguageList();
  const UINT16 id = engine::AddStringAllLanguages(own, u"USB stick");
  ASSERT_NE(id, 0xFFFF);
  EXPECT_GT(id, fw::str::kStrSecureBootImageRefused) << "a new id";
  for (const CHAR16* language : {u"en-US", u"de-DE", u"zh-Hans"})
    EXPECT_EQ(Get(own, id, language), u"USB stick") << U8(language);
  EXPECT_NE(engine::AddStringAllLanguages(own, u"DVD"), id) << "each text its own id";
  EXPECT_EQ(engine::AddStringAllLanguages(own, nullptr), 0xFFFF);
  // A language the package lacks cannot take the first id.
  SetVar(u"PlatformLangCodes", "xx-YY;en-US");
  // The order matters: xx-YY leads the list, so the text fails as a whole although en-US, which
  // the package has, comes next.
  engine::BuildLanguageList();
  EXPECT_EQ(engine::AddStringAllLanguages(own, u"text"), 0xFFFF);
}

TEST(BestLanguage, Choice) {
  // The chosen code comes back in pool memory, so a machine has to exist for as long as the calls
  // below.
  fwtest::TestMachine m;
  // A whole match ends the search, while a match of the language part alone is held and may be
  // replaced by a later entry. That is why zh-TW gives zh-Hant: both entries share "zh" and the
  // second is the later one, with no knowledge of scripts involved.
  struct {
    const char* supported;
    std::vector<const char*> candidates;
    const char* chosen;  // null: none
  } cases[] = {
      {"en-US;fr-FR", {"fr"}, "fr-FR"},              // a whole candidate at an entry's start
      {"en-US;fr-FR", {"de-DE", "en-US"}, "en-US"},  // no match: the next candidate
      {"en-US;fr-FR", {"fr-CA"}, "fr-FR"},           // the same language, another region
      {"en;fr", {"fr-FR"}, "fr"},                    // the entry ends where the candidate has '-'
      {"en-GB;en-AU", {"en-US"}, "en-AU"},           // a later such entry replaces an earlier one
      {"en-GB;en-US", {"en-US"}, "en-US"},           // a whole match is chosen at once
      {"en-US;fr-FR", {"EN-us"}, "en-US"},
      {"en-US;fr-FR", {nullptr, "fr-FR"}, "fr-FR"},  // null candidates are skipped
      {"en-US;fr-FR", {"ja-JP"}, nullptr},
      {"en-US;fr-FR", {"xx"}, nullptr},
      {"", {"en-US"}, nullptr},
      {"zh-Hans;zh-Hant", {"zh-Hant"}, "zh-Hant"},
      {"zh-Hans;zh-Hant", {"zh-TW"}, "zh-Hant"},
  };
  for (auto& c : cases) {
    CHAR8* chosen = engine::SelectBestLanguage(c.supported, c.candidates.data(), c.candidates.size());
    if (c.chosen)
      EXPECT_STREQ(chosen, c.chosen) << c.supported << " / " << c.candidates.back();
    else
      EXPECT_EQ(chosen, nullptr) << c.supported << " / " << c.candidates.back();
    engine::FreePoolAndNull(&chosen);
  }
  // A list without a terminator is read within its size.
  const char unterminated[] = {'e', 'n', '-', 'U', 'S', ';', 'f', 'r'};
  // The size is 8: five characters, the ';' and "fr". The temporary vector lives until the end of
  // the full expression, so its data is valid during the call.
  CHAR8* chosen =
      engine::SelectBestLanguage(unterminated, std::vector<const char*>{"fr"}.data(), 1, sizeof unterminated);
  EXPECT_STREQ(chosen, "fr");
  engine::FreePoolAndNull(&chosen);
  EXPECT_EQ(engine::SelectBestLanguage(nullptr, {"en"}), nullptr);
}

TEST(ColourSequence, Parsing) {
  // The length leaves out the escape character, so "\x1b[m" gives 2. The first two numbers are
  // those ended by the first and second ';', and last is the one before 'm': in 1;2;3;4 the 3 is
  // dropped. A missing number is -1, and numbers wrap at 256, so 12345678 becomes 78.
  struct {
    const char16_t* text;
    UINTN length;
    INT32 first, second, last;
  } cases[] = {
      {u"\x1b[1;37;44m", 9, 1, 37, 44},
      {u"\x1b[m", 2, -1, -1, -1},
      {u"\x1b[44m", 4, -1, -1, 44},
      {u"\x1b[;;41mx", 6, -1, -1, 41},
      {u"\x1b[0;31;40m", 9, 0, 31, 40},
      {u"\x1b[1;2;3;4m", 9, 1, 2, 4},                   // a third ';' starts another number
      {u"\x1b[12345678m", 10, -1, -1, 12345678 % 256},  // eight characters: the longest
      {u"\x1b[123456789m", 0, -1, -1, -1},              // no 'm' within eight characters
      {u"\x1b[1;37;44", 0, -1, -1, -1},                 // no 'm'
      {u"\x1b[1x37m", 0, -1, -1, -1},                   // another character
      {u"\x1b"
       u"1;37m",
       0, -1, -1, -1},  // no '['
      {u"[1;37m", 0, -1, -1, -1},
      {u"", 0, -1, -1, -1},
  };
  for (auto& c : cases) {
    // No row expects 7, so an output that the parser leaves unwritten shows up, also where -1 is
    // expected.
    INT32 first = 7, second = 7, last = 7;
    UINTN length = engine::ParseColourSequence(c.text, &first, &second, &last);
    EXPECT_EQ(length, c.length) << U8(c.text);
    // After a failed parse the outputs are not compared, and the -1 values in those rows are
    // fillers.
    if (!c.length) continue;
    EXPECT_EQ(first, c.first) << U8(c.text);
    EXPECT_EQ(second, c.second) << U8(c.text);
    EXPECT_EQ(last, c.last) << U8(c.text);
  }
  EXPECT_EQ(engine::ParseColourSequence(nullptr, nullptr, nullptr, nullptr), 0u);
  // Each output may be null, and the length is still returned: '[', '1', ';', '2' and 'm' make 5.
  EXPECT_EQ(engine::ParseColourSequence(u"\x1b[1;2m", nullptr, nullptr, nullptr), 5u);
}

}  // namespace
