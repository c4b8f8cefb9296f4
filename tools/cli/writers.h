#pragma once
// Output formats of tavolix-cli telemetry.
#include "cli/file_telemetry.h"

#include <ostream>
#include <string>
#include <string_view>

namespace tavolix::cli {

// JSON text of a string: quotes, escapes, invalid UTF-8 as U+FFFD.
std::string JsonString(std::string_view s);
// Shortest text that reads back as the same double; non-finite values as 0.
std::string JsonNumber(double v);

// One JSON object on one line (JSON Lines).
void WriteJsonLine(std::ostream& out, const FileTelemetry& t);

void WriteCsvHeader(std::ostream& out);
void WriteCsvRows(std::ostream& out, const FileTelemetry& t);

// GPX 1.1: header, one <trk> per file, footer. Points without a position
// (0, 0) or outside the valid ranges are left out.
void WriteGpxHeader(std::ostream& out);
void WriteGpxTrack(std::ostream& out, const FileTelemetry& t);
void WriteGpxFooter(std::ostream& out);

// KML 2.2: one Placemark with a LineString per file.
void WriteKmlHeader(std::ostream& out);
void WriteKmlPlacemark(std::ostream& out, const FileTelemetry& t);
void WriteKmlFooter(std::ostream& out);

// True for a point that belongs on a map.
bool IsMappable(const TGPSDATA& g);

} // namespace tavolix::cli
