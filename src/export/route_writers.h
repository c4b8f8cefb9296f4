#pragma once
// Telemetry and route files: the formats of tavolix-cli telemetry and route
// and of the window's route export.
#include "export/recording_telemetry.h"

#include <cstddef>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>

namespace tavolix::route {

// The seconds [first, end) of a recording whose fixes are written; record i
// belongs to second i. The default covers the whole recording.
struct SecondRange {
    size_t first = 0;
    size_t end = std::numeric_limits<size_t>::max();
};

// JSON text of a string: quotes, escapes, invalid UTF-8 as U+FFFD.
std::string JsonString(std::string_view s);
// Shortest text that reads back as the same double; non-finite values as 0.
std::string JsonNumber(double v);

// One JSON object on one line (JSON Lines).
void WriteJsonLine(std::ostream& out, const FileTelemetry& t);

void WriteCsvHeader(std::ostream& out);
void WriteCsvRows(std::ostream& out, const FileTelemetry& t, SecondRange seconds = {});

// GPX 1.1: header, one <trk> per file, footer. Points without a position
// (0, 0) or outside the valid ranges are left out.
void WriteGpxHeader(std::ostream& out);
void WriteGpxTrack(std::ostream& out, const FileTelemetry& t, SecondRange seconds = {});
void WriteGpxFooter(std::ostream& out);

// KML 2.2: one Placemark with a LineString per file.
void WriteKmlHeader(std::ostream& out);
void WriteKmlPlacemark(std::ostream& out, const FileTelemetry& t, SecondRange seconds = {});
void WriteKmlFooter(std::ostream& out);

// True for a point that belongs on a map.
bool IsMappable(const TGPSDATA& g);

} // namespace tavolix::route
