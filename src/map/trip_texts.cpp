/*
 * Looks up the words of trips and events in a language table and formats the numbers shown beside
 * them. kEventKeys, in EventKind order, serves both the page's event names and EventName.
 * TripSummaryLines converts speeds and distance into the chosen unit, rounds them and puts each
 * value after its label, using ClockText and DurationText for the times.
 */
#include "map/trip_texts.h"

#include "settings/texts_trip.h"
#include "telemetry/computed_speed.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace tavolix {

namespace {

// Seven keys in the order of EventKind; TripMapTexts::eventNames has room for exactly these.
constexpr int kEventKeys[] = {
    kEventHardBrakingKey,     kEventHardAccelerationKey, kEventSharpTurnKey,       kEventImpactKey,
    kEventImpactRecordingKey, kEventManualRecordingKey,  kEventParkingRecordingKey};

// Any unit other than mi/h or knots is treated as km/h.
int UnitIndex(int speedUnit) {
    return speedUnit == kSpeedUnitMph ? 1 : speedUnit == kSpeedUnitKnots ? 2 : 0;
}

// Rounds half away from zero: 59.5 gives 60 and -2.5 gives -3.
std::string Whole(double v) {
    return std::to_string(static_cast<long long>(std::llround(v)));
}

} // namespace

TripMapTexts TripMapTextsFrom(const TLangTable& table) {
    TripMapTexts t;
    t.timeLabel = table.Value(kTripTimeLabelKey);
    t.speedLabel = table.Value(kTripSpeedLabelKey);
    t.recordingLabel = table.Value(kTripRecordingLabelKey);
    t.computedSpeed = table.Value(kTripComputedSpeedKey);
    t.playFromHere = table.Value(kTripPlayFromHereKey);
    t.speedUnits[0] = table.Value(kUnitKmhKey);
    t.speedUnits[1] = table.Value(kUnitMphKey);
    t.speedUnits[2] = table.Value(kUnitKnotsKey);
    t.legendSpeed = table.Value(kLegendSpeedKey);
    t.legendComputed = table.Value(kLegendComputedKey);
    t.legendJoin = table.Value(kLegendJoinKey);
    for (std::size_t i = 0; i < std::size(kEventKeys); ++i) {
        t.eventNames[i] = table.Value(kEventKeys[i]);
    }
    t.playFromBefore = table.Value(kEventPlayFromBeforeKey);
    return t;
}

std::string EventName(EventKind kind, const TLangTable& table) {
    const auto i = static_cast<std::size_t>(kind);
    // A kind past the table gives an empty name.
    return i < std::size(kEventKeys) ? table.Value(kEventKeys[i]) : std::string();
}

std::string ClockText(int64_t seconds) {
    using namespace std::chrono;
    // Treats the count as seconds since 1970 in UTC, with no time zone applied. Flooring to days
    // keeps moments before 1970 on the right date, with a time of day from 0:00:00 to 23:59:59.
    const sys_seconds t{std::chrono::seconds{seconds}};
    const auto day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss hms{t - day};
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()));
    return buf;
}

std::string DurationText(int64_t seconds) {
    // Negative counts show as 0:00:00, and hours are not capped: 90061 seconds give 25:01:01.
    const int64_t s = std::max<int64_t>(0, seconds);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    return buf;
}

std::vector<std::string> TripSummaryLines(const TripSummary& s, int speedUnit,
                                          const TLangTable& table) {
    const int unit = UnitIndex(speedUnit);
    // The same unit picks both the speed and the distance names: mi/h goes with miles and knots
    // with nautical miles.
    const std::string speedName = table.Value(unit == 1   ? kUnitMphKey
                                              : unit == 2 ? kUnitKnotsKey
                                                          : kUnitKmhKey);
    const std::string distanceName = table.Value(unit == 1   ? kUnitMileKey
                                                 : unit == 2 ? kUnitNauticalMileKey
                                                             : kUnitKmKey);
    // Distance keeps one decimal, while the average and top speeds are rounded to whole numbers.
    char distance[48];
    std::snprintf(distance, sizeof distance, "%.1f", DistanceInUnit(s.distanceMetres, speedUnit));
    std::string top = Whole(SpeedInUnit(s.topKmh, speedUnit)) + " " + speedName;
    // The computed-speed text follows the unit name directly.
    if (s.topComputed) {
        top += table.Value(kTripComputedSpeedKey);
    }
    return {
        table.Value(kTripSummaryTitleKey),
        table.Value(kTripStartLabelKey) + (s.start ? ClockText(*s.start) : "--"),
        table.Value(kTripEndLabelKey) + (s.end ? ClockText(*s.end) : "--"),
        table.Value(kTripDurationLabelKey) + DurationText(s.durationSeconds),
        table.Value(kTripDistanceLabelKey) + distance + " " + distanceName,
        table.Value(kTripAverageSpeedLabelKey) + Whole(SpeedInUnit(s.averageKmh, speedUnit)) + " " +
            speedName,
        table.Value(kTripTopSpeedLabelKey) + top,
        table.Value(kTripEventsLabelKey) + std::to_string(s.events),
        table.Value(kTripRecordingsLabelKey) + std::to_string(s.recordings),
    };
}

} // namespace tavolix
