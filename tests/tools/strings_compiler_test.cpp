// The string-package compiler and the resource wrapper, run as the build
// runs them, on small source folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "platform/emu/hii/hii.h"
#include "support/test_machine.h"

namespace {

// The order matters: the package test expects the compiled packages in this sequence, with English
// first.
const char* kLanguages[] = {"en-US", "fr-FR", "de-DE", "es-ES", "ru-RU", "zh-Hans", "zh-Hant", "ja-JP", "ko-KR"};

std::string Source() { return fwtest::SourceDir(); }

// Replaces any earlier content. Binary mode keeps line ends as given, and the temporary stream
// closes at the end of the statement, so the file is complete before the compiler is started.
void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Gives a test a private folder with a small source set that compiles, which the test then extends
// or spoils.
class StringsCompiler : public ::testing::Test {
 protected:
  // Also called directly by a test that needs the good sources back, so it has to overwrite
  // whatever an earlier case left in these files.
  void SetUp() override {
    // Ids 2 to 4 are left out on purpose, so the tests can see how a gap in the numbering is
    // compiled.
    Write(dir.File("ids.txt"),
          "package-list-guid = 01234567-89AB-CDEF-0123-456789ABCDEF\n"
          "1 LANGUAGE_NAME\n5 HELLO\n6 TWO_LINES\n");
    // All nine languages first get a file with just their name; the richer English and French
    // files below then replace two of them.
    for (const char* lang : kLanguages) Write(dir.File(std::string(lang) + ".txt"), "LANGUAGE_NAME = \"L\"\n");
    // The doubled backslashes reach the file as single ones, so it is the string compiler that
    // decodes the quote, arrow and line-end escapes. TWO_LINES is split over two quoted pieces to
    // cover joining.
    Write(dir.File("en-US.txt"),
          "# English\nLANGUAGE_NAME = \"English\"\nHELLO = \"Hello \\\"you\\\" \\u2191\"\n"
          "TWO_LINES = \"one\\r\\n\"\n            \"two\"\n");
    // TWO_LINES is missing here, which makes French the example of an incomplete translation.
    Write(dir.File("fr-FR.txt"), "LANGUAGE_NAME = \"Français\"\nHELLO = \"Bonjour\"\n");
  }
  // Standard error is merged into the output, so the tests can look for warnings and error
  // messages in one string.
  fwtest::ProcessResult Compile(const std::string& extra) {
    return fwtest::RunProcess("python3 " + Source() + "/tools/strings/strc.py --source " + dir.path() + " " + extra +
                              " 2>&1");
  }
  std::vector<uint8_t> Read(const std::string& name) {
    std::string s = fwtest::ReadFile(dir.File(name));
    return std::vector<uint8_t>(s.begin(), s.end());
  }
  fwtest::TempDir dir;
};

TEST_F(StringsCompiler, CompilesNineLanguagesIntoOnePackageList) {
  auto r = Compile("--package-list " + dir.File("out.hpk") + " --header " + dir.File("ids.h"));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::vector<uint8_t> list = Read("out.hpk");
  // This has to hold before the walk below, which trusts the length fields: a package length of
  // zero would keep it in place forever.
  ASSERT_EQ(emu::hii::CheckPackageList(list.data(), list.size()), "");
  EFI_GUID guid;
  std::memcpy(&guid, list.data(), 16);
  EXPECT_EQ(guid, (EFI_GUID{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}}));
  // The packages in order, English first; ids shared, missing ones skipped.
  std::vector<emu::hii::StringPackageModel> packages;
  // The list header is the 16-byte GUID and a 4-byte total length, so the first package starts at
  // 20.
  size_t at = 20;
  while (at < list.size()) {
    uint32_t word;
    std::memcpy(&word, list.data() + at, 4);
    if ((word >> 24) == EFI_HII_PACKAGE_STRINGS) {
      emu::hii::StringPackageModel m;
      ASSERT_TRUE(emu::hii::DecodeStringPackage(list.data() + at, word & 0xFFFFFF, &m, nullptr));
      packages.push_back(m);
    }
    // The length includes the package's own header, so adding it lands on the next package.
    // Packages that hold no strings are stepped over the same way.
    at += word & 0xFFFFFF;
  }
  ASSERT_EQ(packages.size(), 9u);
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(packages[i].language, kLanguages[i]);
    EXPECT_EQ(packages[i].languageName, 1);
  }
  const auto& en = packages[0];
  // Slot i holds id i + 1, so HELLO with id 5 is strings[4], and the highest id, 6, gives six
  // slots.
  ASSERT_EQ(en.strings.size(), 6u);
  EXPECT_FALSE(en.strings[1].present);  // ids 2-4 are not given
  EXPECT_EQ(en.strings[4].text, u"Hello \"you\" \u2191");
  EXPECT_EQ(en.strings[5].text, u"one\r\ntwo");
  EXPECT_EQ(packages[1].strings[4].text, u"Bonjour");
  EXPECT_EQ(packages[1].strings.size(), 6u);  // every language knows every id
  // The slot exists but is marked absent, so later ids would keep their positions.
  EXPECT_FALSE(packages[1].strings[5].present);
  std::string header = fwtest::ReadFile(dir.File("ids.h"));
  EXPECT_NE(header.find("inline constexpr EFI_STRING_ID kStrHello = 5;"), std::string::npos) << header;
  EXPECT_NE(header.find("kStrTwoLines = 6;"), std::string::npos);

  // The header is current; after an id is added it is not, and the check fails.
  EXPECT_EQ(Compile("--header " + dir.File("ids.h") + " --check").exitCode, 0);
  std::ofstream(dir.File("ids.txt"), std::ios::app) << "7 THIRD\n";
  // The new id also needs English text, or the compiler would fail for that reason instead of the
  // outdated header.
  std::ofstream(dir.File("en-US.txt"), std::ios::app) << "THIRD = \"3\"\n";
  auto stale = Compile("--header " + dir.File("ids.h") + " --check");
  EXPECT_NE(stale.exitCode, 0);
  EXPECT_NE(stale.output.find("out of date"), std::string::npos) << stale.output;

  // The resource wrapper: the empty entry, then type "HII", name 1, the list.
  ASSERT_EQ(fwtest::RunProcess("python3 " + Source() + "/tools/strings/make_res.py " + dir.File("out.hpk") + " " +
                               dir.File("out.res"))
                .exitCode,
            0);
  std::vector<uint8_t> res = Read("out.res");
  // Subtracting 1 turns "greater than" into "at least": the 32-byte empty entry, the 36-byte
  // header of the second entry and the list must all fit before the offsets below are read.
  ASSERT_GT(res.size(), 32 + 36 + list.size() - 1);
  EXPECT_EQ(std::vector<uint8_t>(res.begin(), res.begin() + 16),
            (std::vector<uint8_t>{0, 0, 0, 0, 32, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0}));
  uint32_t dataSize, headerSize;
  std::memcpy(&dataSize, res.data() + 32, 4);
  std::memcpy(&headerSize, res.data() + 36, 4);
  EXPECT_EQ(dataSize, list.size());
  // The type is a UTF-16 string with its terminator, while 0xFFFF announces that the name is a
  // number, here 1.
  EXPECT_EQ(std::vector<uint8_t>(res.begin() + 40, res.begin() + 52),
            (std::vector<uint8_t>{'H', 0, 'I', 0, 'I', 0, 0, 0, 0xFF, 0xFF, 1, 0}));
  EXPECT_EQ(std::vector<uint8_t>(res.begin() + 32 + headerSize, res.begin() + 32 + headerSize + list.size()), list);
}

