/*
 * Checks the engine's calendar functions against fixed values and against the host's C library.
 * Leap years, month lengths and date checks use small tables, including the century rule. Weekdays
 * are compared for every day of 201 years, with DaysInMonth setting the loop's bounds, so the
 * final count checks the month lengths as well.
 */
#include "engine/core/calendar.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

TEST(Calendar, LeapYearsAndMonthLengths) {
  struct Case {
    uint32_t year;
    bool leap;
  } years[] = {{1900, false}, {2000, true}, {2024, true}, {2023, false}, {2100, false}, {2400, true}, {1996, true}};
  for (const Case& c : years) {
    SCOPED_TRACE(c.year);
    EXPECT_EQ(engine::IsLeapYear(c.year), c.leap);
    EXPECT_EQ(engine::DaysInMonth(c.year, 2), c.leap ? 29 : 28);
    EXPECT_EQ(engine::IsValidDate(c.year, 2, 29), c.leap);
  }
  const uint8_t lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (uint32_t m = 1; m <= 12; ++m) EXPECT_EQ(engine::DaysInMonth(2023, m), lengths[m - 1]) << m;
  // A month outside 1 to 12 has length 0.
  EXPECT_EQ(engine::DaysInMonth(2023, 0), 0);
  EXPECT_EQ(engine::DaysInMonth(2023, 13), 0);
  EXPECT_FALSE(engine::IsValidDate(2023, 4, 31));
  EXPECT_FALSE(engine::IsValidDate(2023, 1, 0));
  EXPECT_FALSE(engine::IsValidDate(2023, 13, 1));
  EXPECT_TRUE(engine::IsValidDate(2023, 12, 31));
}

// Every day from 1 January 1900 to 31 December 2100 against the host's
// calendar (timegm is proleptic Gregorian).
TEST(Calendar, WeekdayOfEveryDayAgainstTheHost) {
  EFI_TIME t = {};
  t.Year = 2026, t.Month = 12, t.Day = 18;
  EXPECT_EQ(engine::GetDayOfWeek(&t), 5);  // a Friday
  int checked = 0;
  for (uint32_t y = 1900; y <= 2100; ++y)
    for (uint32_t m = 1; m <= 12; ++m)
      for (uint32_t d = 1; d <= engine::DaysInMonth(y, m); ++d) {
        std::tm tm = {};
        tm.tm_year = int(y) - 1900, tm.tm_mon = int(m) - 1, tm.tm_mday = int(d), tm.tm_hour = 12;
        std::time_t s = timegm(&tm);
        std::tm back = {};
        gmtime_r(&s, &back);
        // timegm carries impossible dates over: 31 April would come back as 1 May and fail here.
        ASSERT_EQ(back.tm_mday, int(d)) << y << "-" << m << "-" << d << ": not a date of the host's";
        ASSERT_EQ(engine::DayOfWeek(y, m, d), back.tm_wday) << y << "-" << m << "-" << d;
        ++checked;
      }
  // 201 × 365 + 49 = 73414. A month length that was too short would skip days without failing the
  // comparisons above.
  EXPECT_EQ(checked, 73414);  // 201 years, 49 of them leap years
  // Outside every range: still a weekday, never a wrap.
  EXPECT_LT(engine::DayOfWeek(0, 1, 1), 7);
  EXPECT_LT(engine::DayOfWeek(65535, 255, 255), 7);
  EXPECT_EQ(engine::GetDayOfWeek(nullptr), 0);
}

}  // namespace
