/*
 * Gives each GPS record a speed: the stored one when it is usable, otherwise one computed from
 * positions. The computed speed is the distance between the nearest fixes at most two records away
 * on each side, divided by their index difference, since records are one second apart. It also
 * converts km/h and metres into the window's units.
 */
#include "telemetry/computed_speed.h"

#include "telemetry/gps_fix.h"

#include <optional>

namespace tavolix {

namespace {

// A stored 0, or a value of 300 and above, counts as no speed. This lets a moving car's zero be
// replaced by a computed speed.
bool HasStoredSpeed(const TGPSDATA& g) {
    return g.usSpeed > 0 && g.usSpeed < kNoStoredSpeedKmh;
}

// The nearest record with a position from i in direction step (±1), no
// farther than kSpeedNeighbourSeconds.
std::optional<std::size_t> NeighbourFix(std::span<const TGPSDATA> gps, std::size_t i, int step) {
    // The search stops at the array's edge or after two records.
    for (int d = 1; d <= kSpeedNeighbourSeconds; ++d) {
        const auto j = static_cast<std::ptrdiff_t>(i) + static_cast<std::ptrdiff_t>(step) * d;
        if (j < 0 || j >= static_cast<std::ptrdiff_t>(gps.size())) {
            return std::nullopt;
        }
        if (IsFixPosition(gps[static_cast<std::size_t>(j)])) {
            return static_cast<std::size_t>(j);
        }
    }
    return std::nullopt;
}

std::optional<double> SpeedFromPositions(std::span<const TGPSDATA> gps, std::size_t i) {
    const auto before = NeighbourFix(gps, i, -1);
    const auto after = NeighbourFix(gps, i, +1);
    // When only one side has a fix, the record itself serves as that end; with none on either
    // side, `from` equals `to`. For example, fixes at i-1 and i+2 that are 50 m apart give 50/3 ×
    // 3.6 = 60 km/h.
    const std::size_t from = before.value_or(i);
    const std::size_t to = after.value_or(i);
    if (from == to) {
        return std::nullopt;
    }
    const double metres =
        GreatCircleMetres(gps[from].dwLat, gps[from].dwLon, gps[to].dwLat, gps[to].dwLon);
    const double kmh = metres / static_cast<double>(to - from) * 3.6;
    if (kmh < kMovingKmh || kmh >= kNoStoredSpeedKmh) {
        return std::nullopt; // standing, or a jump of the receiver
    }
    return kmh;
}

} // namespace

std::vector<SecondSpeed> SpeedsOf(std::span<const TGPSDATA> gps) {
    std::vector<SecondSpeed> out(gps.size());
    for (std::size_t i = 0; i < gps.size(); ++i) {
        if (HasStoredSpeed(gps[i])) {
            // The stored value is taken as km/h, and `computed` stays false.
            out[i].kmh = gps[i].usSpeed;
        } else if (IsFixPosition(gps[i])) {
            if (const auto kmh = SpeedFromPositions(gps, i)) {
                out[i] = {*kmh, true};
            }
        }
    }
    return out;
}

double SpeedInUnit(double kmh, int unit) {
    switch (unit) {
    case kSpeedUnitMph:
        return kmh * 0.621371;
    case kSpeedUnitKnots:
        return kmh * 0.539957;
    default:
        return kmh;
    }
}

double DistanceInUnit(double metres, int unit) {
    // Both factors are per kilometre, so metres/1000 converted like a speed gives miles or
    // nautical miles: 1609 m in unit 1 is about 1.0 mi.
    return SpeedInUnit(metres / 1000.0, unit);
}

} // namespace tavolix
