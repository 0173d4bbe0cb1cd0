// Colour texts and marker options: the fields where the header is whole,
// and every count, length and position held to the text's real length
// (option texts come from other drivers).
#include "gui/framework/controls/option_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using gui::ColorText;
using gui::MarkerOption;

// Takes an explicit length because the shown part need not end at a terminator: in "Hello world"
// with count 5, only "Hello" is wanted.
std::u16string Text(const CHAR16* p, uint32_t n) { return std::u16string(reinterpret_cast<const char16_t*>(p), n); }

// The header is 25 characters: the tag, a two-digit hex count and two eight-digit hex colours,
// each followed by a space. A character other than 0-9 or A-F counts as 0 in its own place, so
// "ffFF00zz" reads as 0x00FF0000. The count is then cut to what follows: FF asks for 255
// characters, but "Hi" gives 2.
TEST(OptionText, ColourTexts) {
  const struct {
    const char* what;
    std::u16string text;
    bool colour;
    uint32_t count, fg, bg;
    std::u16string shown;
  } rows[] = {
      {"a colour text", u"[:C 05 FFFF0000 FF000000 Hello world", true, 5, 0xFFFF0000, 0xFF000000, u"Hello"},
      {"count beyond the text is clamped", u"[:C FF FF00FF00 00000000 Hi", true, 2, 0xFF00FF00, 0, u"Hi"},
      {"header only", u"[:C 10 12345678 9ABCDEF0 ", true, 0, 0x12345678, 0x9ABCDEF0, u""},
      {"lower case and other characters count 0", u"[:C 0g ffFF00zz 0000000A abc", true, 0, 0x00FF0000, 0xA, u""},
      {"header cut short", u"[:C 05 FFFF0000 FF00", false, 0, 0, 0, u""},
      {"not a colour text", u"[:X 05 FFFF0000 FF000000 Hello", false, 0, 0, 0, u""},
      {"empty", u"", false, 0, 0, 0, u""},
  };
  for (const auto& r : rows) {
    ColorText c = {};
    // ASSERT ends the whole test on a mismatch, since the field checks below mean nothing if the
    // text was classified wrongly.
    ASSERT_EQ(gui::ParseColorText(reinterpret_cast<const CHAR16*>(r.text.c_str()), &c), r.colour) << r.what;
    if (!r.colour) continue;
    EXPECT_EQ(c.count, r.count) << r.what;
    EXPECT_EQ(c.textColour, r.fg) << r.what;
    EXPECT_EQ(c.backgroundColour, r.bg) << r.what;
    EXPECT_EQ(Text(c.text, c.count), r.shown) << r.what;
  }
  // With no text the answer is false before the output is touched, so a null output is accepted
  // here too.
  EXPECT_FALSE(gui::ParseColorText(nullptr, nullptr));
}

// The closing bracket must stand at index 12, and the message starts at 13. Type 1 is the result
// both for an N marker and for a text that is no marker, so the type alone cannot tell them apart.
TEST(OptionText, MarkerOptions) {
  // Longer than both the 255 that FF asks for and the cap of 128, so that row can only pass
  // through the cap.
  const std::u16string longMessage(300, u'x');
  const struct {
    const char* what;
    std::u16string text;
    bool marker;
    uint32_t type, length, colour;
    std::u16string message;
  } rows[] = {
      {"message form, red", u"[:M 05 R    ]Hello there", true, 2, 5, gui::kMarkerColourRed, u"Hello"},
      {"normal form, blue letter is white", u"[:N 03 B    ]abc", true, 1, 3, gui::kMarkerColourWhite, u"abc"},
      {"length beyond the message is clamped", u"[:M FF R    ]Hi", true, 2, 2, gui::kMarkerColourRed, u"Hi"},
      {"no message at all", u"[:M 05 R    ]", true, 2, 0, gui::kMarkerColourRed, u""},
      {"at most 128 characters", u"[:M FF W    ]" + longMessage, true, 2, 128, gui::kMarkerColourWhite,
       longMessage.substr(0, 128)},
      {"bracket missing at 12", u"[:M 05 R     Hello", false, 1, 0, gui::kMarkerColourWhite, u""},
      {"shorter than the bracket's place", u"[:M 05 R", false, 1, 0, gui::kMarkerColourWhite, u""},
      {"plain option", u"Enabled", false, 1, 0, gui::kMarkerColourWhite, u""},
      {"empty", u"", false, 1, 0, gui::kMarkerColourWhite, u""},
  };
  for (const auto& r : rows) {
    const CHAR16* t = reinterpret_cast<const CHAR16*>(r.text.c_str());
    EXPECT_EQ(gui::IsMarkerOption(t), r.marker) << r.what;
    MarkerOption m = gui::ParseMarkerOption(t);
    EXPECT_EQ(m.type, r.type) << r.what;
    EXPECT_EQ(m.length, r.length) << r.what;
    EXPECT_EQ(m.colour, r.colour) << r.what;
    // The message pointer is what tells a marker from a plain option: it is set even when the
    // message is empty and the length 0.
    EXPECT_EQ(m.message != nullptr, r.marker) << r.what;
    if (m.message) {
      EXPECT_EQ(Text(m.message, m.length), r.message) << r.what;
    }
  }
  EXPECT_FALSE(gui::IsMarkerOption(nullptr));
  // A null text gets the same default type as a plain option.
  EXPECT_EQ(gui::ParseMarkerOption(nullptr).type, 1u);
}

}  // namespace
