#pragma once
// Where a camera keeps its telemetry, learnt from a healthy recording of it:
// among the media data (freeGPS blocks, which a repaired copy carries with
// the media data), or in or after the index, which a power cut takes with it.
#include <filesystem>

namespace tavolix::repair {

// True when the reference holds telemetry our readers know and all of it
// lies after its media data. Never throws.
bool TelemetryOnlyAfterMedia(const std::filesystem::path& reference);

} // namespace tavolix::repair
