// One model's reader on an arbitrary file (and, for PV750, an arbitrary
// sidecar): it must end with the entry Complete or New, never Reading, with
// a graph series as long as the samples, without crash or huge allocation.
#include "fuzz_file.h"
#include "telemetry/catalogue.h"
#include "telemetry/reader_dispatch.h"

#include <cmath>

using namespace tavolix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string model = FUZZ_MODEL;
    std::filesystem::path file;
    if (model == "PV750") {
        fuzz::WriteScratch("rec.txt", data, size);
        file = fuzz::WriteScratch("rec.AVI", data, 0);
    } else {
        file = fuzz::WriteScratch("rec.bin", data, size);
    }
    TelemetryCatalogue cat;
    TFileData entry;
    entry.Dir = file.string();
    cat.Append(entry);
    try {
        RunModelReader(model, file, 0, ReaderContext{cat, std::nullopt, std::nullopt});
    } catch (const std::exception&) {
        // errors are reported to the caller; the entry must still be settled
    }
    if (cat.State(0) == EntryState::Reading) {
        __builtin_trap();
    }
    const auto e = *cat.Snapshot(0);
    if (!e.arrGSENDATA.empty() && e.arrGSENGraph.size() != e.arrGSENDATA.size()) {
        __builtin_trap();
    }
    if (static_cast<size_t>(cat.SensorCount(0)) != e.arrGSENDATA.size()) {
        __builtin_trap();
    }
    for (const auto& g : e.arrGPSDATA) {
        if (!std::isfinite(g.dwLat) || !std::isfinite(g.dwLon) || !std::isfinite(g.sUTC)) {
            __builtin_trap();
        }
    }
    return 0;
}
