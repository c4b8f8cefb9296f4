/*
 * Decodes KX310P MOV recordings by reading freeGPS blocks from the opened file into the entry's
 * arrays, and runs that decode through RunReader.
 */
#include "telemetry/reader_kx310p.h"

#include "telemetry/freegps_block.h"
#include "telemetry/models.h"

#include <optional>

namespace tavolix {

DecodeReport DecodeFreeGpsMov(const std::filesystem::path& fileName, TelemetryArrays& arrays,
                              const ScanWatch& watch) {
    DecodeReport report;
    std::optional<FileStream> file = OpenRecording(fileName, report, watch);
    if (!file) {
        // The report from OpenRecording carries the error and leaves nothing published.
        return report;
    }
    ReadFreeGpsBlocks(*file, FreeGpsRules{false, 8}, arrays);
    return report; // this model keeps no trace file
}

bool prReadFreeGpsMov(const std::filesystem::path& fileName, int index,
                      const ReaderContext& context) {
    return RunReader(kModelKX310P, fileName, index, context, DecodeFreeGpsMov);
}

} // namespace tavolix
