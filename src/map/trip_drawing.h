#pragma once
// How a trip is drawn on the map, free of any toolkit: the speed bands of
// the route's colours in the user's unit, the marks of its events, and the
// page's calls that draw it piece by piece.
#include "map/map_view.h"
#include "map/trip_marks.h"
#include "telemetry/trip.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavolix {

// Route colours from slow to fast; a point takes the band its speed falls
// in, counted in the user's unit so that the legend reads round numbers.
inline constexpr std::size_t kSpeedBandCount = 8;
inline constexpr MapColour kSpeedBandColours[kSpeedBandCount] = {
    {44, 123, 182},  {0, 166, 202},  {0, 204, 188},  {144, 235, 157},
    {255, 255, 140}, {249, 208, 87}, {242, 158, 46}, {215, 25, 28}};

// The upper bounds of the bands but the last, in the unit (km/h, mi/h,
// knots).
std::vector<double> SpeedBandEdges(int speedUnit);
// The band of a speed given in km/h.
std::size_t SpeedBandOf(double kmh, int speedUnit);

// The events of a trip that have a place on its route.
std::vector<EventMark> EventMarks(const Trip& trip);

// A text as a JavaScript string literal (JSON): quotes, backslashes, line
// ends and control characters escaped. Other bytes pass as they are: the
// text becomes UTF-16 on its way to the page, where bytes that are not
// UTF-8 turn into U+FFFD.
std::string JsString(std::string_view text);
// A finite number as JavaScript source text with up to `decimals`
// decimals, without trailing zeros (0 for anything else).
std::string JsDecimal(double value, int decimals);

// The page's calls that draw one trip, sent in order: the start (the
// recordings' names, the speed unit and its bands, whether to fit the
// view), the route points in pieces, and the end (the joins). `draw` names
// this drawing: the page drops what belongs to an older one.
std::string TripBeginCall(const Trip& trip, int draw, bool fitView, int speedUnit);
// Points [from, from + count) of the route.
std::string TripPointsCall(const Trip& trip, int draw, int speedUnit, std::size_t from,
                           std::size_t count);
std::string TripEndCall(const Trip& trip, int draw);

// The page's call that replaces the event marks; a click on mark i is told
// back as i.
std::string EventMarksCall(const std::vector<EventMark>& marks);
// The page's call that sets the texts.
std::string TripTextsCall(const TripMapTexts& texts);

// Whether a newly shown trip is another drive than the one shown before (the
// view then fits it) or the same one grown or shrunk as readings ended.
bool IsAnotherTrip(int shownFirstRow, int shownLastRow, const Trip& next);

} // namespace tavolix
