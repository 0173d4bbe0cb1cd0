// The NVRAM file's text: every damaged or doubtful line refused with its
// line number (nothing guessed), the forms a person's editor leaves
// accepted, and what the writer writes read back exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/emu/nvram_format.h"

namespace {

// Feeds store texts to ParseStore and checks either the refusal message or the parsed content,
// then sends content through FormatStore and back. The texts are put together from a CMOS line and
// a helper for variable lines, each exactly one line long, so an expected line number can be
// counted off the pieces. Each test builds its own text and content, and nothing is read from or
// written to disk.
const std::string kCmos = "cmos " + std::string(512, '0') + "\n";
const std::string kGuid = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C";
// The rest starts at the attributes field and runs to the end of the line, so a case can damage
// the attributes, name, data or word count while the GUID stays good.
std::string Var(const std::string& rest) { return "var " + kGuid + " " + rest + "\n"; }

TEST(NvramFormat, DamagedAndDoubtfulLinesAreRefusedWithTheirLine) {
  const struct {
    const char* what;
    std::string text;
    std::string error;  // after "nv:"
  } cases[] = {
      {"CMOS image a byte short", "cmos " + std::string(510, '0') + "\n", "1: bad CMOS image: 255 bytes, not 256"},
      {"CMOS image of odd digits", "cmos " + std::string(511, '0') + "\n", "1: bad CMOS image '0000000000000000"},
      {"bad GUID", kCmos + "var 8BE4DF61-93CA-11D2-AA0D-00E09803ZZZZ 7 Timeout 0500\n", "2: bad GUID '8BE4DF61"},
      {"odd hex digits", Var("7 Timeout 050"), "1: bad data '050': an odd number of hex digits"},
      {"a 0x prefix read as bytes", Var("7 Timeout 0x05"),
       "1: bad data '0x05': a character that is no hex digit at position 2"},
      {"signs in the data", Var("7 Timeout -1+1"),
       "1: bad data '-1+1': a character that is no hex digit at position 1"},
      {"a letter past F", Var("7 Timeout 0G"), "1: bad data '0G': a character that is no hex digit at position 2"},
      {"attributes with junk", Var("7junk Timeout 0500"), "1: bad attributes '7junk' (1 to 8 hex digits)"},
      {"attributes of nine digits", Var("000000007 Timeout 0500"), "1: bad attributes"},
      {"a volatile variable", Var("6 Timeout 0500"), "1: attributes 6 are not a stored variable's"},
      {"append-write kept", Var("47 Timeout 0500"), "1: attributes 47 are not a stored variable's"},
      {"runtime without boot-service access", Var("5 Timeout 0500"), "1: attributes 5"},
      {"hardware error record without runtime access", Var("B Timeout 0500"), "1: attributes B"},
      {"no data field", Var("7 Timeout"), "1: too few words (var GUID ATTRIBUTES NAME DATA)"},
      {"an extra word", Var("7 Timeout 0500 0600"), "1: unexpected '0600' after the record"},
      {"an empty name", Var("7 %00 0500"), "1: bad name '%00': a NUL character (%00)"},
      {"a bad escape", Var("7 Time%4 0500"), "1: bad name 'Time%4': '%' without two hex digits"},
      {"a name that is no UTF-8", Var("7 Time%C0%80 0500"), "1: bad name 'Time%C0%80': bytes that are no UTF-8"},
      {"a control byte", Var("7 Time\x01out 0500"), "1: a control character in a record"},
      {"the same variable twice", Var("7 Timeout 0500") + "# between\n" + Var("7 Timeout 0600"),
       "3: a second record of 'Timeout' " + kGuid + " (the first is on line 1)"},
      {"two CMOS images", kCmos + kCmos, "2: a second cmos record"},
      {"RTC offset of letters", "rtc-offset abc\n", "1: bad RTC offset 'abc'"},
      {"RTC offset with a plus", "rtc-offset +5\n", "1: bad RTC offset '+5'"},
      {"RTC offset past the clock's years", "rtc-offset 999999999999\n", "1: bad RTC offset"},
      {"RTC offset with a word after it", "rtc-offset 5 6\n", "1: unexpected '6' after the record"},
      {"two RTC offsets", "rtc-offset 5\nrtc-offset 6\n", "2: a second rtc-offset record"},
      {"garbage in the middle", kCmos + "Hello there\n" + Var("7 Timeout 0500"), "2: unknown record 'Hello'"},
      {"binary garbage", kCmos + "\x7F" + "ELF\x02\x01\n", "2: a control character in a record"},
      {"a last line cut short, even digits", kCmos + "var " + kGuid + " 7 Timeout 05",
       "2: the last line has no line end"},
      {"a long bad word cut to an excerpt", Var("7 Timeout " + std::string(4000, '0') + "Z"),
       "1: bad data '000000000000000000000000'... (4001 characters): a character that is no hex digit at position "
       "4001"},
  };
  // Content and error are fresh for each case, so no message can be left over from the case
  // before.
  for (auto& c : cases) {
    emu::StoreContent content;
    std::string error;
    EXPECT_FALSE(emu::ParseStore(c.text, "nv", &content, &error)) << c.what;
    // rfind from position 0 matches only at the start, so the expected text is a prefix: "1:
    // attributes 5" is enough whatever words follow it. The "nv" in front is the name handed to
    // ParseStore.
    EXPECT_EQ(error.rfind("nv:" + c.error, 0), 0u) << c.what << ": " << error;
  }
}

TEST(NvramFormat, BlankLinesCommentsAndLineEndsOfEditorsAreAccepted) {
  std::string text = "# a store\r\n\r\n   \n\t\n  # an indented comment\n" + kCmos + "rtc-offset -3600\r\n" +
                     Var("7\tTimeout  0500") + Var("3 lower ab") + Var("7 Empty -") + "   \n";
  emu::StoreContent content;
  std::string error;
  ASSERT_TRUE(emu::ParseStore(text, "nv", &content, &error)) << error;
  EXPECT_EQ(content.rtcOffsetSeconds, -3600);
  ASSERT_EQ(content.variables.size(), 3u);
  EXPECT_EQ(content.variables[0].name, u"Timeout");
  EXPECT_EQ(content.variables[0].data, (std::vector<uint8_t>{5, 0}));
  EXPECT_EQ(content.variables[1].data, (std::vector<uint8_t>{0xAB}));
  EXPECT_TRUE(content.variables[2].data.empty());
  // The line numbers run parallel to the variables and count skipped lines too, so they match what
  // an editor shows.
  EXPECT_EQ(content.lines, (std::vector<int>{8, 9, 10}));
}

TEST(NvramFormat, WhatIsWrittenReadsBackExactly) {
  const EFI_GUID guid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  const uint32_t nvBs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
  std::vector<emu::Variable> vars = {
      {u"Plain", guid, nvBs | EFI_VARIABLE_RUNTIME_ACCESS, {1, 2, 3}},
      {u"with space%and\tcontrol\x7f", guid, nvBs, {}},
      {u"Ünïcödé 名前 \U0001F600", guid, nvBs, {0xFF}},
      {std::u16string(u"lone ") + char16_t(0xD800) + u" surrogate", guid, nvBs, {0}},
      {u"Volatile", guid, EFI_VARIABLE_BOOTSERVICE_ACCESS, {9}},  // never written
  };
  std::vector<uint8_t> cmos(256);
  // As 7 is odd, the 256 products give every byte value once, for example i = 37 gives 259, kept
  // as 3. A digit pair written or read wrongly therefore shows.
  for (size_t i = 0; i < cmos.size(); ++i) cmos[i] = uint8_t(i * 7);
  std::string text = emu::FormatStore(vars, cmos, -42);
  emu::StoreContent back;
  std::string error;
  ASSERT_TRUE(emu::ParseStore(text, "nv", &back, &error)) << error << "\n" << text;
  EXPECT_EQ(back.cmos, cmos);
  EXPECT_EQ(back.rtcOffsetSeconds, -42);
  // Five variables went in and four come back, because the one without the non-volatile attribute
  // is left out. It stands last, so the indexes of the others still agree.
  ASSERT_EQ(back.variables.size(), 4u) << text;
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(back.variables[i].name, vars[i].name) << i;
    EXPECT_EQ(back.variables[i].attributes, vars[i].attributes) << i;
    EXPECT_EQ(back.variables[i].data, vars[i].data) << i;
  }
  // Formatting what was read must give the same text again. This also covers the vendor GUIDs,
  // which the loop above does not compare.
  EXPECT_EQ(emu::FormatStore(back.variables, back.cmos, back.rtcOffsetSeconds), text);
}

TEST(NvramFormat, AVariableOfTwoMebibytesIsReadInOnePass) {
  // Each byte used to rescan the rest of its line: minutes for this one.
  std::string text = kCmos + Var("7 Big " + std::string(4 * 1024 * 1024, 'A'));
  emu::StoreContent content;
  std::string error;
  ASSERT_TRUE(emu::ParseStore(text, "nv", &content, &error)) << error;
  // Four Mi digits make two Mi bytes, each pair "AA" giving 0xAA.
  ASSERT_EQ(content.variables.size(), 1u);
  EXPECT_EQ(content.variables[0].data, std::vector<uint8_t>(2 * 1024 * 1024, 0xAA));
}

}  // namespace
