#pragma once
// The words of trips and events in the user's language: the map page's
// labels, the events' names, and the trip's summary beside the map.
#include "map/trip_drawing.h"
#include "settings/lang_tables.h"
#include "telemetry/trip.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavolix {

TripMapTexts TripMapTextsFrom(const TLangTable& table);

std::string EventName(EventKind kind, const TLangTable& table);

// "2023-04-02 08:00:05" of a moment on the recorder's clock.
std::string ClockText(int64_t seconds);
// "1:02:03"; minutes and seconds of a negative count are shown as 0.
std::string DurationText(int64_t seconds);

// The summary, a line each: title, start, end, duration, distance (km, mi
// or nmi as the speed unit goes), average and top speed (the top one marked
// when it was computed from positions), events and recordings. Times not
// known are shown as "--".
std::vector<std::string> TripSummaryLines(const TripSummary& summary, int speedUnit,
                                          const TLangTable& table);

} // namespace tavolix
