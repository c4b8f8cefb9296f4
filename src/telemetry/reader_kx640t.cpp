/*
 * Opens the recording and marks the report for a trace line. It then fills the arrays from the
 * file's freeGPS blocks. prReadFreeGpsMp4 passes this decoder to RunReader under the KX640T model.
 */
#include "telemetry/reader_kx640t.h"

#include "telemetry/freegps_block.h"
#include "telemetry/models.h"

#include <optional>

namespace tavolix {

DecodeReport DecodeFreeGpsMp4(const std::filesystem::path& fileName, TelemetryArrays& arrays,
                              const ScanWatch& watch) {
    DecodeReport report;
    std::optional<FileStream> file = OpenRecording(fileName, report, watch);
    if (!file) {
        return report;
    }
    // This is set only after the file has opened, so an open failure returns without asking for a
    // trace line.
    report.writeTrace = true;
    ReadFreeGpsBlocks(*file, FreeGpsRules{true, 10}, arrays);
    return report;
}

bool prReadFreeGpsMp4(const std::filesystem::path& fileName, int index,
                      const ReaderContext& context) {
    return RunReader(kModelKX640T, fileName, index, context, DecodeFreeGpsMp4);
}

} // namespace tavolix
