/*
 * Produces the overlay lines for each moment of an exported clip from the telemetry of the
 * stretch's pieces. The constructor computes, per piece, speeds from the stored positions, and
 * overwrites the raw G samples with the curve values the graph shows. The call operator picks the
 * fix of the moment's whole second, calls FillGapFromPrevious on that second, and builds up to
 * three lines: date and time, speed with position, and G values. A field without data shows "--".
 */
#include "export/telemetry_overlay.h"

#include "playback/sensor_graph.h"
#include "playback/telemetry_display.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace tavolix::exporting {

namespace {

// Any unit other than 1 or 2 is named km/h, as is the default 0.
const char* UnitName(int unit) {
    switch (unit) {
    case 1:
        return "mph";
    case 2:
        return "kn";
    default:
        return "km/h";
    }
}

constexpr const char* kNone = "--";

} // namespace

std::optional<OverlayFields> ParseOverlayFields(const std::string& list) {
    OverlayFields f;
    // These flags are cleared first so that only the named fields show; unit, separator and
    // default position keep their defaults.
    f.dateTime = f.speed = f.position = f.gValues = false;
    std::istringstream in(list);
    std::string name;
    bool any = false;
    // Names are split on commas and compared exactly, so a space around a name or an empty item
    // such as "time,,g" makes the list unknown.
    while (std::getline(in, name, ',')) {
        if (name == "time") {
            f.dateTime = true;
        } else if (name == "speed") {
            f.speed = true;
        } else if (name == "position") {
            f.position = true;
        } else if (name == "g") {
            f.gValues = true;
        } else if (name == "all") {
            f.dateTime = f.speed = f.position = f.gValues = true;
        } else {
            return std::nullopt;
        }
        any = true;
    }
    // An empty string yields no names and is refused.
    if (!any) {
        return std::nullopt;
    }
    return f;
}

TelemetryOverlayText::TelemetryOverlayText(OverlayFields fields,
                                           std::vector<route::FileTelemetry> pieces)
    : fields_(fields), pieces_(std::move(pieces)) {
    // From the positions as stored, before any gap is filled for display.
    speeds_.reserve(pieces_.size());
    for (const auto& piece : pieces_) {
        // speeds_ gets one entry per piece, in the order of pieces_, and the call operator indexes
        // it by moment.piece.
        speeds_.push_back(SpeedsOf(piece.entry.arrGPSDATA));
    }
    // The G values the window shows are the ones its graph plots.
    for (auto& piece : pieces_) {
        auto& raw = piece.entry.arrGSENDATA;
        for (int axis = 0; axis < 3; ++axis) {
            const AxisCurve curve = ComputeAxisCurve(piece.entry.arrGSENGraph, axis);
            // Only as many samples as both the raw data and the curve hold are replaced; any
            // further raw samples keep their stored values.
            const std::size_t count = std::min(raw.size(), curve.shown.size());
            for (std::size_t i = 0; i < count; ++i) {
                (axis == 0 ? raw[i].dX : axis == 1 ? raw[i].dY : raw[i].dZ) = curve.shown[i];
            }
        }
    }
}

std::vector<std::string> TelemetryOverlayText::operator()(const ClipMoment& moment) {
    std::vector<TGPSDATA>* gps = nullptr;
    const TFileData* entry = nullptr;
    // A piece index out of range, or a piece whose telemetry carries an error, leaves entry and
    // gps null, so every field shows "--".
    if (moment.piece < pieces_.size() && pieces_[moment.piece].error.empty()) {
        entry = &pieces_[moment.piece].entry;
        gps = &pieces_[moment.piece].entry.arrGPSDATA;
    }
    // A picture in [s, s+1) seconds of its recording shows the fix of second
    // s. A picture's time read from its container may fall a hair short of a
    // whole second.
    const auto second = static_cast<std::int64_t>(std::floor(moment.recordingSeconds + 1e-6));
    const TGPSDATA* fix = nullptr;
    std::optional<int> speed;
    bool computedSpeed = false;
    bool showPosition = false;
    // Fixes are used only for a file with a telemetry extension and a second for which the
    // recording holds a fix.
    if (gps && second >= 0 && second < static_cast<std::int64_t>(gps->size()) &&
        HasTelemetryExtension(moment.file)) {
        const auto s = static_cast<std::size_t>(second);
        FillGapFromPrevious(*gps, s);
        fix = &(*gps)[s];
        speed = ShownSpeed(fix->usSpeed, fields_.speedUnit);
        const std::vector<SecondSpeed>& speeds = speeds_[moment.piece];
        // A speed computed from positions replaces the stored one: its km/h value is converted,
        // rounded to the nearest integer and marked with "≈".
        if (s < speeds.size() && speeds[s].computed) {
            speed = static_cast<int>(std::lround(SpeedInUnit(speeds[s].kmh, fields_.speedUnit)));
            computedSpeed = true;
        }
        // The configured default position is passed along so that it is not shown as a real
        // position.
        showPosition =
            PositionShowable(fix->dwLat, fix->dwLon, fields_.defaultLat, fields_.defaultLon);
    }
    std::vector<std::string> lines;
    if (fields_.dateTime) {
        const auto time = fix ? route::IsoTime(*fix) : std::nullopt;
        if (time) {
            // "YYYY-MM-DDTHH:MM:SSZ" as the date and time people read.
            lines.push_back(time->substr(0, 10) + " " + time->substr(11, 8));
        } else {
            lines.push_back(kNone);
        }
    }
    std::string text;
    if (fields_.speed) {
        text = (computedSpeed ? "\u2248" : "") +
               (speed ? std::to_string(*speed) : std::string(kNone)) + " " +
               UnitName(fields_.speedUnit);
    }
    if (fields_.position) {
        const std::string pos =
            showPosition ? FormatCoordinate(fix->dwLat, fields_.decimalSeparator) + ", " +
                               FormatCoordinate(fix->dwLon, fields_.decimalSeparator)
                         : std::string(kNone);
        // Speed and position share one line, three spaces apart; with neither field chosen the
        // line is left out.
        text += (text.empty() ? "" : "   ") + pos;
    }
    if (!text.empty()) {
        lines.push_back(text);
    }
    if (fields_.gValues) {
        std::string g = "G ";
        // The const reference extends the life of the conditional's result to the end of this
        // block, so samples stays valid when entry is null.
        const auto& samples = entry ? entry->arrGSENDATA : std::vector<TGSensorData>{};
        std::int64_t k = -1;
        if (!samples.empty() && moment.recordingDuration > 0) {
            // Samples are spread evenly over the recording's duration, so the index is the
            // fraction elapsed times the count: 12.5 s of a 60 s recording with 600 samples gives
            // sample 125. A time at or past the duration falls beyond the end and shows "--", and
            // so does a duration that is not positive.
            k = static_cast<std::int64_t>(
                std::trunc(moment.recordingSeconds / moment.recordingDuration * samples.size()));
        }
        if (k >= 0 && k < static_cast<std::int64_t>(samples.size())) {
            const auto& s = samples[static_cast<std::size_t>(k)];
            g += FormatG(s.dX, fields_.decimalSeparator) + "  " +
                 FormatG(s.dY, fields_.decimalSeparator) + "  " +
                 FormatG(s.dZ, fields_.decimalSeparator);
        } else {
            g += kNone;
        }
        lines.push_back(g);
    }
    return lines;
}

} // namespace tavolix::exporting
