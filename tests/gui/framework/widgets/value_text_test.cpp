// Value texts both ways, as tables: every number kind in each display
// format (the limits of each width, INT64_MIN included), booleans, dates
// and times (garbage clock fields too), the hex parse's 16-digit bound,
// the decimal parse, digit counts, and every binding kind released.
#include "gui/framework/widgets/value_text.h"

#include <cstring>
#include <string>

#include "base/pool.h"
#include "support/test_machine.h"

namespace {

using namespace gui;

// Takes over the text: copies it, gives the block back to the pool and returns the copy. A null
// becomes a visible word, so a missing text can be told from an empty one in a table.
std::u16string Take(CHAR16* t) {
  if (!t) return u"<null>";
  std::u16string s(reinterpret_cast<const char16_t*>(t));
  fw::PoolFree(t);
  return s;
}

class ValueText : public fwtest::MachineTest {};

TEST_F(ValueText, NumbersInEachFormat) {
  struct Case {
    const char* what;
    uint32_t kind;
    // The bits are those of the kind's own width: -1 as an s8 is 0xFF and not 64 ones. The signed
    // kinds have to extend the sign themselves.
    uint64_t bits;
    uint8_t format;
    std::u16string text;
  } cases[] = {
      {"u8 255 hex", kValueU8, 255, kFormatHex, u"FF"},
      {"u8 255 unsigned", kValueU8, 255, kFormatUnsigned, u"255"},
      {"s8 -1 signed", kValueS8, 0xFF, kFormatSigned, u"-1"},
      {"s8 -1 hex shows its own width", kValueS8, 0xFF, kFormatHex, u"FF"},
      {"s8 -128", kValueS8, 0x80, kFormatSigned, u"-128"},
      {"u16 max", kValueU16, 0xFFFF, kFormatUnsigned, u"65535"},
      {"s16 min", kValueS16, 0x8000, kFormatSigned, u"-32768"},
      {"u32 max", kValueU32, 0xFFFFFFFF, kFormatSigned, u"4294967295"},
      {"s32 min", kValueS32, 0x80000000, kFormatSigned, u"-2147483648"},
      {"u64 above int64 has no sign", kValueU64, 0xFFFFFFFFFFFFFFFF, kFormatSigned, u"18446744073709551615"},
      {"s64 min", kValueS64, 0x8000000000000000, kFormatSigned, u"-9223372036854775808"},
      {"s64 max", kValueS64, 0x7FFFFFFFFFFFFFFF, kFormatUnsigned, u"9223372036854775807"},
      {"u64 hex", kValueU64, 0x123456789ABCDEF0, kFormatHex, u"123456789ABCDEF0"},
      {"zero", kValueU32, 0, kFormatHex, u"0"},
      {"unknown format: empty", kValueU32, 7, 0x30, u""},
  };
  // The format does not decide about the sign alone. An unsigned kind shown as signed stays
  // positive, and hex shows a negative number's bits in its own width, FF for the s8 -1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One 64-bit block serves every width. The lowest byte comes first in memory, so a narrow kind
    // reads the low part of the bits: 0x80 as an s8 is -128.
    uint64_t block = c.bits;
    // Starts as a pointer that is not null and not valid. ValueToText has to overwrite it without
    // reading or freeing it, and an output left alone could not pass.
    CHAR16* t = reinterpret_cast<CHAR16*>(1);
    ValueToText(&block, &t, c.kind, c.format);
    EXPECT_EQ(Take(t), c.text);
  }
  CHAR16 buf[kDecimalTextUnits];
  // INT64_MIN is the edge case, as its positive counterpart does not fit into an int64_t. It is
  // also the longest text, 20 characters and the terminator, and has to fit into
  // kDecimalTextUnits.
  for (auto [v, s] :
       {std::pair<int64_t, std::u16string>{0, u"0"}, {-45, u"-45"}, {INT64_MIN, u"-9223372036854775808"}}) {
    IntToDecimalString(v, buf);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buf)), s);
  }
}

