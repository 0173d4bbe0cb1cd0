// PrintToHiiString on the demo board's engine strings: the formatted text
// lands in every language of the program's package (a value label then
// reads it whatever the language), %r and %g format, a text longer than
// the buffer is cut, and a failing SetString is reported, not hidden.
#include <gtest/gtest.h>

#include <string>

#include "base/pool.h"
#include "engine/core/strings.h"
#include "gui/setup/panel/hii_print.h"
#include "panel_session.h"

namespace {

std::string StringIn(UINT16 id, const char16_t* language) {
  CHAR16* text = engine::GetEngineHiiString(engine::OwnStrings(), id, language);
  std::string out = paneltest::Utf8(text);
  fw::PoolFree(text);
  return out;
}

TEST(HiiPrint, TheTextGoesIntoEveryLanguageOfThePackage) {
  boottest::Board board(paneltest::Settings());
  board.SetUp();
  board->Run([&] {
    const EFI_GUID guid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(gui::PrintToHiiString(engine::OwnStrings(), 209, u"%d MHz (%r) %g", 3400, EFI_NOT_READY, &guid),
              EFI_SUCCESS);
    for (const char16_t* language : {u"en-US", u"de-DE", u"ru-RU", u"zh-Hans", u"ja-JP", u"ko-KR"})
      EXPECT_EQ(StringIn(209, language), "3400 MHz (EFI_NOT_READY) 12345678-9abc-def0-0102-030405060708")
          << paneltest::Utf8(language);

    std::u16string longText(3000, u'x');
    EXPECT_EQ(gui::PrintToHiiString(engine::OwnStrings(), 211, u"%s", longText.c_str()), EFI_SUCCESS);
    EXPECT_EQ(StringIn(211, u"en-US"), std::string(gui::kHiiPrintChars - 1, 'x'));

    // A string the package does not have: SetString fails, and so does the call.
    EXPECT_TRUE(EFI_ERROR(gui::PrintToHiiString(engine::OwnStrings(), 0xFFF0, u"text")));
    EXPECT_EQ(gui::PrintToHiiString(engine::OwnStrings(), 213, nullptr), EFI_INVALID_PARAMETER);
  });
  board.ExpectNoFaults();
}

}  // namespace
