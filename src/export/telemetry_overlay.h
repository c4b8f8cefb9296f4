#pragma once
// The overlay text of a clip from the recordings' telemetry, by the rules of
// the window's telemetry display (speed unit and rounding, which positions
// are shown, G values with three decimals, the state without telemetry).
#include "export/clip_export.h"
#include "export/recording_telemetry.h"
#include "telemetry/computed_speed.h"

#include <optional>
#include <string>
#include <vector>

namespace tavolix::exporting {

struct OverlayFields {
    bool dateTime = true;
    bool speed = true;
    bool position = true;
    bool gValues = false;
    int speedUnit = 0; // 0 km/h, 1 mi/h, 2 knots
    char decimalSeparator = '.';
    double defaultLat = 0; // the configured default position is not shown
    double defaultLon = 0;
};

// "time,speed,position,g" (any subset, any order; "all") as fields; nullopt
// for an unknown name or an empty list.
std::optional<OverlayFields> ParseOverlayFields(const std::string& list);

// The text of each moment of a clip, from the telemetry of each piece of the
// stretch (same order). A call operator for ClipOptions::overlayText. A speed
// computed from the positions (the recorder stored none) is marked "≈".
class TelemetryOverlayText {
public:
    TelemetryOverlayText(OverlayFields fields, std::vector<route::FileTelemetry> pieces);
    std::vector<std::string> operator()(const ClipMoment& moment);

private:
    OverlayFields fields_;
    std::vector<route::FileTelemetry> pieces_;
    std::vector<std::vector<SecondSpeed>> speeds_; // per piece, per second
};

} // namespace tavolix::exporting