TEST_F(ValueText, OtherKinds) {
  // A boolean is shown as 0 or 1 and not as its byte, so 2 gives "1".
  uint8_t two = 2, zero = 0;
  TimeRecord date = {2011, 3, 7, 9, 5, 0};
  // The largest value in each field gives the longest texts: 13 characters for a date instead of
  // the usual 10, and 11 for a time instead of 8. A buffer sized for valid clocks would overflow.
  TimeRecord garbage = {65535, 255, 255, 255, 255, 255};
  const char16_t* str = u"Enabled";
  struct Case {
    const char* what;
    // For the text kinds the block is the text itself, not a pointer to one, which is why str is
    // passed as it stands.
    const void* block;
    uint32_t kind;
    std::u16string text;
  } cases[] = {
      {"boolean 2", &two, kValueBoolean, u"1"},
      {"boolean 0", &zero, kValueBoolean, u"0"},
      {"date", &date, kValueDate, u"03/07/2011"},
      {"time", &date, kValueTime, u"09:05:00"},
      {"short time", &date, kValueShortTime, u"09:05"},
      {"garbage date fits", &garbage, kValueDate, u"255/255/65535"},
      {"garbage time fits", &garbage, kValueTime, u"255:255:255"},
      {"string", str, kValueString, u"Enabled"},
      {"option text", str, kValueOption, u"Enabled"},
      {"password", str, kValuePassword, u"Enabled"},
      {"string 115", str, kValueText, u"Enabled"},
      {"unknown kind", str, 999, u"<null>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Null at the start, because the unknown kind is expected to end with no text.
    CHAR16* t = nullptr;
    ValueToText(c.block, &t, c.kind, kFormatSigned);
    EXPECT_EQ(Take(t), c.text);
  }
}

TEST_F(ValueText, TextsBackToValues) {
  struct Case {
    const char* what;
    std::u16string text;
    uint32_t kind;
    uint8_t format;
    // Set for texts that are refused or never parsed. The output is then null and the value column
    // is not looked at.
    bool isNull;
    uint64_t value;
  } cases[] = {
      {"hex 1f", u"1f", kValueU32, kFormatHex, false, 31},
      {"hex 1g", u"1g", kValueU32, kFormatHex, true, 0},
      {"hex empty", u"", kValueU32, kFormatHex, false, 0},
      {"hex 16 digits", u"FFFFFFFFFFFFFFFF", kValueU64, kFormatHex, false, ~0ull},
      {"hex leading zeros are free", u"0000000000000000001", kValueU64, kFormatHex, false, 1},
      {"hex 17 digits refused", u"10000000000000000", kValueU64, kFormatHex, true, 0},
      {"decimal with blanks and junk", u"  -12abc", kValueS32, kFormatSigned, false, uint64_t(-12)},
      {"decimal plus", u"+7", kValueU8, kFormatUnsigned, false, 7},
      {"decimal no digits", u"abc", kValueU8, kFormatUnsigned, false, 0},
      {"decimal beyond 64 bits", u"99999999999999999999", kValueU64, kFormatUnsigned, false, ~0ull},
      {"decimal ignores a hex reading", u"12", kValueU8, kFormatSigned, false, 12},
      {"115 is never parsed", u"x", kValueText, kFormatSigned, true, 0},
      {"short time is never parsed", u"09:05", kValueShortTime, kFormatSigned, true, 0},
  };
  // Hex and decimal fail differently. Hex refuses a foreign digit or a 17th significant one, with
  // leading zeros not counted. Decimal skips blanks, stops at the first character that is no
  // digit, and stays at the largest value when the number is too big for 64 bits.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The invalid start value tells apart three outcomes: null was written, a block was written,
    // or the output was not touched.
    void* out = reinterpret_cast<void*>(1);
    TextToValue(reinterpret_cast<const CHAR16*>(c.text.c_str()), &out, c.kind, c.format);
    if (c.isNull) {
      EXPECT_EQ(out, nullptr);
      continue;
    }
    ASSERT_NE(out, nullptr);
    ASSERT_NE(out, reinterpret_cast<void*>(1));
    // All eight bytes are read whatever the kind, so the parser has to deliver a full 64-bit
    // value: -12 for an s32 comes back with its sign extended.
    EXPECT_EQ(*static_cast<uint64_t*>(out), c.value);
    fw::PoolFree(out);
  }
  // Texts come back as copies; booleans, dates and times leave out alone.
  void* out = nullptr;
  TextToValue(u"abc", &out, kValuePassword, 0);
  // Take frees the result, which works because it is a pool copy and not the literal that was
  // passed in.
  EXPECT_EQ(Take(static_cast<CHAR16*>(out)), u"abc");
  out = reinterpret_cast<void*>(1);
  TextToValue(u"1", &out, kValueBoolean, 0);
  // The start value is still there, unlike the kinds above that are never parsed but have null
  // written.
  EXPECT_EQ(out, reinterpret_cast<void*>(1));
}

