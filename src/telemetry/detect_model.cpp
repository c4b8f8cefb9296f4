/*
 * Picks a recorder model id for a recording from its extension. Any .MP4 maps straight to one
 * model. A .MOV or .AVI is opened and inspected, and an AVI that is not recognised falls back on
 * whether a sidecar text exists. DetectModel relies on the SurveyMov/SurveyAvi searches and
 * DetectModelFromStructure on the structure-only checks. Both return currentModel when nothing
 * decides.
 */
#include "telemetry/detect_model.h"

#include "telemetry/file_helpers.h"
#include "telemetry/file_stream.h"
#include "telemetry/models.h"
#include "telemetry/telemetry_sites.h"

#include <algorithm>

namespace tavolix {

namespace {

bool HasSidecar(const std::filesystem::path& fileName) {
    // Filesystem errors land in ec, so an unreadable directory counts as no sidecar instead of
    // throwing.
    std::error_code ec;
    return std::filesystem::exists(SidecarPath(fileName), ec);
}

} // namespace

std::string UpperExtension(const std::filesystem::path& fileName) {
    std::string ext = fileName.extension().string();
    // Only a-z is shifted by 32, so ".mov" becomes ".MOV" and every other byte stays as it is.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; });
    return ext;
}

std::string DetectModel(const std::filesystem::path& fileName, std::string_view currentModel) {
    const std::string ext = UpperExtension(fileName);
    if (ext == ".MOV") {
        FileStream f(fileName);
        return SurveyMov(f).model;
    }
    if (ext == ".MP4") {
        return std::string(kModelKX640T);
    }
    if (ext == ".AVI") {
        bool kx520 = false;
        {
            FileStream f(fileName);
            // The KX520 answer takes priority, and the sidecar is used to pick the other AVI model
            // only when that answer is false.
            kx520 = SurveyAvi(f, HasSidecar(fileName)).kx520;
        }
        if (kx520) {
            return std::string(kModelKX520AVI);
        }
        if (HasSidecar(fileName)) {
            return std::string(kModelPV750);
        }
    }
    return std::string(currentModel);
}

std::string DetectModelFromStructure(const std::filesystem::path& fileName,
                                     std::string_view currentModel) {
    const std::string ext = UpperExtension(fileName);
    if (ext == ".MOV") {
        FileStream f(fileName);
        std::string model = MovModelFromStructure(f);
        // An empty result means the structure did not decide, so the caller's model is kept.
        return model.empty() ? std::string(currentModel) : model;
    }
    if (ext == ".MP4") {
        return std::string(kModelKX640T);
    }
    if (ext == ".AVI") {
        bool kx520 = false;
        {
            FileStream f(fileName);
            kx520 = AviIsKx520FromStructure(f);
        }
        if (kx520) {
            return std::string(kModelKX520AVI);
        }
        if (HasSidecar(fileName)) {
            return std::string(kModelPV750);
        }
    }
    return std::string(currentModel);
}

} // namespace tavolix
