#pragma once
// The status line's words about the playing recording's telemetry.
#include <cstdint>
#include <string>

namespace tavolix {

// The reading text of the interface language ("Reading telemetry…"), with
// the share done when the reading is long enough to report it (total > 0).
std::string TelemetryReadingText(const std::string& reading, std::int64_t done, std::int64_t total);

} // namespace tavolix
