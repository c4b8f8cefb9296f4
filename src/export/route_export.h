#pragma once
// The route of a stretch of a drive as GPX 1.1, KML 2.2 or CSV: the fixes of
// the seconds inside the stretch, one track (placemark) per recording.
#include "export/stretch.h"

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tavolix::exporting {

enum class RouteFormat { Gpx, Kml, Csv };

// "gpx", "kml" or "csv".
std::optional<RouteFormat> ParseRouteFormat(std::string_view name);

// Reads each piece's telemetry (model detected, or `model`) and writes the
// fixes of the seconds the piece covers: second i (the fix of [i, i+1)) is
// in when it overlaps [from, to). Returns one message per recording that
// could not be read ("FILE: reason"); the others are still written.
std::vector<std::string> WriteRoute(std::ostream& out, RouteFormat format, const Stretch& stretch,
                                    const std::optional<std::string>& model = std::nullopt);

// WriteRoute into `target`, through a temporary file beside it: a failure
// leaves no file. False with *error set when nothing could be written;
// recordings that could not be read are listed in *fileErrors.
bool WriteRouteFile(const std::string& target, RouteFormat format, const Stretch& stretch,
                    std::string* error, std::vector<std::string>* fileErrors = nullptr);

} // namespace tavolix::exporting
