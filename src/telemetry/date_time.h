#pragma once
// Date-time values in days since 1899-12-30, the fraction being the time of day.
#include <optional>
#include <string>

namespace tavolix {

// The value of the given date and time, or nothing when they do not form a
// valid date and time (month 1-12, an existing day, hour 0-23, minute and
// second 0-59, year 1-9999).
std::optional<double> EncodeDateTime(int year, int month, int day, int hour, int minute,
                                     int second);

// Today's local date at 00:00.
double TodayAtMidnight();

// "YYYY-MM-DD HH:MM:SS", to the nearest second; empty for values outside
// years 1 to 9999 or not finite.
std::string DateTimeToText(double value);

} // namespace tavolix
