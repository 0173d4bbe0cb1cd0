// Hex conversions of configuration strings, malformed input included:
// these texts come from other drivers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/util_hex.h"
#include "engine/core/util_pool.h"
#include "support/engine_support.h"
#include "uefi/system_table.h"

namespace {

using Bytes = std::vector<uint8_t>;
using enginetest::PoolWatch;
using enginetest::U8;

// Checks the conversions between bytes and hex text in both directions, then feeds the output of
// two encoders back through the matching decoders. Two byte orders are in play: numbers are
// written with the last byte first, and strings as four digits per UTF-16 character. RunDecode
// drives both decoders from one table layout, since they share a signature and the convention that
// the size goes in as room and comes out as need. Buffers start with filler values, so a byte that
// should have stayed untouched shows up when it changes.
struct DecodeCase {
  const char* what;
  std::u16string text;
  UINTN given;  // size passed in
  EFI_STATUS status;
  UINTN size;  // size passed out
  // Hex digits found before the first other character. The count is expected on failure too.
  UINTN digits;
  Bytes bytes;  // the buffer afterwards (given bytes, starting as 0xEE)
};

void RunDecode(const DecodeCase& c, EFI_STATUS (*decode)(UINT8*, UINTN*, const CHAR16*, UINTN*)) {
  // Four bytes more than the decoder is told about, so that a write past the given size lands in
  // memory the loop below inspects.
  Bytes buffer(c.given + 4, 0xEE);
  UINTN size = c.given;
  // A value that no case expects, so a decoder that leaves the count unset fails the comparison.
  UINTN digits = 999;
  EXPECT_EQ(decode(buffer.data(), &size, c.text.c_str(), &digits), c.status) << c.what;
  EXPECT_EQ(size, c.size) << c.what;
  EXPECT_EQ(digits, c.digits) << c.what;
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + c.given), c.bytes) << c.what;
  for (size_t i = c.given; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xEE) << c.what << ": wrote past the size";
}

// Digits are paired from the end of the text, and an odd first digit gets a byte of its own: 123
// becomes 23 01 and needs (3 + 1) / 2 = 2 bytes. When the buffer is too small nothing is written,
// but the needed size is still reported.
TEST(ConfigHex, HexStringToBytesReversed) {
  const DecodeCase cases[] = {
      {"odd count, too small", u"123", 1, EFI_BUFFER_TOO_SMALL, 2, 3, {0xEE}},
      {"odd count", u"123", 2, EFI_SUCCESS, 2, 3, {0x23, 0x01}},
      {"even count, last byte first", u"A1B2C3", 3, EFI_SUCCESS, 3, 6, {0xC3, 0xB2, 0xA1}},
      {"lower-case digits", u"abcd", 2, EFI_SUCCESS, 2, 4, {0xCD, 0xAB}},
      {"stops at a non-digit", u"12&OFFSET", 2, EFI_SUCCESS, 1, 2, {0x12, 0xEE}},
      {"larger buffer: the rest untouched", u"1", 3, EFI_SUCCESS, 1, 1, {0x01, 0xEE, 0xEE}},
      {"no digits", u"&x", 4, EFI_SUCCESS, 0, 0, {0xEE, 0xEE, 0xEE, 0xEE}},
      {"empty text", u"", 0, EFI_SUCCESS, 0, 0, {}},
  };
  for (auto& c : cases) RunDecode(c, &engine::HexStringToBytesReversed);
}

