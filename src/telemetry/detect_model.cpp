#include "telemetry/detect_model.h"

#include "telemetry/file_helpers.h"
#include "telemetry/file_stream.h"
#include "telemetry/models.h"
#include "telemetry/search.h"

#include <algorithm>
#include <array>

namespace tavolix {

std::string DetectModel(const std::filesystem::path& fileName, std::string_view currentModel) {
    std::string ext = fileName.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; });
    if (ext == ".MOV") {
        FileStream f(fileName);
        return std::string(SearchStream(f, "freeGPS", 0) >= 0 ? kModelKX310P : kModelKX520MOV);
    }
    if (ext == ".MP4") {
        return std::string(kModelKX640T);
    }
    if (ext == ".AVI") {
        int64_t g;
        {
            FileStream f(fileName);
            static constexpr std::array<AnchoredTag, 1> kTag{AnchoredTag{"gpsa", "gps0"}};
            g = SearchAnchoredTags(f, kTag)[0].target;
        }
        if (g >= 0) {
            return std::string(kModelKX520AVI);
        }
        std::error_code ec;
        if (std::filesystem::exists(SidecarPath(fileName), ec)) {
            return std::string(kModelPV750);
        }
    }
    return std::string(currentModel);
}

} // namespace tavolix
