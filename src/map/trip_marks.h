#pragma once
// What the map is given of a trip besides its route: the marks of its
// events and the words its page shows.
#include "telemetry/trip.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tavolix {

// An event as the map marks it.
struct EventMark {
    EventKind kind = EventKind::Impact;
    double lat = 0, lon = 0;
    int row = 0;
    double second = 0;
    std::optional<int64_t> time; // the recorder's clock at the event
    PlayTarget play;             // where a click on it starts playing
};
// The names the page shows, in the user's language.
struct TripMapTexts {
    std::string timeLabel, speedLabel, recordingLabel, computedSpeed, playFromHere;
    std::string speedUnits[3]; // km/h, mi/h, knots
    std::string legendSpeed, legendComputed, legendJoin;
    std::string eventNames[7]; // in the order of EventKind
    std::string playFromBefore;
};

} // namespace tavolix
