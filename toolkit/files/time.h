// Calendar arithmetic for file times: seconds since 1970-01-01 00:00:00 UTC.
// Include it as "toolkit/files/time.h"; the C library's header is <ctime>.
#pragma once

#include <cstdint>

// 1 for a leap year of the Gregorian calendar.
int leap_year(int year);
// Seconds since 1970 of a UTC date; month 1-12, day 1-31. The day of the
// week and the milliseconds are ignored. Years before 1970 give negative
// values.
int64_t time_from_date(int year, int month, int day_of_week, int day, int hour, int minute, int second,
                       int milliseconds);
