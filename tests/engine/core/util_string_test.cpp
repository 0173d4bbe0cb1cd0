// String helpers: copies and conversions, bounded append and copy,
// compare and search, colour-sequence stripping, number parsing and the
// byte compare.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/util_pool.h"
#include "engine/core/util_string.h"
#include "support/engine_support.h"

namespace {

using enginetest::PoolWatch;
using enginetest::Text;
using enginetest::U8;

class EngineStrings : public fwtest::MachineTest {};

TEST_F(EngineStrings, CopiesAndConversionsComeFromThePool) {
  PoolWatch watch(*m);
  CHAR16* dup = engine::EngineStrDup(u"Setup");
  CHAR8* ascii = engine::EngineAsciiStrDup("en-US");
  // The byte 0xE9 has its top bit set. Widened as a signed value it would become 0xFFE9 instead of
  // U+00E9.
  CHAR16* widened = engine::EngineAsciiToUnicodeDup("eng\xE9");
  // Narrowing loses data: U+4E2D keeps only 0x2D, a hyphen, so the text can't be converted back.
  CHAR8* narrowed = engine::EngineUnicodeToAsciiDup(u"A\u00e9\u4e2d");
  ASSERT_TRUE(dup && ascii && widened && narrowed);
  EXPECT_EQ(U8(dup), "Setup");
  EXPECT_TRUE(m->pool().IsLive(dup));
  EXPECT_STREQ(ascii, "en-US");
  EXPECT_EQ(Text(widened), std::u16string(u"eng\u00e9")) << "bytes widen unsigned";
  EXPECT_EQ(std::string(narrowed), std::string("A\xE9\x2D")) << "the low byte of each character";
  EXPECT_EQ(engine::EngineStrDup(nullptr), nullptr);
  EXPECT_EQ(engine::EngineAsciiToUnicodeDup(nullptr), nullptr);

  // An empty string still gets a block that holds its terminator, so a caller can tell it from a
  // null input or a failed allocation.
  CHAR16* empty = engine::EngineStrDup(u"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], 0);

  // Freeing goes through the loop's copy of each pointer, so the named variables keep their old
  // values and must not be used after this.
  for (void* p : {static_cast<void*>(dup), static_cast<void*>(ascii), static_cast<void*>(widened),
                  static_cast<void*>(narrowed), static_cast<void*>(empty)})
    engine::FreePoolAndNull(&p);
  EXPECT_EQ(watch.Leaked(), 0u);

  enginetest::PoolInterposer failing(m.bs());
  failing.allowedAllocations = 0;
  EXPECT_EQ(engine::EngineStrDup(u"x"), nullptr);
  // The text holds no sequence, yet the call fails without memory, because the result is a new
  // string even when nothing is removed.
  EXPECT_EQ(engine::StripColorSequences(u"x"), nullptr);
}

TEST(EngineStringsNoMachine, Lengths) {
  EXPECT_EQ(engine::EngineStrLen(nullptr), 0u);
  EXPECT_EQ(engine::EngineStrLen(u"abc"), 3u);
  EXPECT_EQ(engine::EngineAsciiStrLen("abcd"), 4u);
  // There is no terminator, so the count must be checked before each read, or index 3 would be
  // read.
  const CHAR16 unterminated[3] = {u'a', u'b', u'c'};
  EXPECT_EQ(engine::EngineStrnLen(unterminated, 3), 3u) << "never reads past max";
  EXPECT_EQ(engine::EngineStrnLen(u"ab", 10), 2u);
  EXPECT_EQ(engine::EngineAsciiStrnLen("abcdef", 4), 4u);
}

TEST(EngineStringsNoMachine, BoundedAppendAndCopy) {
  struct {
    const char* what;
    std::u16string initial;
    // Capacity counts characters including the terminator. "ab" and "cde" need 5 + 1 = 6, so 6
    // succeeds, while 5 is refused and leaves the destination as it was.
    UINTN capacity;
    std::u16string source;
    EFI_STATUS status;
    std::u16string result;
  } cases[] = {
      {"fits", u"ab", 6, u"cde", EFI_SUCCESS, u"abcde"},
      {"one too long", u"ab", 5, u"cde", EFI_BUFFER_TOO_SMALL, u"ab"},
      {"empty source", u"ab", 3, u"", EFI_SUCCESS, u"ab"},
      {"empty destination", u"", 4, u"xyz", EFI_SUCCESS, u"xyz"},
      {"capacity 0", u"", 0, u"x", EFI_INVALID_PARAMETER, u""},
  };
  for (auto& c : cases) {
    // Four marked elements lie beyond the capacity. They reveal a write past it and leave room for
    // the terminator in the case with capacity 0.
    std::vector<CHAR16> buffer(c.capacity + 4, 0x7777);
    std::copy(c.initial.begin(), c.initial.end(), buffer.begin());
    buffer[c.initial.size()] = 0;
    EXPECT_EQ(engine::EngineStrCatS(buffer.data(), c.capacity, c.source.c_str()), c.status) << c.what;
    EXPECT_EQ(U8(buffer.data()), U8(c.result)) << c.what;
    // Normally the check starts at the capacity. With capacity 0 the test's own terminator is at
    // index 0, so it starts at 1.
    for (size_t i = std::max<size_t>(c.capacity, c.initial.size() + 1); i < buffer.size(); ++i)
      EXPECT_EQ(buffer[i], 0x7777) << c.what << ": wrote past capacity";
  }
  CHAR16 full[3] = {u'a', u'b', u'c'};  // no terminator inside the capacity
  EXPECT_EQ(engine::EngineStrCatS(full, 3, u"d"), EFI_INVALID_PARAMETER);

  CHAR16 dest[4] = {u'o', u'l', u'd', 0};
  EXPECT_EQ(engine::EngineStrCpyS(dest, 4, u"new"), EFI_SUCCESS);
  EXPECT_EQ(U8(dest), "new");
  // "long" needs 5 characters with its terminator and there are 4. Unlike a refused append, which
  // keeps the old text, a refused copy empties the destination.
  EXPECT_EQ(engine::EngineStrCpyS(dest, 4, u"long"), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(dest[0], 0) << "no stale text after a refused copy";

  CHAR16 unbounded[16] = u"Boot";
  // This variant takes no capacity, so the caller must provide the room: 4 + 4 + 1 = 9 of the 16
  // characters here.
  engine::EngineStrCat(unbounded, u"0001");
  EXPECT_EQ(U8(unbounded), "Boot0001");
}

TEST(EngineStringsNoMachine, CompareAndSearch) {
  struct {
    const char16_t* a;
    const char16_t* b;
    UINTN n;
    // Only the sign is compared in this table. The pair with 0xFFFF expects 1, so characters
    // compare as unsigned, and a limit of 10 on "abc" shows that equal strings end at their
    // terminator.
    int sign;
  } compares[] = {
      {u"abc", u"abd", 0, 0}, {u"abc", u"abd", 2, 0},  {u"abc", u"abd", 3, -1},
      {u"abd", u"abc", 3, 1}, {u"abc", u"abc", 10, 0}, {u"ab", u"abc", 3, -1},
      {u"abc", u"ab", 10, 1}, {u"", u"", 5, 0},        {u"\uffff", u"a", 1, 1},
  };
  for (auto& c : compares) {
    INTN r = engine::EngineStrnCmp(c.a, c.b, c.n);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << U8(c.a) << " vs " << U8(c.b) << " n=" << c.n;
  }
  EXPECT_EQ(engine::EngineStrnCmp(u"abc", u"abd", 3), u'c' - u'd') << "the difference of the characters";

  struct {
    const char16_t* haystack;
    const char16_t* needle;
    int at;  // -1: not found
  } searches[] = {
      {u"hello world", u"world", 6}, {u"hello", u"", 0}, {u"hello", u"hello!", -1},
      {u"aaab", u"aab", 1},          {u"", u"a", -1},    {u"abcabc", u"cab", 2},
  };
  // In "aaab" the match for "aab" fails at the third character, and the search must resume at
  // index 1, not behind the characters already compared.
  for (auto& s : searches) {
    const CHAR16* found = engine::EngineStrStr(s.haystack, s.needle);
    if (s.at < 0)
      EXPECT_EQ(found, nullptr) << U8(s.needle);
    else
      EXPECT_EQ(found, s.haystack + s.at) << U8(s.needle);
  }
  EXPECT_EQ(engine::EngineStrStr(static_cast<const CHAR16*>(nullptr), u"a"), nullptr);
}

TEST_F(EngineStrings, StripColorSequences) {
  struct {
    const char* what;
    // A sequence begins with the escape character or its written-out form, needs a "[" next, and
    // runs through the closing "m". Without an "m" everything up to the end of the text is
    // dropped.
    std::u16string text;
    std::u16string expected;
  } cases[] = {
      {"escape sequence", u"a\x1b[1;33mb", u"ab"},
      {"written out as text", u"a\\x1b[1;37;44mb", u"ab"},
      {"several", u"\x1b[0mX\x1b[1mY\\x1b[mZ", u"XYZ"},
      {"unterminated runs to the end", u"ab\x1b[1;3", u"ab"},
      {"a lone escape stays",
       u"a\x1b"
       u"b",
       u"a\x1b"
       u"b"},
      {"a partial literal stays", u"a\\x1bm", u"a\\x1bm"},
      {"no sequences", u"plain", u"plain"},
      {"empty", u"", u""},
  };
  PoolWatch watch(*m);
  for (auto& c : cases) {
    CHAR16* out = engine::StripColorSequences(c.text.c_str());
    ASSERT_NE(out, nullptr) << c.what;
    EXPECT_EQ(U8(out), U8(c.expected)) << c.what;
    // Each result is a separate pool block owned by the caller, including those equal to the
    // input.
    engine::FreePoolAndNull(&out);
  }
  EXPECT_EQ(engine::StripColorSequences(nullptr), nullptr);
  EXPECT_EQ(watch.Leaked(), 0u);
}

TEST(EngineStringsNoMachine, StrToNumber) {
  struct {
    const char16_t* text;
    // Mode 10 reads decimal, 16 hexadecimal and 32 signed decimal, and mode 8 yields 0. Parsing
    // stops at the first character that is no digit in that mode, so "12ab" gives 12 and a minus
    // sign gives 0 outside mode 32.
    UINTN mode;
    // Values too large are held at the limit and do not wrap: UINT64_MAX in modes 10 and 16,
    // INT64_MAX or INT64_MIN in mode 32, whose negative results are returned as their unsigned bit
    // pattern.
    UINT64 expected;
  } cases[] = {
      {u"1234", 10, 1234},
      {u"12ab", 10, 12},
      {u"ff", 10, 0},
      {u"Ff", 16, 0xFF},
      {u"DEADbeefX", 16, 0xDEADBEEF},
      {u"-42", 32, static_cast<UINT64>(-42)},
      {u"-42", 10, 0},
      {u"42", 32, 42},
      {u"-", 32, 0},
      {u"", 10, 0},
      {u"123", 8, 0},
      {u"18446744073709551615", 10, UINT64_MAX},
      {u"18446744073709551616", 10, UINT64_MAX},
      {u"99999999999999999999999", 10, UINT64_MAX},
      {u"FFFFFFFFFFFFFFFFF", 16, UINT64_MAX},
      {u"9223372036854775807", 32, static_cast<UINT64>(INT64_MAX)},
      {u"9223372036854775808", 32, static_cast<UINT64>(INT64_MAX)},
      {u"-9223372036854775808", 32, static_cast<UINT64>(INT64_MIN)},
      {u"-99999999999999999999", 32, static_cast<UINT64>(INT64_MIN)},
  };
  for (auto& c : cases) EXPECT_EQ(engine::StrToNumber(c.text, c.mode), c.expected) << U8(c.text) << " mode " << c.mode;
  EXPECT_EQ(engine::StrToNumber(nullptr, 10), 0u);
}

TEST(EngineStringsNoMachine, CompareMemAtEveryAlignment) {
  alignas(16) uint8_t a[64];
  alignas(16) uint8_t b[64];
  for (int i = 0; i < 64; ++i) a[i] = b[i] = static_cast<uint8_t>(i * 7);
  for (size_t offsetA = 0; offsetA < 8; ++offsetA) {
    // The second offset gives the two ranges different alignments, for example 0 and 3, so no
    // common start can align both for wider reads.
    for (size_t offsetB : {offsetA, (offsetA + 3) % 8}) {
      for (size_t length : {0u, 1u, 7u, 8u, 9u, 31u, 40u}) {
        // Makes the two ranges equal at these offsets. The largest end is 7 + 40 = 47, inside the
        // 64 bytes.
        std::memcpy(b + offsetB, a + offsetA, length);
        EXPECT_EQ(engine::EngineCompareMem(a + offsetA, b + offsetB, length), 0);
        for (size_t at = 0; at < length; at += 5) {
          uint8_t saved = b[offsetB + at];
          // Exactly one byte differs. At offset 0 and position 0, a holds 0 and b gets 1, so the
          // result is -1.
          b[offsetB + at] = static_cast<uint8_t>(a[offsetA + at] + 1);
          INTN r = engine::EngineCompareMem(a + offsetA, b + offsetB, length);
          INTN expected = static_cast<INT8>(a[offsetA + at]) - static_cast<INT8>(b[offsetB + at]);
          EXPECT_EQ(r, expected) << "difference at " << at << " of " << length << ", offsets " << offsetA << "/"
                                 << offsetB;
          // Restoring the byte keeps the next position the only difference, since the first
          // differing byte decides the result.
          b[offsetB + at] = saved;
        }
      }
    }
  }
  // As signed bytes these are 127 and -128, a difference of 255. An unsigned compare would give -1
  // and reverse the order.
  const uint8_t x[] = {0x7F};
  const uint8_t y[] = {0x80};
  EXPECT_GT(engine::EngineCompareMem(x, y, 1), 0) << "bytes compare as signed: 0x7F > 0x80";
}

}  // namespace
