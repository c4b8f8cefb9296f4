/*
 * Chooses a model for a recording and runs its decoder inside RunReader. RunModelReader maps a
 * known id to its prRead function. ReadRecordingTelemetry claims the entry first, then lets
 * DetectAndDecode pick the model from the extension and, for MOV and AVI, from a survey of the
 * opened file. It decodes from the sites the survey found, or else through DecodeAs with the
 * detected or fallback model. The chosen model is written to the caller's string before decoding,
 * and the report names it for the trace file.
 */
#include "telemetry/reader_dispatch.h"

#include "telemetry/detect_model.h"
#include "telemetry/file_helpers.h"
#include "telemetry/file_stream.h"
#include "telemetry/freegps_block.h"
#include "telemetry/models.h"
#include "telemetry/reader_kx310p.h"
#include "telemetry/reader_kx520avi.h"
#include "telemetry/reader_kx520mov.h"
#include "telemetry/reader_kx640t.h"
#include "telemetry/reader_pv750.h"
#include "telemetry/telemetry_sites.h"

namespace tavolix {

namespace {

DecodeReport DecodeAs(std::string_view model, const std::filesystem::path& fileName,
                      TelemetryArrays& arrays, const ScanWatch& watch) {
    if (model == kModelKX310P) {
        return DecodeFreeGpsMov(fileName, arrays, watch);
    }
    if (model == kModelKX520MOV) {
        return DecodeGpsAtomsMov(fileName, arrays, watch);
    }
    if (model == kModelKX520AVI) {
        return DecodeGpsChunksAvi(fileName, arrays, watch);
    }
    if (model == kModelKX640T) {
        return DecodeFreeGpsMp4(fileName, arrays, watch);
    }
    // Any id not matched above, PV750 included, is read from the sidecar text.
    return DecodeSidecarText(fileName, arrays, watch);
}

// Detection and decoding of one claimed entry; model receives the model used.
DecodeReport DetectAndDecode(const std::filesystem::path& fileName, TelemetryArrays& arrays,
                             const ScanWatch& watch, std::string_view fallbackModel,
                             std::string& model) {
    DecodeReport report;
    const std::string ext = UpperExtension(fileName);
    // MP4 is taken as KX640T on the extension alone, without opening the file here.
    if (ext == ".MP4") {
        model = kModelKX640T;
    } else if (ext == ".MOV") {
        std::optional<FileStream> f = OpenRecording(fileName, report, watch);
        if (!f) {
            // Left New, as when the detection came before the claim.
            report.finalState = EntryState::New;
            return report;
        }
        const MovSurvey survey = SurveyMov(*f);
        model = survey.model;
        if (model == kModelKX310P) {
            // The survey has already located the freeGPS blocks, so they are read at those sites
            // instead of being searched for again. The default report publishes as Complete with
            // no trace.
            ReadFreeGpsBlocksAt(*f, survey.freeGps, FreeGpsRules{false, 8}, arrays);
            return report; // this model keeps no trace file
        }
        // Every other survey result is decoded from the atoms the survey located, without going on
        // to the fallback below.
        report = DecodeGpsAtomsAt(*f, survey.kx520, arrays);
        report.model = model;
        return report;
    } else if (ext == ".AVI") {
        std::optional<FileStream> f = OpenRecording(fileName, report, watch);
        if (!f) {
            // Left New, as when the detection came before the claim.
            report.finalState = EntryState::New;
            return report;
        }
        std::error_code ec;
        // An error from exists counts as no sidecar file.
        const bool sidecar = std::filesystem::exists(SidecarPath(fileName), ec);
        const AviSurvey survey = SurveyAvi(*f, sidecar);
        if (survey.kx520) {
            model = kModelKX520AVI;
            if (!CheckRiff(*f, report)) {
                return report;
            }
            report = DecodeGpsChunksAt(*f, survey.kx520Sites, arrays);
            report.model = model;
            return report;
        }
        // The file is closed here before the reader below opens it by name again.
        f.reset();
        if (sidecar) {
            model = kModelPV750;
        }
    }
    // This is reached for AVI files that are neither KX520AVI nor have a sidecar, and for any
    // other extension.
    if (model.empty()) {
        if (!IsKnownModel(fallbackModel)) {
            // Nothing to read it with: the entry stays as it was.
            report.publish = false;
            report.finalState = EntryState::New;
            return report;
        }
        model = fallbackModel;
    }
    report = DecodeAs(model, fileName, arrays, watch);
    report.model = model;
    return report;
}

} // namespace

bool RunModelReader(std::string_view model, const std::filesystem::path& fileName, int index,
                    const ReaderContext& context) {
    // The readers' own results are not passed on; true only says the id was matched.
    if (model == kModelKX310P) {
        prReadFreeGpsMov(fileName, index, context);
    } else if (model == kModelKX520MOV) {
        prReadGpsAtomsMov(fileName, index, context);
    } else if (model == kModelKX520AVI) {
        prReadGpsChunksAvi(fileName, index, context);
    } else if (model == kModelKX640T) {
        prReadFreeGpsMp4(fileName, index, context);
    } else if (model == kModelPV750) {
        prReadSidecarText(fileName, index, context);
    } else {
        return false;
    }
    return true;
}

std::string ReadRecordingTelemetry(const std::filesystem::path& fileName, int index,
                                   const ReaderContext& context, std::string_view fallbackModel) {
    std::string model;
    ReadRecordingTelemetry(fileName, index, context, fallbackModel, model);
    return model;
}

void ReadRecordingTelemetry(const std::filesystem::path& fileName, int index,
                            const ReaderContext& context, std::string_view fallbackModel,
                            std::string& modelUsed) {
    // Cleared first, so it stays empty when the entry cannot be claimed and decode never runs.
    modelUsed.clear();
    const DecodeFunction decode = [&](const std::filesystem::path& file, TelemetryArrays& arrays,
                                      const ScanWatch& watch) {
        return DetectAndDecode(file, arrays, watch, fallbackModel, modelUsed);
    };
    // The empty model makes RunReader name the trace file by report.model; RunReader's Boolean
    // result is dropped.
    RunReader("", fileName, index, context, decode);
}

} // namespace tavolix
