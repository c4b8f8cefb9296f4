// The sidecar line parser on arbitrary bytes.
#include "telemetry/sidecar_line.h"

#include <cmath>

using namespace tavolix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The bytes are taken as they are, without a terminator, and may hold any value, including
    // zero.
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const auto fields = SplitSidecarLine(line);
    for (const auto& f : fields) {
        if (f.empty()) {
            __builtin_trap(); // empty fields are dropped
        }
    }
    // A line that fails to parse passes. A parsed fix must have finite coordinates of magnitude at
    // most 1e10.
    if (auto fix = ParseSidecarLine(line)) {
        if (!std::isfinite(fix->gps.dwLat) || !std::isfinite(fix->gps.dwLon) ||
            std::fabs(fix->gps.dwLat) > 1e10 || std::fabs(fix->gps.dwLon) > 1e10) {
            __builtin_trap();
        }
    }
    return 0;
}
