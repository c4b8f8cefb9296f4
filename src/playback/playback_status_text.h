#pragma once
// The status line's words about the playing recording's telemetry, in the
// interface languages.
#include <cstdint>
#include <string>

namespace tavolix {

// "Reading telemetry…", with the share done when the reading is long enough
// to report it (total > 0). Unknown language codes get the English text.
std::string TelemetryReadingText(const std::string& lang, std::int64_t done, std::int64_t total);

} // namespace tavolix
