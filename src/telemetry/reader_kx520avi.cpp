/*
 * Reads KX520AVI recordings. After a RIFF check, the GPS and G-sensor chunks at the given sites
 * are sized from their headers, bounded by the file, and read into the entry's arrays, and the
 * graph series is built from the samples.
 */
#include "telemetry/reader_kx520avi.h"

#include "telemetry/gps_record32.h"
#include "telemetry/models.h"

#include <array>
#include <cstring>

namespace tavolix {

DecodeReport DecodeGpsChunksAvi(const std::filesystem::path& fileName, TelemetryArrays& arrays,
                                const ScanWatch& watch) {
    DecodeReport report;
    std::optional<FileStream> file;
    try {
        // Opened directly rather than through OpenRecording so the entry can be left New.
        file.emplace(fileName, watch);
    } catch (const std::exception& e) {
        // Not even the file check could be made: leave the entry for later.
        report.publish = false;
        report.finalState = EntryState::New;
        report.error = e.what();
        return report;
    }
    if (!CheckRiff(*file, report)) {
        return report;
    }
    return DecodeGpsChunksAt(*file, FindKx520Sites(*file, ContainerKind::Riff), arrays);
}

bool CheckRiff(const FileStream& f, DecodeReport& report) {
    std::array<uint8_t, 4> head{};
    if (f.ReadAt(0, head.data(), head.size()) < head.size() ||
        std::memcmp(head.data(), "RIFF", 4) != 0) {
        report.publish = false;
        report.result = false;
        // No error is set, so RunReader releases the entry with the report's state and returns
        // false without throwing.
        return false;
    }
    return true;
}

DecodeReport DecodeGpsChunksAt(const FileStream& f, const Kx520Sites& sites,
                               TelemetryArrays& arrays) {
    DecodeReport report;
    // Set first, so every return of this function appends the trace line.
    report.writeTrace = true;
    const int64_t size = f.Size();
    const int64_t g = sites.gps;
    if (g < 0) {
        arrays.gps.clear();
    } else {
        std::array<uint8_t, 4> sizeBytes{};
        // A chunk is its 4-byte tag, then a 4-byte little-endian size, then data at +8; any bytes
        // not read stay zero.
        f.ReadAt(g + 4, sizeBytes.data(), sizeBytes.size());
        // The size is read as signed, so a value of 2^31 or more is negative and gives no records.
        const int64_t s = static_cast<int32_t>(LoadLE32(sizeBytes.data()));
        // E.g. a size of 100 with 32-byte records gives 3, or fewer if the file ends sooner.
        const int64_t count = BoundedCount(s, kGpsRecord32Size, g + 8, size, kMaxGpsRecords);
        arrays.gps = ReadGpsRecords32(f, g + 8, count);
    }

    const int64_t h = sites.gsen;
    if (h < 0) {
        arrays.gsensor.clear();
        return report;
    }
    std::array<uint8_t, 4> sizeBytes{};
    f.ReadAt(h + 4, sizeBytes.data(), sizeBytes.size());
    const int64_t t = static_cast<int32_t>(LoadLE32(sizeBytes.data()));
    const int64_t n = BoundedCount(t, kSample3Size, h + 8, size, kMaxSensorSamples);
    arrays.gsensor = ReadSamples3(f, h + 8, n);
    // The first graph value is the first step divided by 2; later steps are undivided.
    arrays.graph = BuildGraphSeries(arrays.gsensor, 2, 1);
    // n is at most kMaxSensorSamples, so it fits in int32_t.
    arrays.sensorCount = static_cast<int32_t>(n);
    return report;
}

bool prReadGpsChunksAvi(const std::filesystem::path& fileName, int index,
                        const ReaderContext& context) {
    return RunReader(kModelKX520AVI, fileName, index, context, DecodeGpsChunksAvi);
}

} // namespace tavolix
