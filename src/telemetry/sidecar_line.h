#pragma once
// One line of a PV750 sidecar text file.
#include "telemetry/records.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavolix {

// Prepares and splits a line: ",\0," becomes ",0,", fields end at commas
// (not inside '...' or "..."), CR and LF; the first NUL ends the line; empty
// fields are dropped.
std::vector<std::string> SplitSidecarLine(std::string_view line);

// "  -12" style integers (leading spaces, optional sign, digits, nothing
// after), in the 32-bit range.
std::optional<int32_t> ParseSidecarInteger(std::string_view field);
// Decimal numbers with '.' as separator; spaces around are allowed.
std::optional<double> ParseSidecarDecimal(std::string_view field);

struct SidecarFix {
    TGPSDATA gps;
    TGSensorData sample;
};

// Fields 0-2 time, 5 latitude, 7 longitude, 8 speed, 10-12 date, 13-15
// G-sensor; nothing when a used field is missing or does not parse.
std::optional<SidecarFix> ParseSidecarLine(std::string_view line);

} // namespace tavolix
