#pragma once
// The speed of every second of a recording: the recorder's own where it
// stored one, and where it stored none (or zero while the car moves) the
// speed computed from the neighbouring fixes, marked as such.
#include "telemetry/records.h"

#include <span>
#include <vector>

namespace tavolix {

struct SecondSpeed {
    double kmh = 0;
    // From the positions: the recorder stored no speed for this second.
    bool computed = false;
};

// Stored speeds from 300 km/h up are the recorders' "no speed", as the
// display shows them.
inline constexpr double kNoStoredSpeedKmh = 300;
// Below this the positions only wander round a standing car.
inline constexpr double kMovingKmh = 3;
// Fixes farther apart than this many seconds give no speed for the seconds
// between them.
inline constexpr int kSpeedNeighbourSeconds = 2;

// One speed per GPS record (record i is second i). A record whose stored
// speed is 0, negative or 300 and more, and that has a position, takes the
// distance between its nearest fixes before and after (within
// kSpeedNeighbourSeconds) over their time apart, when that is between
// kMovingKmh and 300 km/h; otherwise it keeps 0.
std::vector<SecondSpeed> SpeedsOf(std::span<const TGPSDATA> gps);

// Speed units of the window's setting: 0 km/h, 1 mi/h, 2 knots.
inline constexpr int kSpeedUnitKmh = 0;
inline constexpr int kSpeedUnitMph = 1;
inline constexpr int kSpeedUnitKnots = 2;

// A speed in km/h in one of those units (km/h for any other code); the
// factors are the display's.
double SpeedInUnit(double kmh, int unit);
// A distance in metres in the distance unit that goes with a speed unit:
// kilometres, miles or nautical miles.
double DistanceInUnit(double metres, int unit);

} // namespace tavolix