// An exit code alone could come from an unrelated failure, so each case also names the message it
// expects.
TEST_F(StringsCompiler, RefusesSourcesThatWouldBreakIds) {
  struct Case {
    const char* what;
    std::string file, text, message;
  };
  std::vector<Case> cases = {
      {"id without English text", "en-US.txt", "LANGUAGE_NAME = \"English\"\nHELLO = \"Hello\"\n",
       "no English text for TWO_LINES"},
      {"name without id", "fr-FR.txt", "LANGUAGE_NAME = \"F\"\nGOODBYE = \"Au revoir\"\n", "GOODBYE has no id"},
      {"id given twice", "ids.txt",
       "package-list-guid = 01234567-89AB-CDEF-0123-456789ABCDEF\n1 LANGUAGE_NAME\n1 HELLO\n", "id 1 given twice"},
      {"name given twice", "de-DE.txt", "LANGUAGE_NAME = \"D\"\nLANGUAGE_NAME = \"E\"\n", "given twice"},
      {"bad escape", "es-ES.txt", "LANGUAGE_NAME = \"\\q\"\n", "unknown escape"},
      {"not a string line", "ru-RU.txt", "LANGUAGE_NAME: Russian\n", "expected NAME"},
      {"conversion added", "ja-JP.txt", "LANGUAGE_NAME = \"J\"\nHELLO = \"%s\"\n",
       "HELLO has the conversions %s, English (none)"},
  };
  for (auto& c : cases) {
    // Restores the good sources, so a case fails for its own change alone. Without this, the
    // duplicate id written to ids.txt would still be there for the cases after it.
    SetUp();
    Write(dir.File(c.file), c.text);
    auto r = Compile("--package-list " + dir.File("x.hpk"));
    EXPECT_NE(r.exitCode, 0) << c.what;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << ": " << r.output;
  }
}

