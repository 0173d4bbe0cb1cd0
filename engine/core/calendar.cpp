#include "engine/core/calendar.h"

namespace engine {

bool IsLeapYear(uint32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

uint8_t DaysInMonth(uint32_t year, uint32_t month) {
  static constexpr uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDays[month - 1];
}

bool IsValidDate(uint32_t year, uint32_t month, uint32_t day) { return day >= 1 && day <= DaysInMonth(year, month); }

uint8_t DayOfWeek(uint32_t year, uint32_t month, uint32_t day) {
  // Signed, so that January of year 0 (the year before is -1) and months
  // out of range still give a weekday 0-6 and never wrap.
  int64_t m = month >= 3 ? int64_t(month) - 2 : int64_t(month) + 10;
  int64_t y = month >= 3 ? int64_t(year) : int64_t(year) - 1;
  int64_t c = y / 100, r = y % 100;
  int64_t w = (int64_t(day) + (13 * m - 1) / 5 + r + r / 4 + c / 4 + 5 * c) % 7;
  return uint8_t(w < 0 ? w + 7 : w);
}

uint8_t GetDayOfWeek(const EFI_TIME* time) { return time ? DayOfWeek(time->Year, time->Month, time->Day) : 0; }

}  // namespace engine
