// The numeric edit box's steps, range check and snap: signed and unsigned
// orders, and no wrap at the 64-bit limits.
#include "gui/framework/controls/edit_number.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using gui::NumberLimits;

// Signed numbers travel through the limits code as their 64-bit pattern in a uint64_t, so S(-5) is
// 2^64 - 5. Inputs and expected results both go through this cast, which lets one table hold
// signed and unsigned rows.
uint64_t S(int64_t v) { return uint64_t(v); }
// The leading false selects the unsigned pair of limits; the signed pair stays 0 and must not
// influence the result.
NumberLimits U(uint64_t min, uint64_t max, uint64_t step) { return {false, 0, 0, min, max, step, 0x10}; }
NumberLimits I(int64_t min, int64_t max, uint64_t step) { return {true, min, max, 0, 0, step, 0x00}; }

// A step that would leave the range is dropped, not cut to the limit: 252 + 5 is 257, so the value
// stays 252, while 250 + 5 lands on 255 and is taken. From 300, already above the range, minus
// still gives 295, so a bad value can be walked back.
TEST(EditNumber, StepsStayInRangeWithoutWrapping) {
  const NumberLimits byte = U(0, 255, 5);
  const NumberLimits signedByte = I(-128, 127, 10);
  const NumberLimits wideU = U(0, UINT64_MAX, 10);
  // With limits at the ends of the type, adding first and comparing afterwards would overflow.
  // INT64_MAX - 1 has room for 1, less than the step of 3, and stays.
  const NumberLimits wideS = I(INT64_MIN, INT64_MAX, 3);
  const struct {
    const char* what;
    NumberLimits limits;
    uint64_t value;
    bool up;
    uint64_t want;
  } rows[] = {
      {"plus", byte, 10, true, 15},
      {"plus to the maximum", byte, 250, true, 255},
      {"plus past the maximum", byte, 252, true, 252},
      {"minus at 0 stays", byte, 0, false, 0},
      {"minus to the minimum", byte, 5, false, 0},
      {"above the range: plus stays", byte, 300, true, 300},
      {"above the range: minus moves toward it", byte, 300, false, 295},
      {"signed minus", signedByte, S(-100), false, S(-110)},
      {"signed minus past the minimum", signedByte, S(-120), false, S(-120)},
      {"signed plus across 0", signedByte, S(-5), true, 5},
      {"signed plus past the maximum", signedByte, 120, true, 120},
      {"u64 near the top does not wrap", wideU, UINT64_MAX - 5, true, UINT64_MAX - 5},
      {"u64 at the bottom does not wrap", wideU, 3, false, 3},
      {"s64 near the top does not wrap", wideS, S(INT64_MAX - 1), true, S(INT64_MAX - 1)},
      {"s64 near the bottom does not wrap", wideS, S(INT64_MIN + 2), false, S(INT64_MIN + 2)},
      {"s64 step to the top", wideS, S(INT64_MAX - 3), true, S(INT64_MAX)},
      {"step 0 changes nothing", U(0, 9, 0), 4, true, 4},
  };
  for (const auto& r : rows) EXPECT_EQ(gui::StepNumber(r.limits, r.value, r.up), r.want) << r.what;
}

TEST(EditNumber, RangeAndSnap) {
  const NumberLimits byte = U(0, 255, 5);
  // The grid starts at the minimum, not at 0: 2 is 9 above -7, 9 % 4 leaves 1, and 2 snaps down to
  // 1.
  const NumberLimits offset = I(-7, 20, 4);
  const NumberLimits wideS = I(INT64_MIN, INT64_MAX, 1000);
  EXPECT_TRUE(gui::NumberInRange(byte, 255));
  EXPECT_FALSE(gui::NumberInRange(byte, 256));
  EXPECT_TRUE(gui::NumberInRange(offset, S(-7)));
  EXPECT_FALSE(gui::NumberInRange(offset, S(-8)));
  EXPECT_FALSE(gui::NumberInRange(offset, UINT64_MAX - 100));  // a huge unsigned reading is not in a signed range
  EXPECT_EQ(gui::SnapToStep(byte, 13), 10u);
  EXPECT_EQ(gui::SnapToStep(byte, 15), 15u);
  EXPECT_EQ(gui::SnapToStep(offset, S(-4)), S(-7));  // grid -7, -3, 1, 5 ...
  EXPECT_EQ(gui::SnapToStep(offset, 2), 1u);
  EXPECT_EQ(gui::SnapToStep(offset, 300), 300u);  // out of range: left for the range check
  // The distance from INT64_MIN to INT64_MAX is 2^64 - 1, too large for int64_t, so the expected
  // value is worked out unsigned. Its remainder by 1000 is 615, which is taken off INT64_MAX.
  EXPECT_EQ(gui::SnapToStep(wideS, S(INT64_MAX)), S(INT64_MAX) - ((uint64_t(1) << 63) + INT64_MAX) % 1000);
  // Step 0 means no grid: the value comes back as it is, with no division by 0.
  EXPECT_EQ(gui::SnapToStep(U(0, 9, 0), 7), 7u);
}

// The length a box allows: the longer limit with its sign, at least 1, so
// a range like -128..127 can be typed and committed.
TEST(EditNumber, TextLength) {
  // The base matters as well as the limits: 0xFFFF takes 4 characters in hex but 5 in decimal.
  // Both full 64-bit ranges need 20, the signed one as 19 digits and a minus.
  const struct {
    const char* what;
    NumberLimits limits;
    uint32_t kind;
    uint16_t want;
  } rows[] = {
      {"0..255 decimal", U(0, 255, 1), gui::kValueU8, 3},
      {"-128..127 counts the sign", I(-128, 127, 1), gui::kValueS8, 4},
      {"0..0 still one digit", U(0, 0, 1), gui::kValueU8, 1},
      {"hex 0..0xFFFF", {false, 0, 0, 0, 0xFFFF, 1, 0x20}, gui::kValueU16, 4},
      {"u64 full range", U(0, UINT64_MAX, 1), gui::kValueU64, 20},
      {"s64 full range", I(INT64_MIN, INT64_MAX, 1), gui::kValueS64, 20},
  };
  for (const auto& r : rows) EXPECT_EQ(gui::NumberTextLength(r.limits, r.kind), r.want) << r.what;
}

}  // namespace
