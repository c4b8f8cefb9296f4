#pragma once
// What a GPS record tells as a fix of the drive: whether it holds a
// position, the moment it was taken, and the distance between two fixes.
#include "telemetry/records.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavolix {

// A position the receiver found: both coordinates non-zero (a zero is the
// recorders' "no fix"), finite and within the ranges of the globe.
bool IsFixPosition(double lat, double lon);
inline bool IsFixPosition(const TGPSDATA& g) {
    return IsFixPosition(g.dwLat, g.dwLon);
}

// The record's date and time as the recorder stored it (no time-zone shift),
// in seconds since 1970-01-01 00:00 of that clock: sUTC for the models that
// fill it, else the date and time fields (two-digit years are 20xx). None
// for a record without a date: zero fields, an impossible date (sUTC
// outside the years 1 to 9999 too), or the readers' no-date value (a date at
// exactly 00:00:00).
std::optional<int64_t> FixTimeSeconds(const TGPSDATA& g);

// A date-time value (days since 1899-12-30) in seconds since 1970, to the
// nearest second.
int64_t DaysToEpochSeconds(double days);

// "yyyy-MM-dd hh:nn" or "yyyy-MM-dd hh:nn:ss", the listing's date text, in
// the same seconds; none for any other text or a date that does not exist.
std::optional<int64_t> DateTextSeconds(std::string_view text);

// The great-circle distance in metres between two positions in decimal
// degrees, on a sphere of the Earth's mean radius (haversine).
double GreatCircleMetres(double lat1, double lon1, double lat2, double lon2);

inline constexpr double kEarthMeanRadiusMetres = 6371008.8;

} // namespace tavolix
