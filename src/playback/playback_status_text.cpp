#include "playback/playback_status_text.h"

namespace tavolix {

std::string TelemetryReadingText(const std::string& reading, std::int64_t done,
                                 std::int64_t total) {
    std::string text = reading;
    if (total > 0 && done >= 0) {
        const std::int64_t percent = done >= total ? 100 : done * 100 / total;
        text += " " + std::to_string(percent) + "%";
    }
    return text;
}

} // namespace tavolix
