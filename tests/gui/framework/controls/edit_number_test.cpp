// The numeric edit box's steps, range check and snap: signed and unsigned
// orders, and no wrap at the 64-bit limits.
#include "gui/framework/controls/edit_number.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using gui::NumberLimits;

uint64_t S(int64_t v) { return uint64_t(v); }

TEST(EditNumber, StepsStayInRangeWithoutWrapping) {
  const NumberLimits byte = {false, 0x10, 0, 255, 5};
  const NumberLimits signedByte = {true, 0x00, S(-128), 127, 10};
  const NumberLimits wideU = {false, 0x10, 0, UINT64_MAX, 10};
  const NumberLimits wideS = {true, 0x00, S(INT64_MIN), S(INT64_MAX), 3};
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
      {"step 0 changes nothing", {false, 0x10, 0, 9, 0}, 4, true, 4},
  };
  for (const auto& r : rows) EXPECT_EQ(gui::StepNumber(r.limits, r.value, r.up), r.want) << r.what;
}

TEST(EditNumber, RangeAndSnap) {
  const NumberLimits byte = {false, 0x10, 0, 255, 5};
  const NumberLimits offset = {true, 0x00, S(-7), 20, 4};
  const NumberLimits wideS = {true, 0x00, S(INT64_MIN), S(INT64_MAX), 1000};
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
  EXPECT_EQ(gui::SnapToStep(wideS, S(INT64_MAX)), S(INT64_MAX) - ((uint64_t(1) << 63) + INT64_MAX) % 1000);
  EXPECT_EQ(gui::SnapToStep({false, 0x10, 0, 9, 0}, 7), 7u);
}

}  // namespace
