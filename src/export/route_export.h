#pragma once
// The route of a stretch of a drive as GPX 1.1, KML 2.2 or CSV: the fixes of
// the seconds inside the stretch, one track (placemark) per recording.
#include "export/recording_telemetry.h"
#include "export/stretch.h"

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tavolix::exporting {

enum class RouteFormat { Gpx, Kml, Csv };

// "gpx", "kml" or "csv".
std::optional<RouteFormat> ParseRouteFormat(std::string_view name);

// The telemetry of a recording of the stretch, for callers that read it
// before (to put the recordings in order); empty: each is read here.
using TelemetryOf = std::function<route::FileTelemetry(const std::string& file)>;

// Reads each piece's telemetry (model detected, or `model`) and writes the
// fixes of the seconds the piece covers: second i (the fix of [i, i+1)) is
// in when it overlaps [from, to). Returns one message per recording that
// could not be read ("FILE: reason"); the others are still written.
std::vector<std::string> WriteRoute(std::ostream& out, RouteFormat format, const Stretch& stretch,
                                    const std::optional<std::string>& model = std::nullopt);
std::vector<std::string> WriteRoute(std::ostream& out, RouteFormat format, const Stretch& stretch,
                                    const TelemetryOf& telemetry);

// WriteRoute into `target`, through a temporary file beside it: a failure
// leaves no file. False with *error set when nothing could be written: also
// when the target is one of the recordings or a file read with them, or
// exists and replaceExisting is false. Recordings that could not be read are
// listed in *fileErrors.
bool WriteRouteFile(const std::string& target, RouteFormat format, const Stretch& stretch,
                    std::string* error, std::vector<std::string>* fileErrors = nullptr,
                    bool replaceExisting = false, const TelemetryOf& telemetry = {});

} // namespace tavolix::exporting
