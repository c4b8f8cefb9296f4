/*
 * Converts between calendar dates and day-count values, whose whole part counts days from
 * 1899-12-30 and whose fraction is the time of day, using std::chrono civil-calendar arithmetic.
 * EncodeDateTime checks and builds a value, TodayAtMidnight passes it the local date, and
 * DateTimeToText turns a value back into text.
 */
#include "telemetry/date_time.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace tavolix {

namespace {
constexpr std::chrono::sys_days kEpoch =
    std::chrono::sys_days{std::chrono::year{1899} / std::chrono::December / 30};
}

std::optional<double> EncodeDateTime(int year, int month, int day, int hour, int minute,
                                     int second) {
    using namespace std::chrono;
    if (year < 1 || year > 9999 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59) {
        return std::nullopt;
    }
    const year_month_day ymd{std::chrono::year{year},
                             std::chrono::month{static_cast<unsigned>(month)},
                             std::chrono::day{static_cast<unsigned>(day)}};
    // The explicit month and day checks do not leave everything to ok(), because a negative int
    // cast to unsigned falls outside the range chrono promises to keep.
    if (month < 1 || month > 12 || day < 1 || !ymd.ok()) {
        return std::nullopt;
    }
    // Example: 2000-01-01 12:00:00 gives 36526 days and a fraction of 0.5, so the value is
    // 36526.5.
    const double days = static_cast<double>((sys_days{ymd} - kEpoch).count());
    const double frac = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    // Before the epoch the fraction counts away from zero, as in the format.
    return days < 0 ? days - frac : days + frac;
}

double TodayAtMidnight() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets in the next line.
    localtime_r(&now, &local);
    return *EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, 0, 0, 0);
}

std::string DateTimeToText(double value) {
    using namespace std::chrono;
    // These bounds are the first day of year 1 and the last day of year 9999.
    if (!std::isfinite(value) || value < -693593.0 || value > 2958466.0) {
        return {};
    }
    double days = std::trunc(value);
    double frac = std::fabs(value - days);
    // Rounding can reach a whole day; for example, a fraction of 0.9999999 gives 86400 seconds,
    // which rolls one day further away from zero.
    long long secs = std::llround(frac * 86400.0);
    if (secs >= 86400) {
        secs -= 86400;
        days += value < 0 ? -1 : 1;
    }
    // Example: -1.25 gives days -1 and a fraction of 0.25, so the text is 1899-12-29 06:00:00.
    const year_month_day ymd{kEpoch + std::chrono::days{static_cast<long long>(days)}};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02lld:%02lld:%02lld",
                  static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), secs / 3600, (secs / 60) % 60, secs % 60);
    return buf;
}

} // namespace tavolix
