// The engine's formatter: every conversion, flags and width, capacity,
// the status-name table, and the typed arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/util_format.h"
#include "support/engine_support.h"
#include "uefi/system_table.h"

namespace {

using engine::FmtArg;
using engine::FmtArgs;
using enginetest::U8;

// Runs the engine's formatter over tables of a format, arguments and the expected text, in its
// UTF-16 and ASCII forms, and checks the status-name lookup and the two-digit helper beside it.
// Most tables go through Format, which passes the arguments as an array with a count and surrounds
// the call with buffer checks. Print takes the variadic route instead, so that arguments arrive
// with their declared C++ types. In both routes the returned count must equal the length of the
// text without its terminator, even when the text was cut.
struct Case {
  const char* what;
  std::u16string format;
  // May hold fewer arguments than the format asks for. The count travels with the array, which is
  // how the formatter knows where to stop.
  std::vector<FmtArg> args;
  std::u16string expected;
  // Counted in characters with the terminator included, so 64 leaves room for 63. Zero means no
  // limit.
  UINTN capacity = 64;
};

// Formats into a buffer with guard cells behind the capacity; returns the
// text and checks the count and that nothing was written past capacity.
std::u16string Format(const Case& c) {
  const char16_t kGuard = 0xAAAA;
  // With a capacity, 8 extra cells follow it as guards. With capacity 0 the formatter has no limit
  // to respect, so the buffer is simply made larger than any such case needs.
  size_t cells = c.capacity ? c.capacity + 8 : 256;
  std::vector<CHAR16> buffer(cells, kGuard);
  UINTN n = engine::EngineVSPrint(buffer.data(), c.capacity, c.format.c_str(), FmtArgs{c.args.data(), c.args.size()});
  // Reads up to the terminator. The guard value is not zero, so a text that was never terminated
  // would not end by chance at the capacity.
  std::u16string text(buffer.data());
  EXPECT_EQ(n, text.size()) << c.what;
  // With capacity 0 there is no boundary to look behind, so the guard check is left out.
  if (c.capacity) {
    for (size_t i = c.capacity; i < cells; ++i) EXPECT_EQ(buffer[i], kGuard) << c.what << ": wrote past capacity";
  }
  return text;
}

// Integers are widened by their own type first, and the conversion then picks 32 or 64 bits. The
// unsigned 0xFFFFFFFF prints as 4294967295 under %ld but as -1 under %d, which takes the low 32
// bits as signed. A width given by an asterisk uses up one argument before the value, so 6 and 42
// print 42 in six columns; a negative one is ignored and does not mean left-justified. An unknown
// letter uses up no argument, which is why %q%d with 5 gives q5.
TEST(Formatter, ConversionsFlagsAndWidth) {
  const Case cases[] = {
      {"plain text", u"abc", {}, u"abc"},
      {"percent", u"100%%", {}, u"100%"},
      {"blank-padded negative", u"%5d", {-42}, u"  -42"},
      {"zero-padded", u"%05d", {42}, u"00042"},
      {"zeros after the sign", u"%05d", {-42}, u"-0042"},
      {"width smaller than the number", u"%2d", {12345}, u"12345"},
      {"i is d", u"%i", {7}, u"7"},
      {"most negative 32-bit", u"%d", {INT32_MIN}, u"-2147483648"},
      {"most negative 64-bit", u"%ld", {INT64_MIN}, u"-9223372036854775808"},
      {"largest unsigned 64-bit as hex", u"%lx", {UINT64_MAX}, u"ffffffffffffffff"},
      {"64-bit hex", u"%lx", {0xFFFFFFFF00000000ull}, u"ffffffff00000000"},
      {"a 32-bit conversion prints the low 32 bits", u"%x", {0xFFFFFFFF00000000ull}, u"0"},
      {"low 32 bits, sign-extended for d", u"%d", {0xFFFFFFFFu}, u"-1"},
      {"l with an unsigned 32-bit value", u"%ld", {0xFFFFFFFFu}, u"4294967295"},
      {"l with a negative int", u"%ld", {-1}, u"-1"},
      {"l hex of a negative int", u"%lx", {-1}, u"ffffffffffffffff"},
      {"hex of a negative int", u"%x", {-1}, u"ffffffff"},
      {"lower-case hex", u"%x", {0xABCDu}, u"abcd"},
      {"unsigned decimal: the low 32 bits, never negative",
       u"%u|%u|%lu",
       {-1, 0xFFFFFFFF00000007ull, -1},
       u"4294967295|7|18446744073709551615"},
      {"unsigned decimal pads like the others", u"[%05u][%3u]", {42u, 7u}, u"[00042][  7]"},
      {"upper-case hex", u"%X", {0xABCDu}, u"ABCD"},
      {"zero-padded hex", u"%08X", {0x1Fu}, u"0000001F"},
      {"blank-padded hex", u"%4x", {0xAu}, u"   a"},
      {"zero", u"%d|%x", {0, 0}, u"0|0"},
      {"width from an argument", u"%*d", {6, 42}, u"    42"},
      {"zero flag with a width argument", u"%0*d", {6, 42}, u"000042"},
      {"negative width argument", u"%*d", {-3, 42}, u"42"},
      {"UTF-16 string", u"[%s]", {u"abc"}, u"[abc]"},
      {"strings are not padded", u"%8s|", {u"abc"}, u"abc|"},
      {"ASCII string with a", u"%a", {"ascii"}, u"ascii"},
      {"ASCII string with S", u"%S", {"ascii"}, u"ascii"},
      {"an ASCII argument under s is read as ASCII", u"%s", {"ascii"}, u"ascii"},
      {"a UTF-16 argument under a is read as UTF-16", u"%a", {u"wide"}, u"wide"},
      {"non-ASCII characters pass through", u"%s", {u"\u00e9\u4e2d"}, u"\u00e9\u4e2d"},
      {"character", u"%c%c", {u'Z', 0x41}, u"ZA"},
      {"characters are not padded", u"%5c", {u'Z'}, u"Z"},
      {"GUID", u"%g", {&kEfiGlobalVariableGuid}, u"8be4df61-93ca-11d2-aa0d-00e098032b8c"},
      {"upper-case GUID", u"%G", {&kEfiGlobalVariableGuid}, u"8BE4DF61-93CA-11D2-AA0D-00E098032B8C"},
      {"GUIDs are not padded", u"%40g|", {&kEfiGlobalVariableGuid}, u"8be4df61-93ca-11d2-aa0d-00e098032b8c|"},
      {"status name", u"%r", {EFI_NOT_FOUND}, u"EFI_NOT_FOUND"},
      {"status names are not padded", u"%20r|", {EFI_SUCCESS}, u"EFI_SUCCESS|"},
      {"unknown status", u"%r", {0x8000000000000022ull}, u"Status Code(22)"},
      {"unknown status prints its low 32 bits", u"%r", {0x80000000DEADBEEFull}, u"Status Code(DEADBEEF)"},
      {"vendor error 0 has an empty name", u"[%r]", {0xC000000000000000ull}, u"[]"},
      {"unknown letter is copied without an argument", u"%q%d", {5}, u"q5"},
      {"unknown letter drops flag and width", u"%07q", {}, u"q"},
      {"a percent with flags is one percent", u"%05%", {}, u"%"},
      {"l alone before the end", u"ab%l", {}, u"ab"},
      {"percent at the end", u"ab%", {}, u"ab"},
      {"pointer as hex", u"%lx", {reinterpret_cast<const void*>(0x1234)}, u"1234"},
      {"several conversions", u"%s %d %a %x!", {u"one", 2, "three", 0xFu}, u"one 2 three f!"},
  };
  for (const Case& c : cases) EXPECT_EQ(U8(Format(c)), U8(c.expected)) << c.what;
}

// A missing number reads as 0, and missing text, characters and GUIDs print nothing. A missing
// status also reads as 0, which is why EFI_SUCCESS appears. The five blanks in front of it are the
// literal ones from the format around four empty conversions. With the huge width, 15 blanks fill
// the 16 cells beside the terminator and the digit itself is lost.
TEST(Formatter, MissingAndMismatchedArgumentsAreHarmless) {
  // Formats may come from other drivers' strings: they cannot make the
  // formatter read what was not passed or read it as another type.
  const Case cases[] = {
      {"no arguments at all", u"%d %x %s %a %c %g %r|", {}, u"0 0     EFI_SUCCESS|"},
      {"more conversions than arguments", u"%d %d %d", {1}, u"1 0 0"},
      {"a number under s", u"[%s]", {5}, u"[]"},
      {"a number under g", u"[%g]", {5}, u"[]"},
      {"a string under g", u"[%g]", {u"text"}, u"[]"},
      {"a string under c", u"[%c]", {u"text"}, u"[]"},
      {"a null string", u"[%s]", {static_cast<const CHAR16*>(nullptr)}, u"[]"},
      {"a null ASCII string", u"[%a]", {static_cast<const CHAR8*>(nullptr)}, u"[]"},
      {"a null GUID", u"[%g]", {static_cast<const EFI_GUID*>(nullptr)}, u"[]"},
      {"a NUL character is not written", u"[%c]", {0}, u"[]"},
      {"a huge width is bounded by the capacity", u"%99999999999d", {1}, std::u16string(15, u' '), 16},
  };
  for (const Case& c : cases) EXPECT_EQ(U8(Format(c)), U8(c.expected)) << c.what;
}

// Output is cut at capacity minus one, wherever that falls: with 10 cells, two letters leave room
// for 7 characters of the GUID. Padding uses the same room, so %05d of 42 in 4 cells gives 000 and
// no significant digit. The returned count is the length after the cut, not the length the full
// text would have had.
TEST(Formatter, CapacityCountsTheTerminator) {
  const Case cases[] = {
      {"string cut", u"%s", {u"abcdefgh"}, u"abcde", 6},
      {"capacity 1 writes only the terminator", u"%s", {u"abc"}, u"", 1},
      {"capacity 2", u"xyz", {}, u"x", 2},
      {"exact fit", u"abc", {}, u"abc", 4},
      {"padding counts", u"%05d", {42}, u"000", 4},
      {"GUID cut with the remaining room", u"ab%g", {&kEfiGlobalVariableGuid}, u"ab8be4df6", 10},
      {"status name cut", u"%r", {EFI_NOT_FOUND}, u"EFI_NOT", 8},
      {"unknown status cut", u"%r", {0x8000000000000022ull}, u"Status Code(2", 14},
      {"literal after a full conversion", u"%d-", {123}, u"123", 4},
      {"zero capacity is unbounded", u"%s%s", {u"abc", u"def"}, u"abcdef", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(U8(Format(c)), U8(c.expected)) << c.what;

  CHAR16 buffer[8];
  // A null buffer or a null format gives the error value instead of a count. Each call has just
  // one of the two missing, so both checks are exercised separately.
  EXPECT_EQ(engine::EngineSPrint(nullptr, 8, u"x"), engine::kPrintError);
  EXPECT_EQ(engine::EngineSPrint(buffer, 8, nullptr), engine::kPrintError);
}

// The top bits of a status select a group and the rest is the index within it. The table tries the
// first value past the end of each group, such as 0xA000000000000003, which must give null and not
// a neighbouring name. Error 0, the bare top bit, has no name either.
TEST(Formatter, StatusNameTable) {
  struct {
    EFI_STATUS status;
    const char* name;  // null: no name
  } cases[] = {
      {EFI_SUCCESS, "EFI_SUCCESS"},
      {EFI_WARN_UNKNOWN_GLYPH, "EFI_WARN_UNKNOWN_GLYPH"},
      {EFI_WARN_BUFFER_TOO_SMALL, "EFI_WARN_BUFFER_TOO_SMALL"},
      {EFI_WARN_STALE_DATA, nullptr},
      {EFI_LOAD_ERROR, "EFI_LOAD_ERROR"},
      {EFI_BUFFER_TOO_SMALL, "EFI_BUFFER_TOO_SMALL"},
      {EFI_END_OF_MEDIA, "EFI_END_OF_MEDIA"},
      {EFIERR(29), "EFI_UNDEFINED_29"},
      {EFIERR(30), "EFI_UNDEFINED_30"},
      {EFI_END_OF_FILE, "EFI_END_OF_FILE"},
      {EFI_INVALID_LANGUAGE, "EFI_INVALID_LANGUAGE"},
      {0x8000000000000021ull, "EFI_COMPROMISED_DATA"},
      {EFI_IP_ADDRESS_CONFLICT, nullptr},
      {0x8000000000000000ull, nullptr},
      {0xA000000000000000ull, "EFI_INTERRUPT_PENDING"},
      {0xA000000000000001ull, "EFI_REQUEST_UNLOAD_IMAGE"},
      {0xA000000000000002ull, "EFI_NOT_AVAILABLE_YET"},
      {0xA000000000000003ull, nullptr},
      {0x2000000000000000ull, "EFI_WARN_INTERRUPT_SOURCE_PENDING"},
      {0x2000000000000001ull, "EFI_WARN_INTERRUPT_SOURCE_QUIESCED"},
      {0x2000000000000002ull, nullptr},
      {0xC000000000000000ull, ""},
      {0xC000000000000001ull, "EFI_DBE_EOF"},
      {0xC000000000000002ull, "EFI_DBE_BOF"},
      {0xC000000000000003ull, nullptr},
  };
  for (auto& c : cases) {
    const CHAR8* name = engine::EngineStatusName(c.status);
    // Tests the expected pointer, not its text, because an empty name and no name are different
    // results. Status 0xC000000000000000 has to return a real empty string, and the string
    // comparison below would fail on null.
    if (!c.name)
      EXPECT_EQ(name, nullptr) << std::hex << c.status;
    else
      EXPECT_STREQ(name, c.name) << std::hex << c.status;
  }
}

// A scoped enum does not convert to an integer by itself and a plain one does, so the two take
// different ways into the formatter's argument type.
enum class Small : UINT16 { Seven = 7 };
enum Plain { kThree = 3 };

// Formats through the variadic form, so the arguments take their
// declared types.
template <class... A>
std::string Print(const CHAR16* format, const A&... args) {
  // Room for 63 characters; a longer expected text would come back cut.
  CHAR16 out[64];
  UINTN n = engine::EngineSPrint(out, 64, format, args...);
  EXPECT_EQ(n, std::u16string(out).size());
  return U8(out);
}

// Print takes its arguments by reference, so an array stays an array and a small integer keeps its
// width and sign on the way in. The UINT8 value 200 shows why this matters: read as a signed byte
// it would print as -56.
TEST(Formatter, ArgumentsAreTypedByTheirDeclaredType) {
  CHAR16 name[] = u"buffer";
  const INT64 minusFive = -5;
  const UINT8 big = 200;
  const INT8 minusThree = -3;
  const BOOLEAN yes = TRUE;
  const CHAR8 letter = 'x';
  const UINTN handle = 0xBEEF;
  const UINT16 port = 0x1F;
  EXPECT_EQ(Print(u"%ld", minusFive), "-5");
  EXPECT_EQ(Print(u"%d", big), "200") << "UINT8 is unsigned";
  EXPECT_EQ(Print(u"%d", minusThree), "-3") << "INT8 is signed";
  EXPECT_EQ(Print(u"%d/%d", Small::Seven, kThree), "7/3") << "enums print their value";
  EXPECT_EQ(Print(u"%d", yes), "1");
  EXPECT_EQ(Print(u"%c", letter), "x");
  EXPECT_EQ(Print(u"%s", name), "buffer") << "a CHAR16 array is a string";
  // A bare nullptr has a type of its own, neither string nor GUID pointer, and still has to be
  // accepted and print as empty.
  EXPECT_EQ(Print(u"[%s]", nullptr), "[]");
  EXPECT_EQ(Print(u"%r", EFI_ACCESS_DENIED), "EFI_ACCESS_DENIED");
  EXPECT_EQ(Print(u"Driver At Handle %x", handle), "Driver At Handle beef");
  EXPECT_EQ(Print(u"USB %xh - Mass Storage Device", port), "USB 1fh - Mass Storage Device");
  EXPECT_EQ(Print(u"%g", &kEfiGlobalVariableGuid), "8be4df61-93ca-11d2-aa0d-00e098032b8c");

  CHAR16 out[16];
  // This form takes no capacity, so the caller must know that the text fits: here 3 characters and
  // a terminator in 16 cells.
  EXPECT_EQ(engine::EngineSPrintUnbounded(out, u"%s=%d", u"a", 1), 3u);
  EXPECT_EQ(U8(out), "a=1");
}

// The format is ASCII here, while arguments keep their own type, so a UTF-16 string can be printed
// into the ASCII buffer. A character outside ASCII becomes a question mark, so w and an accented e
// come out as w?.
TEST(Formatter, AsciiOutput) {
  // Shared by all the cases and not cleared between them. If the terminator after abc were
  // missing, the text of the case before would show through as abc0BEEF.
  CHAR8 out[64];
  struct {
    const char* format;
    std::vector<FmtArg> args;
    UINTN capacity;
    std::string expected;
  } cases[] = {
      {"%d.%d.%d.%d", {192, 168, 0, 1}, 32, "192.168.0.1"},
      {"Status = %r", {EFI_TIMEOUT}, 32, "Status = EFI_TIMEOUT"},
      {"%s|%a", {u"w\u00e9", "n"}, 32, "w?|n"},
      {"%08X", {0xBEEFu}, 32, "0000BEEF"},
      {"%s", {"abcdefgh"}, 4, "abc"},
      {"%g", {&kEfiGlobalVariableGuid}, 40, "8be4df61-93ca-11d2-aa0d-00e098032b8c"},
  };
  for (auto& c : cases) {
    UINTN n = engine::EngineAsciiVSPrint(out, c.capacity, c.format, FmtArgs{c.args.data(), c.args.size()});
    EXPECT_EQ(std::string(out), c.expected) << c.format;
    EXPECT_EQ(n, c.expected.size()) << c.format;
  }
}

// Two digits are a minimum and not a limit: 7 becomes 07, while 123 keeps all three digits.
TEST(Formatter, TwoDigits) {
  struct {
    UINTN number;
    const char* expected;
  } cases[] = {{0, "00"}, {7, "07"}, {9, "09"}, {10, "10"}, {59, "59"}, {123, "123"}};
  for (auto& c : cases) {
    CHAR16 buffer[10];
    // The buffer itself is returned, so the call can be used directly as a string argument.
    EXPECT_EQ(engine::FormatTwoDigits(c.number, buffer), buffer);
    EXPECT_EQ(U8(buffer), c.expected) << c.number;
  }
}

}  // namespace