TEST_F(ValueText, DigitCounts) {
  struct Case {
    const char* what;
    uint32_t kind;
    uint64_t bits;
    uint8_t format;
    // The count includes the minus sign: -5 has 2 and INT64_MIN has 19 + 1 = 20. A zero counts as
    // no digits, and so does an unknown format.
    uint16_t digits;
  } cases[] = {
      {"-5 signed", kValueS32, uint32_t(-5), kFormatSigned, 2},
      {"0", kValueU32, 0, kFormatSigned, 0},
      {"0x100 hex", kValueU32, 0x100, kFormatHex, 3},
      {"-128", kValueS8, 0x80, kFormatSigned, 4},
      {"int64 min", kValueS64, 0x8000000000000000, kFormatSigned, 20},
      {"u64 max unsigned", kValueU64, ~0ull, kFormatUnsigned, 20},
      {"other format", kValueU8, 9, 0x40, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // For -5 as an s32 only the low four bytes are set, so the sign is found only if the block is
    // read in the kind's own width.
    uint64_t block = c.bits;
    EXPECT_EQ(DigitCount(&block, c.format, c.kind), c.digits);
  }
}

TEST_F(ValueText, EveryBindingKindIsReleased) {
  // The pool counts blocks: nothing may stay behind (numeric limits
  // included, which would leak on every rebind).
  const uint64_t serial = m->pool().Serial();
  // Relies on the numeric kinds having consecutive numbers from kBindingS8 to kBindingU64.
  for (uint32_t kind = kBindingS8; kind <= kBindingU64; ++kind) {
    void* r = fw::PoolAllocZero(32);
    *static_cast<uint32_t*>(r) = kind;
    FreeBinding(r, kind);
  }
  auto* list = static_cast<OptionListBinding*>(fw::PoolAllocZero(sizeof(OptionListBinding)));
  list->kind = kBindingOptionList;
  list->count = 2;
  list->options = static_cast<OptionEntry*>(fw::PoolAllocZero(2 * sizeof(OptionEntry)));
  // The option array belongs to the binding, the texts in it do not. This one is a literal, which
  // the pool could not take back.
  list->options[0].text = u"kept by its builder";
  FreeBinding(list, kBindingOptionList);
  // All zero, so there is no option array to free; the kind comes from the argument alone.
  auto* empty = static_cast<OptionListBinding*>(fw::PoolAllocZero(sizeof(OptionListBinding)));
  FreeBinding(empty, kBindingOptionList);
  auto* plain = static_cast<PlainBinding*>(fw::PoolAllocZero(sizeof(PlainBinding)));
  FreeBinding(plain, kBindingPlain);
  // A null binding is accepted and nothing is freed.
  FreeBinding(nullptr, kBindingPlain);
  EXPECT_TRUE(m->pool().LiveSince(serial).empty());

  // These bindings live on the stack and are only read, never passed to FreeBinding.
  S64Binding s64 = {kBindingS64, -5, 5, -3, kFormatSigned};
  NumberLimits l;
  ASSERT_TRUE(ReadNumberLimits(&s64, kBindingS64, &l));
  EXPECT_TRUE(l.isSigned);
  EXPECT_EQ(l.min, -5);
  EXPECT_EQ(l.step, 0u);  // a negative step steps nothing
  U8Binding u8 = {kBindingU8, 10, 200, 5, kFormatHex};
  ASSERT_TRUE(ReadNumberLimits(&u8, kBindingU8, &l));
  // The limits of an unsigned kind are read from umax, those of a signed one from min, as above;
  // isSigned tells which apply.
  EXPECT_EQ(l.umax, 200u);
  EXPECT_EQ(l.format, kFormatHex);
  // A kind that is no number has no limits, and the result says so.
  EXPECT_FALSE(ReadNumberLimits(&u8, kBindingPlain, &l));
}

}  // namespace
