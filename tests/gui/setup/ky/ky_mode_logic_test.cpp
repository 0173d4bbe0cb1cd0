// The KY mode page's rules: the tuning carousel, the memory-profile
// choices, the fan chart's pixels and the boot order after a drag.
#include "gui/setup/ky/ky_mode_logic.h"

#include <gtest/gtest.h>

#include <vector>

namespace gui {
namespace {

TEST(KyTuningCarousel, ArrowsRunOverTheModesTheProcessorHas) {
  struct Case {
    UINT8 mode;
    bool noPowerSaving;
    UINT8 previous, next;
  } cases[] = {
      {0, false, 2, 1},
      {1, false, 0, 2},
      {2, false, 1, 0},
      // Customized (3) is only shown: both arrows lead back into the carousel.
      {3, false, 2, 0},
      // Without the power-saving mode the carousel is 1-2.
      {1, true, 2, 2},
      {2, true, 1, 1},
      {3, true, 2, 1},
      // A stored mode past the count is taken as the last one.
      {9, false, 2, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TuningModePrevious(c.mode, 4, c.noPowerSaving), c.previous) << int(c.mode) << c.noPowerSaving;
    EXPECT_EQ(TuningModeNext(c.mode, 4, c.noPowerSaving), c.next) << int(c.mode) << c.noPowerSaving;
  }
}

TEST(KyTuningCarousel, WithoutPowerSavingItIsNeverReachedAndCustomizedNeverEither) {
  for (UINT8 start = 0; start < 4; ++start)
    for (bool forward : {false, true}) {
      UINT8 mode = start;
      for (int press = 0; press < 10; ++press) {
        mode = forward ? TuningModeNext(mode, 4, true) : TuningModePrevious(mode, 4, true);
        EXPECT_TRUE(mode == 1 || mode == 2) << "from " << int(start) << " press " << press;
      }
    }
}

TEST(KyMemoryProfile, ChoicesFollowWhatTheDimmsOffer) {
  const MemoryProfileStrings s = {408, 409, 411};
  struct Case {
    UINT8 availability;
    std::vector<UINT16> ids;
    UINT8 disabled;
  } cases[] = {
      {0, {411}, 0},           {1, {408, 411}, 1}, {2, {409, 411}, 1},
      {3, {408, 409, 411}, 2}, {7, {411}, 0},  // an unknown answer offers nothing but "Disabled"
  };
  for (const Case& c : cases) {
    UINT16 ids[3] = {};
    UINT8 disabled = 0xEE;
    UINT8 n = MemoryProfileChoices(c.availability, s, ids, &disabled);
    EXPECT_EQ(std::vector<UINT16>(ids, ids + n), c.ids) << int(c.availability);
    EXPECT_EQ(disabled, c.disabled) << int(c.availability);
  }
  // None chosen yet (255) and an index past the list show "Disabled".
  EXPECT_EQ(MemoryProfileIndex(255, 3, 2), 2);
  EXPECT_EQ(MemoryProfileIndex(5, 3, 2), 2);
  EXPECT_EQ(MemoryProfileIndex(1, 3, 2), 1);
}

TEST(KyFanChart, PointsAreRoundedPixelsOfClampedValues) {
  struct Case {
    UINT32 temperature, duty, x, y;
  } cases[] = {
      {0, 0, 0, 143},
      {100, 255, 236, 0},
      {50, 128, 118, 72},
      {30, 77, 71, 100},
      {200, 300, 236, 0},                // out of range: clamped first
      {0xFFFFFFF6, 0xFFFFFFFB, 0, 143},  // negative (-10 degrees, -5): clamped to 0
  };
  for (const Case& c : cases) {
    FanControlRecord in = {};
    for (UINTN i = 0; i < 5; ++i) {
      in.Words[kFanRecordStandard + i] = c.temperature;
      in.Words[kFanRecordStandard + 5 + i] = c.duty;
    }
    FanControlRecord out = {};
    ConvertFanRecordToChart(in, &out);
    // The Standard curve is the chart's first table (word 4).
    EXPECT_EQ(out.Words[4], c.x) << c.temperature << " " << c.duty;
    EXPECT_EQ(out.Words[9], c.y) << c.temperature << " " << c.duty;
  }
}

TEST(KyFanChart, EachProfilesCurveLandsWhereTheChartReadsThatProfile) {
  // The chart reads the curve of profile k (its word 1) from byte 16, 96,
  // 56, 176 or 136: Standard, Silent, Turbo, Manual, Full Speed.
  const UINTN chartWord[5] = {16 / 4, 96 / 4, 56 / 4, 176 / 4, 136 / 4};
  const UINTN recordWord[5] = {kFanRecordStandard, kFanRecordSilent, kFanRecordTurbo, kFanRecordManual,
                               kFanRecordFullSpeedSet};
  FanControlRecord in = {};
  in.Words[kFanRecordProfile] = 1;
  for (UINTN b = 0; b < 5; ++b) in.Words[recordWord[b]] = UINT32(10 * (b + 1));  // first temperature
  FanControlRecord out = {};
  ConvertFanRecordToChart(in, &out);
  EXPECT_EQ(out.Words[kFanRecordProfile], 1u);
  for (UINTN b = 0; b < 5; ++b) EXPECT_EQ(out.Words[chartWord[b]], (236 * 10 * (b + 1) + 50) / 100) << b;
}

TEST(KyBootOrder, ADragReordersTheShownEntriesAndKeepsTheOthersInTheirSlots) {
  struct Case {
    const char* what;
    std::vector<UINT16> current, shown, dragged;
    bool ok;
    std::vector<UINT16> result;
  } cases[] = {
      {"all shown", {0, 1, 2, 3}, {0, 1, 2, 3}, {1, 0, 2, 3}, true, {1, 0, 2, 3}},
      {"a hidden option keeps its slot", {0, 1, 2, 3}, {0, 2, 3}, {2, 0, 3}, true, {2, 1, 0, 3}},
      {"the disabled marker keeps its slot", {4, 0xFFFF, 5}, {4, 5}, {5, 4}, true, {5, 0xFFFF, 4}},
      {"an entry twice", {0, 1, 2}, {0, 1, 2}, {1, 1, 2}, false, {}},
      {"an entry the list never showed", {0, 1, 2}, {0, 1, 2}, {0, 1, 9}, false, {}},
      {"the empty slots of a short report", {0, 1, 2, 3}, {0, 1, 2}, {0, 0, 0}, false, {}},
      {"a shown entry gone from the order", {0, 1}, {0, 7}, {7, 0}, false, {}},
  };
  for (const Case& c : cases) {
    std::vector<UINT16> out(c.current.size(), 0xABCD);
    bool ok = MergeDraggedBootOrder(c.current.data(), c.current.size(), c.shown.data(), c.dragged.data(),
                                    c.shown.size(), out.data());
    EXPECT_EQ(ok, c.ok) << c.what;
    if (c.ok)
      EXPECT_EQ(out, c.result) << c.what;
    else
      EXPECT_EQ(out, std::vector<UINT16>(c.current.size(), 0xABCD)) << c.what << ": nothing written";
  }
}

}  // namespace
}  // namespace gui
