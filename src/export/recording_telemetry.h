#pragma once
// One recording read the way tavolix-cli reads it: a fresh catalogue entry,
// its model given or detected, no trace file.
#include "telemetry/records.h"

#include <optional>
#include <string>

namespace tavolix::route {

struct FileTelemetry {
    std::string file;                 // the path as given
    std::optional<std::string> model; // none: no rule recognised the file
    TFileData entry;
    std::string error; // empty: read without error
};

FileTelemetry ReadFileTelemetry(const std::string& file, const std::optional<std::string>& model);

// True when the record's sUTC holds a date (not 0 and not the no-date value
// of today at 00:00 that the reader stores for records without one).
bool HasUtcDate(const TGPSDATA& g);
// The record's date and time in days since 1899-12-30, when it has one: sUTC
// for the KX520 models, the stored fields for the others (two-digit years are
// taken as 20xx).
std::optional<double> FixDateTime(const TGPSDATA& g);
// "YYYY-MM-DDTHH:MM:SSZ" of FixDateTime.
std::optional<std::string> IsoTime(const TGPSDATA& g);

} // namespace tavolix::route