// Four digits make one character, stored low byte first, so 4e2D becomes 2D 4E. A digit count that
// is not a multiple of four is refused even where the buffer is large enough, and nothing is
// written.
TEST(ConfigHex, HexStringToBytes) {
  const DecodeCase cases[] = {
      {"one character", u"0041", 2, EFI_SUCCESS, 2, 4, {0x41, 0x00}},
      {"lower-case digits", u"004a", 2, EFI_SUCCESS, 2, 4, {0x4A, 0x00}},
      {"two characters", u"00410042", 4, EFI_SUCCESS, 4, 8, {0x41, 0x00, 0x42, 0x00}},
      {"too small", u"00410042", 3, EFI_BUFFER_TOO_SMALL, 4, 8, {0xEE, 0xEE, 0xEE}},
      {"stops at a non-digit", u"4e2D&", 2, EFI_SUCCESS, 2, 4, {0x2D, 0x4E}},
      // A count that is not a multiple of four is malformed: a partial
      // group would need a byte the size never counted.
      {"three digits", u"123", 2, EFI_INVALID_PARAMETER, 2, 3, {0xEE, 0xEE}},
      {"five digits", u"00411", 3, EFI_INVALID_PARAMETER, 3, 5, {0xEE, 0xEE, 0xEE}},
      {"six digits", u"004142", 3, EFI_INVALID_PARAMETER, 3, 6, {0xEE, 0xEE, 0xEE}},
      {"no digits", u"", 0, EFI_SUCCESS, 0, 0, {}},
  };
  for (auto& c : cases) RunDecode(c, &engine::HexStringToBytes);

  UINTN size = 2;
  // The size of 2 would be enough for 0041, so the null buffer is what gets refused. The digit
  // count is left out here because it is optional.
  EXPECT_EQ(engine::HexStringToBytes(nullptr, &size, u"0041"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(engine::HexStringToBytes(nullptr, nullptr, u"0041"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(engine::HexStringToBytesReversed(nullptr, &size, nullptr), EFI_INVALID_PARAMETER);
}

// The text is laid out backwards from index: the terminator goes to that position and the digits
// end just before it. One byte with index 4 therefore fills positions 2 and 3 and leaves the first
// two alone. Two bytes need four digits, so index 3 is refused.
TEST(ConfigHex, BytesToHexReversed) {
  struct {
    const char* what;
    Bytes bytes;
    UINTN index;
    EFI_STATUS status;
    std::u16string text;  // the whole buffer of index + 1 characters, '.' untouched
  } cases[] = {
      {"last byte first", {0x01, 0x23, 0xAB}, 6, EFI_SUCCESS, u"AB2301"},
      {"room before the digits stays", {0x0F}, 4, EFI_SUCCESS, u"..0F"},
      {"no bytes", {}, 0, EFI_SUCCESS, u""},
      {"index too small for the digits", {0x01, 0x02}, 3, EFI_INVALID_PARAMETER, u"...."},
  };
  for (auto& c : cases) {
    std::vector<CHAR16> text(c.index + 2, u'.');
    // Filler that has to survive a failed call and be replaced by a successful one.
    UINTN length = 77;
    EXPECT_EQ(engine::BytesToHexReversed(text.data(), &length, c.bytes.data(), c.bytes.size(), c.index), c.status)
        << c.what;
    if (c.status == EFI_SUCCESS) {
      // Counts from the start of the buffer through the terminator, including any untouched room
      // in front of the digits.
      EXPECT_EQ(length, c.index + 1) << c.what;
      EXPECT_EQ(text[c.index], 0) << c.what;
      EXPECT_EQ(U8(std::u16string(text.data(), c.index)), U8(c.text)) << c.what;
    } else {
      EXPECT_EQ(length, 77u) << c.what;
      EXPECT_EQ(U8(std::u16string(text.data(), c.index + 1)), U8(c.text)) << c.what;
    }
  }
}

// A suite of its own, because googletest does not allow plain tests and fixture tests to share a
// suite name.
class ConfigHexPool : public fwtest::MachineTest {};

// Up to 8 bytes the value is treated as a number and written last byte first; from 9 bytes on it
// is read as UTF-16 text. The string stops at its terminator or at the last whole character, so 9
// bytes without a terminator give four characters and the odd byte is dropped.
TEST_F(ConfigHexPool, ValueToConfigHex) {
  struct {
    const char* what;
    Bytes value;
    std::u16string text;
  } cases[] = {
      {"one byte", {0x5A}, u"5A"},
      {"a number, last byte first", {0x01, 0x02, 0x03, 0x04}, u"04030201"},
      {"eight bytes are a number", {1, 2, 3, 4, 5, 6, 7, 0xFF}, u"FF07060504030201"},
      {"empty", {}, u""},
      {"a longer value is a string",
       {'A', 0, 'b', 0, 0xE9, 0, 0x2D, 0x4E, 0, 0},
       u"004100620"
       u"0E94E2D"},
      {"the string ends at its terminator", {'A', 0, 0, 0, 'B', 0, 'C', 0, 'D', 0}, u"0041"},
      // Without a terminator the value's own length bounds the string.
      {"unterminated string", {'A', 0, 'B', 0, 'C', 0, 'D', 0, 'E', 0}, u"00410042004300440045"},
      {"odd length: the last byte is no character", {'A', 0, 'B', 0, 'C', 0, 'D', 0, 'E'}, u"0041004200430044"},
  };
  PoolWatch watch(*m);
  for (auto& c : cases) {
    CHAR16* text = nullptr;
    UINTN size = 0;
    ASSERT_EQ(engine::ValueToConfigHex(&text, &size, c.value.data(), c.value.size()), EFI_SUCCESS) << c.what;
    EXPECT_EQ(U8(text), U8(c.text)) << c.what;
    // Size is in bytes with the terminator: the single byte 5A gives two digits, so (2 + 1) * 2 =
    // 6. The pool block must have exactly this size.
    EXPECT_EQ(size, (c.text.size() + 1) * 2) << c.what;
    EXPECT_EQ(m->pool().Find(text)->size, size) << c.what;
    engine::FreePoolAndNull(&text);
  }
  EXPECT_EQ(watch.Leaked(), 0u);

  // Installed after the leak count, when the table no longer needs the pool. The failed call has
  // to leave the text pointer null, so there is nothing to free.
  enginetest::PoolInterposer failing(m.bs());
  failing.allowedAllocations = 0;
  CHAR16* text = nullptr;
  UINTN size = 0;
  UINT8 one = 1;
  EXPECT_EQ(engine::ValueToConfigHex(&text, &size, &one, 1), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(text, nullptr);
}

TEST(ConfigHex, StrToConfigHexLower) {
  CHAR16 text[32];
  UINTN size = sizeof text;
  ASSERT_EQ(engine::StrToConfigHexLower(text, &size, u"AB"), EFI_SUCCESS);
  EXPECT_EQ(U8(text), "00410042");
  EXPECT_EQ(size, 18u);

  // The call before replaced the size with the 18 bytes it used, so the full room has to be set
  // again.
  size = sizeof text;
  ASSERT_EQ(engine::StrToConfigHexLower(text, &size, u"\u00e9\u4E2D"), EFI_SUCCESS);
  EXPECT_EQ(U8(text), "00e94e2d");

  // One byte short of the 18 that two characters need.
  size = 17;
  EXPECT_EQ(engine::StrToConfigHexLower(text, &size, u"AB"), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 18u) << "the needed size: 8 per character + 2";
  size = 0;
  // A null buffer is accepted together with size 0, as a way to ask for the size. Even an empty
  // string needs 2 bytes for its terminator.
  EXPECT_EQ(engine::StrToConfigHexLower(nullptr, &size, u""), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 2u);
}

// Room is given in characters here, not in bytes as for StrToConfigHexLower. The bytes keep their
// memory order, so this GUID starts with 61dfe48b where the formatter prints 8be4df61.
TEST(ConfigHex, BytesToConfigHexLower) {
  CHAR16 text[40];
  ASSERT_EQ(engine::BytesToConfigHexLower(text, 40, &kEfiGlobalVariableGuid, sizeof kEfiGlobalVariableGuid),
            EFI_SUCCESS);
  EXPECT_EQ(U8(text), "61dfe48bca93d211aa0d00e098032b8c") << "memory order, first byte first";
  EXPECT_EQ(engine::BytesToConfigHexLower(text, 32, &kEfiGlobalVariableGuid, sizeof kEfiGlobalVariableGuid),
            EFI_BUFFER_TOO_SMALL)
      << "32 digits need 33 characters";
  // Without bytes the data pointer may be null, and one cell is enough for the terminator.
  ASSERT_EQ(engine::BytesToConfigHexLower(text, 1, nullptr, 0), EFI_SUCCESS);
  EXPECT_EQ(text[0], 0);
}

TEST(ConfigHex, RoundTrips) {
  // A value written by the engine reads back through the decoder the
  // routing code uses for it.
  const Bytes value = {0x10, 0x32, 0x54, 0x76, 0x98};
  CHAR16 text[16];
  UINTN length = 0;
  // Index 10 is exactly two digits for each of the 5 bytes, so the digits begin at the first cell.
  // A larger index would leave unset cells in front, where the decoder starts reading.
  ASSERT_EQ(engine::BytesToHexReversed(text, &length, value.data(), value.size(), 10), EFI_SUCCESS);
  Bytes back(5);
  UINTN size = back.size();
  ASSERT_EQ(engine::HexStringToBytesReversed(back.data(), &size, text), EFI_SUCCESS);
  EXPECT_EQ(back, value);

  CHAR16 name[32];
  size = sizeof name;
  ASSERT_EQ(engine::StrToConfigHexLower(name, &size, u"Setup"), EFI_SUCCESS);
  // Five characters of two bytes each. The decoder adds no terminator, so the comparison below
  // passes the length 5 explicitly.
  Bytes chars(10);
  size = chars.size();
  ASSERT_EQ(engine::HexStringToBytes(chars.data(), &size, name), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(chars.data()), 5), u"Setup");
}

}  // namespace
