// Calendar arithmetic for file times. leap_year shares this module with
// time_from_date, its only reason to exist.
#include "toolkit/files/time.h"

// A year divisible by 4 is a leap year unless it is a century not divisible by 400: 2000 gives 1,
// 1900 gives 0.
int leap_year(int year) {
  if (year % 4 != 0) return 0;
  if (year % 400 == 0) return 1;
  return year % 100 != 0;
}

int64_t time_from_date(int year, int month, int day_of_week, int day, int hour, int minute, int second,
                       int milliseconds) {
  (void)day_of_week;
  (void)milliseconds;
  static const int month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  constexpr int64_t DAY = 86400;
  int64_t t = 0;
  // Whole years from 1970 up to year add their days, and years from year up to 1970 subtract them:
  // 1972 starts 730 days, 63072000 seconds, after 1970.
  for (int y = 1970; y < year; y++) t += 365 * DAY + (leap_year(y) ? DAY : 0);
  for (int y = year; y < 1970; y++) t -= 365 * DAY + (leap_year(y) ? DAY : 0);
  if (month > 2 && leap_year(year)) t += DAY;
  // The m <= 12 bound keeps month_days in range; 1970-03-01 gives 31 + 28 days, 5097600 seconds.
  for (int m = 1; m < month && m <= 12; m++) t += month_days[m - 1] * DAY;
  t += static_cast<int64_t>(day - 1) * DAY + static_cast<int64_t>(hour) * 3600 + minute * 60 + second;
  return t;
}
