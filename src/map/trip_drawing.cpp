/*
 * Turns a Trip into JavaScript source for the map page: speed bands per unit, event marks placed
 * on route points, and the text of the tripBegin, tripPoints, tripEnd, showEvents and setTexts
 * calls. Every text goes through JsString and every number through JsDecimal or std::to_string, so
 * only literals sit inside the fixed call names. IsAnotherTrip compares row ranges to decide
 * whether the view should refit.
 */
#include "map/trip_drawing.h"

#include "telemetry/computed_speed.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace tavolix {

namespace {

void Append(std::string& out, double value, int decimals) {
    out += JsDecimal(value, decimals);
}

// A quoted "#rrggbb" with each channel masked to one byte, so {0,255,43} gives "#00ff2b"; 16 bytes
// hold its 9 characters and the terminator.
std::string ColourText(const MapColour& c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\"#%02x%02x%02x\"", c.r & 0xFF, c.g & 0xFF, c.b & 0xFF);
    return buf;
}

// An unknown time goes to the page as -1.
std::string TimeOrNone(const std::optional<int64_t>& t) {
    return t ? std::to_string(*t) : std::string("-1");
}

} // namespace

// Seven edges give eight bands; mi/h and knots share the smaller steps, and any other unit takes
// the km/h ones.
std::vector<double> SpeedBandEdges(int speedUnit) {
    if (speedUnit == kSpeedUnitMph || speedUnit == kSpeedUnitKnots) {
        return {10, 20, 30, 40, 50, 60, 70};
    }
    return {20, 40, 60, 80, 100, 120, 140};
}

std::size_t SpeedBandOf(double kmh, int speedUnit) {
    const double v = SpeedInUnit(kmh, speedUnit);
    const auto edges = SpeedBandEdges(speedUnit);
    std::size_t band = 0;
    // A speed on an edge goes up: 60 km/h passes 20, 40 and 60 and lands in band 3. Above the last
    // edge it lands in band 7, and NaN fails every test and stays in band 0.
    while (band < edges.size() && v >= edges[band]) {
        ++band;
    }
    return band;
}

std::vector<EventMark> EventMarks(const Trip& trip) {
    std::vector<EventMark> out;
    for (const TripEvent& e : trip.events) {
        // Events without a point, or with one past the end of the route, get no mark.
        if (!e.point || *e.point >= trip.points.size()) {
            continue;
        }
        const TripPoint& p = trip.points[*e.point];
        EventMark m;
        m.kind = e.kind;
        m.lat = p.lat;
        m.lon = p.lon;
        m.row = e.row;
        m.second = e.second;
        if (p.time) {
            // The point's clock is moved on by the whole seconds between point and event: time
            // 1000 at second 12 and an event at 14.7 give 1002.
            m.time = *p.time + static_cast<int64_t>(std::floor(e.second)) - p.second;
        }
        m.play = {e.playRow, e.playSecond};
        out.push_back(m);
    }
    return out;
}

std::string JsString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // U+2028 and U+2029 end a line in older JavaScript.
        if (c == '\xE2' && text.substr(i, 2) == "\xE2\x80" && i + 2 < text.size() &&
            (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(c));
                out += buf;
            } else if (c == '<') {
                out += "\\u003c"; // never "</script>" in a page
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string JsDecimal(double value, int decimals) {
    if (!std::isfinite(value)) {
        return "0";
    }
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (r.ec != std::errc{}) {
        return "0";
    }
    std::string s(buf, r.ptr);
    // Zeros are trimmed only after a decimal point: 12.500000 becomes 12.5 and 3.0 becomes 3,
    // while 120 written with no point stays as it is.
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') {
            s.pop_back();
        }
        if (s.back() == '.') {
            s.pop_back();
        }
    }
    // A small negative value rounds to -0.0, is trimmed to -0 and is sent as 0.
    return s == "-0" ? "0" : s;
}