// The engine formats every language's text with the English arguments: a
// translation that changes a conversion is refused; one that leaves a
// string out is compiled (English is shown) with a warning.
TEST_F(StringsCompiler, TranslationsKeepTheEnglishConversions) {
  std::ofstream(dir.File("ids.txt"), std::ios::app) << "7 FORMAT\n";
  // The conversions to keep are %d, %ld, %04x and %s in that order; %% is literal text and does
  // not count.
  std::ofstream(dir.File("en-US.txt"), std::ios::app) << "FORMAT = \"SCSI %d LUN %ld (%04x): %s, 100%%\"\n";
  struct Case {
    const char* text;
    bool accepted;
  } cases[] = {
      {"%d LUN %ld (%04x) : %s, 100 %", true},   // the same conversions; literal text and % free
      {"LUN %ld SCSI %d (%04x): %s", false},     // order changed
      {"SCSI %d LUN %d (%04x): %s", false},      // the size of an argument changed
      {"SCSI %d LUN %ld (%4x): %s", false},      // padding changed
      {"SCSI %d LUN %ld: %s", false},            // one left out
      {"SCSI %d LUN %ld (%04x): %s %s", false},  // one added
  };
  for (const auto& c : cases) {
    // The German file is rewritten whole each time, so these cases need no reset between them.
    Write(dir.File("de-DE.txt"), std::string("LANGUAGE_NAME = \"Deutsch\"\nFORMAT = \"") + c.text + "\"\n");
    auto r = Compile("--package-list " + dir.File("x.hpk"));
    // Comparing the two truth values covers both directions: a good translation refused and a bad
    // one accepted.
    EXPECT_EQ(r.exitCode == 0, c.accepted) << c.text << ": " << r.output;
    if (c.accepted) {
      // Every case leaves HELLO and TWO_LINES out: the warning names them.
      EXPECT_NE(r.output.find("warning: " + dir.File("de-DE.txt") + ": no text for HELLO, TWO_LINES"),
                std::string::npos)
          << r.output;
    } else {
      EXPECT_NE(r.output.find("de-DE.txt: FORMAT has the conversions"), std::string::npos) << r.output;
    }
  }
}

// Runs the compiler on the real string sources instead of the small ones above.
TEST(DriverStrings, EveryLanguageTranslatesEveryStringWithItsConversions) {
  fwtest::TempDir dir;
  auto r = fwtest::RunProcess("python3 " + Source() + "/tools/strings/strc.py --source " + Source() +
                              "/resources/strings --package-list " + dir.File("x.hpk") + " 2>&1");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // A string left untranslated gives just a warning and exit code 0, so the output must be empty
  // too for the translations to be complete.
  EXPECT_EQ(r.output, "");
}

// Fails when the ids were edited and the header was not generated again, which would leave code
// using constants that no longer match the compiled strings.
TEST(DriverStrings, TheCheckedInIdHeaderMatchesTheSources) {
  auto r =
      fwtest::RunProcess("python3 " + Source() + "/tools/strings/strc.py --source " + Source() +
                         "/resources/strings --header " + Source() + "/resources/strings/string_ids.h --check 2>&1");
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

}  // namespace
