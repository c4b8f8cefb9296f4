#include "telemetry/gps_fix.h"

#include "telemetry/date_time.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tavolix {

namespace {
// 1970-01-01 in days since 1899-12-30, and the first and last day of the
// years 1 to 9999 that a date-time value holds.
constexpr double kEpochDays = 25569.0;
constexpr double kFirstDay = -693593.0;
constexpr double kLastDay = 2958466.0;
constexpr double kPi = 3.14159265358979323846;

double Radians(double degrees) {
    return degrees * kPi / 180.0;
}

// Digits at text[at, at + width) as a number; none unless all are digits.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t width) {
    if (at + width > text.size()) {
        return std::nullopt;
    }
    int v = 0;
    const char* first = text.data() + at;
    const auto [ptr, ec] = std::from_chars(first, first + width, v);
    if (ec != std::errc{} || ptr != first + width || *first == '-' || *first == '+') {
        return std::nullopt;
    }
    return v;
}
} // namespace

bool IsFixPosition(double lat, double lon) {
    return std::isfinite(lat) && std::isfinite(lon) && lat != 0 && lon != 0 && lat >= -90 &&
           lat <= 90 && lon >= -180 && lon <= 180;
}

int64_t DaysToEpochSeconds(double days) {
    return std::llround((days - kEpochDays) * 86400.0);
}

std::optional<int64_t> FixTimeSeconds(const TGPSDATA& g) {
    if (g.sUTC != 0) {
        // The readers store today at 00:00 for a record without a date; a
        // fix taken at exactly midnight is given up with it.
        if (!std::isfinite(g.sUTC) || g.sUTC == std::trunc(g.sUTC) || g.sUTC < kFirstDay ||
            g.sUTC > kLastDay) {
            return std::nullopt;
        }
        return DaysToEpochSeconds(g.sUTC);
    }
    if (g.wYear == 0 && g.wMonth == 0 && g.wDay == 0) {
        return std::nullopt;
    }
    if (g.wYear < 0) {
        return std::nullopt;
    }
    const int year = g.wYear < 100 ? 2000 + g.wYear : g.wYear;
    const auto v = EncodeDateTime(year, g.wMonth, g.wDay, g.wHour, g.wMinute, g.wSecond);
    if (!v) {
        return std::nullopt;
    }
    return DaysToEpochSeconds(*v);
}

std::optional<int64_t> DateTextSeconds(std::string_view text) {
    if (text.size() != 16 && text.size() != 19) {
        return std::nullopt;
    }
    if (text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
        (text.size() == 19 && text[16] != ':')) {
        return std::nullopt;
    }
    const auto year = Digits(text, 0, 4);
    const auto month = Digits(text, 5, 2);
    const auto day = Digits(text, 8, 2);
    const auto hour = Digits(text, 11, 2);
    const auto minute = Digits(text, 14, 2);
    const auto second = text.size() == 19 ? Digits(text, 17, 2) : std::optional<int>(0);
    if (!year || !month || !day || !hour || !minute || !second) {
        return std::nullopt;
    }
    const auto v = EncodeDateTime(*year, *month, *day, *hour, *minute, *second);
    if (!v) {
        return std::nullopt;
    }
    return DaysToEpochSeconds(*v);
}

double GreatCircleMetres(double lat1, double lon1, double lat2, double lon2) {
    const double p1 = Radians(lat1);
    const double p2 = Radians(lat2);
    const double dp = p2 - p1;
    const double dl = Radians(lon2 - lon1);
    const double h = std::sin(dp / 2) * std::sin(dp / 2) +
                     std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
    // atan2 rather than asin keeps its precision up to the antipodes.
    const double c = std::clamp(h, 0.0, 1.0);
    return 2 * kEarthMeanRadiusMetres * std::atan2(std::sqrt(c), std::sqrt(1 - c));
}

} // namespace tavolix