std::string TripBeginCall(const Trip& trip, int draw, bool fitView, int speedUnit) {
    const auto edges = SpeedBandEdges(speedUnit);
    // factor is the multiplier from km/h to the unit, that is, the speed of 1 km/h in it.
    std::string call = "tavolixMap.tripBegin({draw:" + std::to_string(draw) +
                       ",fit:" + (fitView ? "true" : "false") +
                       ",unit:" + std::to_string(speedUnit) +
                       ",factor:" + JsDecimal(SpeedInUnit(1, speedUnit), 6) + ",edges:[";
    for (std::size_t i = 0; i < edges.size(); ++i) {
        call += (i ? "," : "") + JsDecimal(edges[i], 1);
    }
    call += "],colours:[";
    for (std::size_t i = 0; i < kSpeedBandCount; ++i) {
        call += (i ? "," : "") + ColourText(kSpeedBandColours[i]);
    }
    call += "],names:[";
    for (std::size_t i = 0; i < trip.names.size(); ++i) {
        call += (i ? "," : "") + JsString(trip.names[i]);
    }
    return call + "],count:" + std::to_string(trip.points.size()) + "});";
}

std::string TripPointsCall(const Trip& trip, int draw, int speedUnit, std::size_t from,
                           std::size_t count) {
    // A from past the end gives an empty list, and the reserve uses to - min(from, to), so that
    // amount never goes below zero.
    const std::size_t to = std::min(trip.points.size(), from + count);
    std::string call =
        "tavolixMap.tripPoints(" + std::to_string(draw) + "," + std::to_string(from) + ",[";
    call.reserve(call.size() + (to - std::min(from, to)) * 56);
    for (std::size_t k = from; k < to; ++k) {
        const TripPoint& p = trip.points[k];
        if (k != from) {
            call += ',';
        }
        // lat, lon, km/h, band, computed, recording, second, time
        Append(call, p.lat, 6);
        call += ',';
        Append(call, p.lon, 6);
        call += ',';
        Append(call, p.speed.kmh, 1);
        // Rows go out counted from trip.firstRow.
        call += ',' + std::to_string(SpeedBandOf(p.speed.kmh, speedUnit)) + ',' +
                (p.speed.computed ? "1" : "0") + ',' + std::to_string(p.row - trip.firstRow) + ',' +
                std::to_string(p.second) + ',' + TimeOrNone(p.time);
    }
    return call + "]);";
}

std::string TripEndCall(const Trip& trip, int draw) {
    std::string call = "tavolixMap.tripEnd(" + std::to_string(draw) + ",[";
    for (std::size_t i = 0; i < trip.joins.size(); ++i) {
        call += (i ? "," : "") + std::to_string(trip.joins[i]);
    }
    return call + "]);";
}

std::string EventMarksCall(const std::vector<EventMark>& marks) {
    std::string call = "tavolixMap.showEvents([";
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const EventMark& m = marks[i];
        // Each mark is [kind, lat, lon, time], and its place in the list is the index a click
        // reports.
        call += (i ? ",[" : "[") + std::to_string(static_cast<int>(m.kind)) + "," +
                JsDecimal(m.lat, 6) + "," + JsDecimal(m.lon, 6) + "," + TimeOrNone(m.time) + "]";
    }
    return call + "]);";
}

std::string TripTextsCall(const TripMapTexts& t) {
    // The caller gives n: 3 unit names and 7 event names, the sizes of the arrays in TripMapTexts.
    auto list = [](const std::string* texts, std::size_t n) {
        std::string s = "[";
        for (std::size_t i = 0; i < n; ++i) {
            s += (i ? "," : "") + JsString(texts[i]);
        }
        return s + "]";
    };
    return "tavolixMap.setTexts({time:" + JsString(t.timeLabel) +
           ",speed:" + JsString(t.speedLabel) + ",recording:" + JsString(t.recordingLabel) +
           ",computed:" + JsString(t.computedSpeed) + ",playHere:" + JsString(t.playFromHere) +
           ",speedUnits:" + list(t.speedUnits, 3) + ",legendSpeed:" + JsString(t.legendSpeed) +
           ",legendComputed:" + JsString(t.legendComputed) +
           ",legendJoin:" + JsString(t.legendJoin) + ",events:" + list(t.eventNames, 7) +
           ",playBefore:" + JsString(t.playFromBefore) + "});";
}

bool IsAnotherTrip(int shownFirstRow, int shownLastRow, const Trip& next) {
    // An empty or inverted range on either side counts as another trip.
    if (shownLastRow < shownFirstRow || next.lastRow < next.firstRow) {
        return true;
    }
    // Any overlap of row ranges means the same drive: with 10..20 shown, a next trip of 15..30 is
    // the same one and 21..30 is another.
    return next.lastRow < shownFirstRow || next.firstRow > shownLastRow;
}

} // namespace tavolix
