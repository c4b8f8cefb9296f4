#include "playback/playback_status_text.h"

namespace tavolix {

std::string TelemetryReadingText(const std::string& lang, std::int64_t done, std::int64_t total) {
    std::string text;
    if (lang == "JAP") {
        text = "テレメトリを読み込み中…";
    } else if (lang == "KOR") {
        text = "주행 기록을 읽는 중…";
    } else {
        text = "Reading telemetry…";
    }
    if (total > 0 && done >= 0) {
        const std::int64_t percent = done >= total ? 100 : done * 100 / total;
        text += " " + std::to_string(percent) + "%";
    }
    return text;
}

} // namespace tavolix
