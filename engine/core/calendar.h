// The Gregorian calendar of the firmware's dates: leap years, month
// lengths and the weekday. Every date the setup shows, steps or stores
// goes through these, so that no path writes a day past its month's end
// (the real-time clock's SetTime refuses such a date).
//
// Pure functions of their arguments; no state.
#pragma once

#include <stdint.h>

#include "uefi/types.h"

namespace engine {

// Divisible by 4, except the centuries not divisible by 400 (1900 and
// 2100 are not leap years, 2000 is).
bool IsLeapYear(uint32_t year);

// Days of a month (1-12) of a year: 28-31; 0 for a month outside 1-12.
uint8_t DaysInMonth(uint32_t year, uint32_t month);

// Month 1-12 and day 1 to the month's length.
bool IsValidDate(uint32_t year, uint32_t month, uint32_t day);

// The weekday of a date, 0 Sunday to 6 Saturday, by Gauss's rule (January
// and February count as months 11 and 12 of the year before). Defined for
// every year from 1 on; a month outside 1-12 is taken as given.
uint8_t DayOfWeek(uint32_t year, uint32_t month, uint32_t day);

// The weekday of a time's year, month and day.
uint8_t GetDayOfWeek(const EFI_TIME* time);

}  // namespace engine
