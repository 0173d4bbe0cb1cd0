// The HII String protocol over the string package format: every block
// type, language matching and fallback, new and changed strings, and the
// driver's own nine-language package.
#include <cstring>

#include "hii_fixture.h"
#include "platform/emu/hii/sample_driver.h"
#include "resources/strings/string_ids.h"

namespace fwtest {
namespace {

using emu::hii::MakePackage;
using emu::hii::MakePackageList;

// Builds string packages, block by block or from plain texts, registers them through the fixture's
// Add and reads them back by id and language. The tests pin down how the order of blocks assigns
// ids, how a wanted language is matched, which status tells a missing string from a missing
// translation, and what NewString and SetString do to a list's other languages. The last tests
// read the drivers' own packages, where Fetch supplies the English fallback that GetString leaves
// to its caller.
void Put16(std::vector<uint8_t>& b, uint16_t v) {
  // Low byte first, as the package format is little-endian: 0x0102 goes in as 02 01.
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
// The terminating zero is written too, so an empty text takes two bytes.
void PutText(std::vector<uint8_t>& b, const std::u16string& s) {
  for (char16_t c : s) Put16(b, c);
  Put16(b, 0);
}

// A string package written block by block, as other firmware tools emit them.
std::vector<uint8_t> HandWritten(const char* lang, const std::vector<uint8_t>& blocks) {
  std::vector<uint8_t> body;
  // Before the language come the 4-byte package header that MakePackage adds, two 4-byte offsets,
  // 32 bytes of character windows and a 2-byte name id: 46 in all. "en-US" and its zero make it
  // 52.
  uint32_t hdr = uint32_t(46 + std::strlen(lang) + 1);
  // The same number goes in twice, as the header's size and as the offset of the string blocks,
  // because the blocks follow the language directly.
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 4; ++k) body.push_back(uint8_t(hdr >> (8 * k)));
  body.resize(body.size() + 32);
  Put16(body, 0);
  body.insert(body.end(), lang, lang + std::strlen(lang) + 1);
  body.insert(body.end(), blocks.begin(), blocks.end());
  return MakePackage(EFI_HII_PACKAGE_STRINGS, body);
}

TEST_F(HiiTest, EveryStringBlockTypeDecodes) {
  std::vector<uint8_t> b;
  // Font 3: "Mono", 19 pixels, bold.
  b.insert(b.end(), {EFI_HII_SIBT_EXT2, EFI_HII_SIBT_FONT});
  // The block's length is known only after the font name is written, so two bytes are held here
  // and patched below.
  size_t lenAt = b.size();
  Put16(b, 0);
  // The font id that the blocks with a font name further down; the style is a 32-bit value, low
  // byte first.
  b.push_back(3);
  Put16(b, 19);
  b.insert(b.end(), {1, 0, 0, 0});
  PutText(b, u"Mono");
  // The size of the whole vector is the block's length only because this block comes first: 11
  // bytes of fields and 10 for "Mono" make 21. A block put in front of it would make the length
  // wrong.
  uint16_t fontLen = uint16_t(b.size());
  std::memcpy(b.data() + lenAt, &fontLen, 2);
  b.insert(b.end(), {EFI_HII_SIBT_STRING_SCSU, 'H', 'i', 0});            // 1
  b.insert(b.end(), {EFI_HII_SIBT_STRING_SCSU_FONT, 3, 'F', 0});         // 2
  // A 16-bit count comes before the texts, and each text takes the next id.
  b.insert(b.end(), {EFI_HII_SIBT_STRINGS_SCSU, 2, 0, 'a', 0, 'b', 0});  // 3, 4
  // SCSU windows: 0x12 = SC2 (Cyrillic window 0x0400), 0x90 -> U+0410;
  // SQU quotes U+4E2D; SCU, then a UTF-16BE pair U+00E9, then UC0 and 'x'.
  b.insert(b.end(), {EFI_HII_SIBT_STRING_SCSU, 0x12, 0x90, 0x0E, 0x4E, 0x2D, 0x0F, 0x00, 0xE9, 0xE0, 'x', 0});  // 5
  b.push_back(EFI_HII_SIBT_STRING_UCS2);                                                                        // 6
  PutText(b, u"Wide \u00FC");
  b.insert(b.end(), {EFI_HII_SIBT_STRING_UCS2_FONT, 3});  // 7
  PutText(b, u"Bold");
  b.insert(b.end(), {EFI_HII_SIBT_STRINGS_UCS2, 2, 0});  // 8, 9
  PutText(b, u"eight");
  PutText(b, u"nine");
  // A duplicate takes an id of its own but holds only the id it repeats, so 10 reads the text of
  // 6.
  b.insert(b.end(), {EFI_HII_SIBT_DUPLICATE, 6, 0});             // 10
  b.insert(b.end(), {EFI_HII_SIBT_SKIP1, 2});                    // 11, 12 absent
  // The length 5 covers the block from its type byte to 0xBB. A decoder that does not know the
  // type steps over it by that length, and no id is used up.
  b.insert(b.end(), {EFI_HII_SIBT_EXT1, 0x77, 5, 0xAA, 0xBB});   // unknown ext: skipped
  // The skip blocks move the id on without a text, by an 8-bit count in SKIP1 and a 16-bit one
  // here: 11 + 2 + 3 makes the next string 16.
  b.insert(b.end(), {EFI_HII_SIBT_SKIP2, 3, 0});                 // 13-15 absent
  b.insert(b.end(), {EFI_HII_SIBT_STRINGS_UCS2_FONT, 3, 1, 0});  // 16
  PutText(b, u"sixteen");
  b.push_back(EFI_HII_SIBT_END);
  EFI_HII_HANDLE h = Add(MakePackageList(TestGuid(1), {HandWritten("en-US", b)}));
  ASSERT_NE(h, nullptr);

  struct Want {
    EFI_STRING_ID id;
    std::u16string text;
    bool font;
  };
  for (const Want& w : std::vector<Want>{{1, u"Hi", false},
                                         {2, u"F", true},
                                         {3, u"a", false},
                                         {4, u"b", false},
                                         {5, u"\u0410\u4E2D\u00E9x", false},
                                         {6, u"Wide \u00FC", false},
                                         {7, u"Bold", true},
                                         {8, u"eight", false},
                                         {9, u"nine", false},
                                         {10, u"Wide \u00FC", false},
                                         {16, u"sixteen", true}}) {
    CHAR16 buf[64];
    UINTN size = sizeof buf;
    // Not null on purpose: the null expected for a string without a font then proves that
    // GetString wrote it.
    EFI_FONT_INFO* info = reinterpret_cast<EFI_FONT_INFO*>(1);
    ASSERT_EQ(str->GetString(str, "en-US", h, w.id, buf, &size, &info), EFI_SUCCESS) << w.id;
    EXPECT_EQ(std::u16string(buf), w.text) << w.id;
    // The size comes back in bytes and counts the terminator: "Hi" gives 6.
    EXPECT_EQ(size, (w.text.size() + 1) * 2);
    if (w.font) {
      ASSERT_NE(info, nullptr) << w.id;
      EXPECT_EQ(info->FontSize, 19);
      EXPECT_EQ(info->FontStyle, EFI_HII_FONT_STYLE_BOLD);
      EXPECT_EQ(std::u16string(info->FontName), u"Mono");
      // The font information is a pool allocation that belongs to the caller.
      m.bs()->FreePool(info);
    } else {
      EXPECT_EQ(info, nullptr) << w.id;
    }
  }
  // The ids up to 15 fall in the skipped runs and 17 lies past the last string. No language has
  // them, hence EFI_NOT_FOUND and not EFI_INVALID_LANGUAGE.
  for (EFI_STRING_ID absent : {11, 12, 13, 15, 17}) {
    EFI_STATUS s;
    Get(h, absent, "en-US", &s);
    EXPECT_EQ(s, EFI_NOT_FOUND) << absent;
  }
}

TEST_F(HiiTest, GetStringReportsSizeAndLanguageStatuses) {
  EFI_HII_HANDLE h = Add(MakePackageList(
      TestGuid(1), {Strings("en-US", {u"Hello", u"English only"}), Strings("fr-FR", {u"Bonjour", u""})}));
  UINTN size = 0;
  EXPECT_EQ(str->GetString(str, "en-US", h, 1, nullptr, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  // Five characters and the terminator, two bytes each.
  EXPECT_EQ(size, 12u);
  CHAR16 small[3];
  // Set again because the call before left 12 in it, which would claim twice the room that small
  // has.
  size = sizeof small;
  EXPECT_EQ(str->GetString(str, "en-US", h, 1, small, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 12u);

  struct Case {
    const char* lang;
    EFI_STRING_ID id;
    EFI_STATUS status;
    std::u16string text;
  };
  for (const Case& c : std::vector<Case>{
           {"en-US", 1, EFI_SUCCESS, u"Hello"},
           {"EN-us", 1, EFI_SUCCESS, u"Hello"},  // tags compare without case
           {"fr-FR", 1, EFI_SUCCESS, u"Bonjour"},
           {"fr-FR-x-board", 1, EFI_SUCCESS, u"Bonjour"},  // lookup cuts subtags from the right
           {"fr-FR", 2, EFI_INVALID_LANGUAGE, u""},        // the string exists, in English only
           {"de-DE", 1, EFI_INVALID_LANGUAGE, u""},        // no German package
           {"en-US", 3, EFI_NOT_FOUND, u""},               // no such string at all
           {"fr", 1, EFI_INVALID_LANGUAGE, u""},           // a shorter tag does not match a longer
       }) {
    EFI_STATUS s;
    EXPECT_EQ(Get(h, c.id, c.lang, &s), c.text) << c.lang << " " << c.id;
    EXPECT_EQ(s, c.status) << c.lang << " " << c.id;
  }
  CHAR16 buf[8];
  size = sizeof buf;
  // A null language, the id 0 and a null size are bad arguments, while a handle the database does
  // not know is reported as not found.
  EXPECT_EQ(str->GetString(str, nullptr, h, 1, buf, &size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(str->GetString(str, "en-US", h, 0, buf, &size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(str->GetString(str, "en-US", h, 1, buf, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(str->GetString(str, "en-US", reinterpret_cast<EFI_HII_HANDLE>(8), 1, buf, &size, nullptr), EFI_NOT_FOUND);
}

TEST_F(HiiTest, LanguagesNewAndChangedStrings) {
  // The first tag is the package's own language and the two after it are secondary ones, which
  // GetLanguages leaves out and GetSecondaryLanguages returns.
  auto en = HandWritten("en-US;en-GB;x-board", [] {
    std::vector<uint8_t> b{EFI_HII_SIBT_STRING_UCS2};
    PutText(b, u"One");
    b.push_back(EFI_HII_SIBT_END);
    return b;
  }());
  EFI_HII_HANDLE h = Add(MakePackageList(TestGuid(1), {en, Strings("de-DE", {u"Eins"})}));
  char langs[64];
  UINTN size = 4;
  EXPECT_EQ(str->GetLanguages(str, h, langs, &size), EFI_BUFFER_TOO_SMALL);
  // sizeof counts the literal's terminator, as the reported size does: 11 + 1 = 12.
  EXPECT_EQ(size, sizeof "en-US;de-DE");
  size = sizeof langs;
  ASSERT_EQ(str->GetLanguages(str, h, langs, &size), EFI_SUCCESS);
  EXPECT_STREQ(langs, "en-US;de-DE");
  size = sizeof langs;
  ASSERT_EQ(str->GetSecondaryLanguages(str, h, "en-US", langs, &size), EFI_SUCCESS);
  EXPECT_STREQ(langs, "en-GB;x-board");
  size = sizeof langs;
  EXPECT_EQ(str->GetSecondaryLanguages(str, h, "fr-FR", langs, &size), EFI_INVALID_LANGUAGE);

  // A new string gets the next id in every language; the others hold it
  // reserved until they get a text of their own.
  EFI_STRING_ID id = 0;
  ASSERT_EQ(str->NewString(str, h, &id, "en-US", nullptr, const_cast<CHAR16*>(u"Two"), nullptr), EFI_SUCCESS);
  EXPECT_EQ(id, 2);
  EFI_STATUS s;
  EXPECT_EQ(Get(h, 2, "en-US", &s), u"Two");
  Get(h, 2, "de-DE", &s);
  // This status shows that the id exists in the list; an id that no language has would give
  // EFI_NOT_FOUND.
  EXPECT_EQ(s, EFI_INVALID_LANGUAGE);
  EXPECT_EQ(str->SetString(str, h, 2, "de-DE", const_cast<CHAR16*>(u"Zwei"), nullptr), EFI_SUCCESS);
  EXPECT_EQ(Get(h, 2, "de-DE", &s), u"Zwei");
  EXPECT_EQ(str->SetString(str, h, 1, "en-US", const_cast<CHAR16*>(u"Uno"), nullptr), EFI_SUCCESS);
  EXPECT_EQ(Get(h, 1, "en-US", &s), u"Uno");
  EXPECT_EQ(Get(h, 1, "de-DE", &s), u"Eins");
  // SetString only changes what is there. The list has no id 3 yet and no French package, so both
  // calls are refused where NewString would add.
  EXPECT_EQ(str->SetString(str, h, 3, "en-US", const_cast<CHAR16*>(u"x"), nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(str->SetString(str, h, 1, "fr-FR", const_cast<CHAR16*>(u"x"), nullptr), EFI_NOT_FOUND);

  // NewString in a language the list lacks adds a package, with its name.
  ASSERT_EQ(str->NewString(str, h, &id, "ja-JP", u"日本語", const_cast<CHAR16*>(u"三"), nullptr), EFI_SUCCESS);
  EXPECT_EQ(id, 4);  // 3 went to the language's name
  EXPECT_EQ(Get(h, 3, "ja-JP", &s), u"日本語");
  EXPECT_EQ(Get(h, 4, "ja-JP", &s), u"三");
  size = sizeof langs;
  ASSERT_EQ(str->GetLanguages(str, h, langs, &size), EFI_SUCCESS);
  EXPECT_STREQ(langs, "en-US;de-DE;ja-JP");
  // The changed packages are still well formed when exported, and a list
  // added from the export reads what the changed one reads (the database
  // keeps each changed package's strings beside its bytes).
  std::vector<uint8_t> exported = Export(h);
  EXPECT_EQ(emu::hii::CheckPackageList(exported.data(), exported.size()), "");
  // Keeps the status beside each text, so that a reserved id and a missing one do not compare
  // equal just because both read as empty.
  auto readAll = [&](EFI_HII_HANDLE list) {
    std::vector<std::pair<std::u16string, EFI_STATUS>> texts;
    for (const char* lang : {"en-US", "de-DE", "ja-JP"})
      for (EFI_STRING_ID i = 1; i <= 4; ++i) {
        EFI_STATUS status;
        std::u16string text = Get(list, i, lang, &status);
        texts.emplace_back(text, status);
      }
    return texts;
  };
  // Read before the removal, after which h names no list. The export carries the same GUID, so the
  // original goes before it is added.
  auto read = readAll(h);
  ASSERT_EQ(db->RemovePackageList(db, h), EFI_SUCCESS);
  EXPECT_EQ(readAll(Add(exported)), read);
}

// Fetches as the engine does: the language asked for, else English.
std::u16string Fetch(HiiTest& t, EFI_HII_HANDLE h, EFI_STRING_ID id, const char* lang) {
  EFI_STATUS s;
  std::u16string text = t.Get(h, id, lang, &s);
  // Only a missing translation leads to English. With EFI_NOT_FOUND no language has the string, so
  // a second try would gain nothing and the empty text is returned.
  if (s == EFI_INVALID_LANGUAGE) text = t.Get(h, id, "en-US", &s);
  return text;
}

TEST_F(HiiTest, TheDriversOwnStringsCoverNineLanguagesWithEnglishFallback) {
  auto list = emu::hii::DriverPackageList();
  ASSERT_EQ(emu::hii::CheckPackageList(list.data(), list.size()), "");
  EFI_GUID guid;
  // A package list starts with its GUID; copying it avoids a cast of the byte buffer.
  std::memcpy(&guid, list.data(), 16);
  EXPECT_EQ(guid, fw::str::kPackageListGuid);
  EFI_HII_HANDLE h = Add(list);
  char langs[128];
  UINTN size = sizeof langs;
  ASSERT_EQ(str->GetLanguages(str, h, langs, &size), EFI_SUCCESS);
  EXPECT_STREQ(langs, "en-US;fr-FR;de-DE;es-ES;ru-RU;zh-Hans;zh-Hant;ja-JP;ko-KR");
  EXPECT_EQ(Get(h, fw::str::kStrNoOptionToBoot, "en-US"), u"No option to boot to.\r\n\r\n\r");
  struct Name {
    const char* lang;
    std::u16string name;
  };
  for (const Name& n : std::vector<Name>{{"en-US", u"English"},
                                         {"fr-FR", u"Français"},
                                         {"de-DE", u"Deutsch"},
                                         {"es-ES", u"Español"},
                                         {"ru-RU", u"Русский"},
                                         {"zh-Hans", u"简体中文"},
                                         {"zh-Hant", u"繁體中文"},
                                         {"ja-JP", u"日本語"},
                                         {"ko-KR", u"한국어"}}) {
    // Read with Get and not Fetch, since a fallback to English would hide the status of a package
    // without its own name.
    EXPECT_EQ(Get(h, fw::str::kStrLanguageName, n.lang), n.name) << n.lang;
    // Every string has a text in every language, or English stands in.
    for (EFI_STRING_ID id : {fw::str::kStrOk, fw::str::kStrNoOptionToBoot, fw::str::kStrSaturday})
      EXPECT_FALSE(Fetch(*this, h, id, n.lang).empty()) << n.lang << " " << id;
  }
  // Nothing matches pt-BR, so the first read in Fetch gives EFI_INVALID_LANGUAGE and the second
  // one brings the English text.
  EXPECT_EQ(Fetch(*this, h, fw::str::kStrOk, "pt-BR"), u"Ok");  // a language the driver lacks
}

TEST_F(HiiTest, TheSampleDriversStringsFallBackToEnglish) {
  EFI_HII_HANDLE h = Add(emu::hii::SamplePackageList());
  using namespace emu::hii::sample;
  for (const char* lang : {"en-US", "fr-FR", "de-DE", "es-ES", "ru-RU", "zh-Hans", "zh-Hant", "ja-JP", "ko-KR"}) {
    // The title needs a text in each of the nine languages, so it is read without the fallback;
    // the brightness label may come from English.
    EXPECT_FALSE(Get(h, kStrTitle, lang).empty()) << lang;
    EXPECT_EQ(Fetch(*this, h, kStrBrightness, lang), u"Brightness") << lang;
  }
  // The fallback works string by string: the list has Japanese texts, yet this label reads in
  // English there and in German for de-DE.
  EXPECT_EQ(Fetch(*this, h, kStrLevel, "de-DE"), u"Stufe");
  EXPECT_EQ(Fetch(*this, h, kStrLevel, "ja-JP"), u"Level");
  EXPECT_EQ(Get(h, kStrMode, "zh-Hant"), u"模式");
}

}  // namespace
}  // namespace fwtest
