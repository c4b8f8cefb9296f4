#include "telemetry/reader_kx520avi.h"

#include "telemetry/file_helpers.h"
#include "telemetry/gps_record32.h"
#include "telemetry/models.h"
#include "telemetry/search.h"

#include <array>

namespace tavolix {

DecodeReport DecodeGpsChunksAvi(const std::filesystem::path& fileName, TelemetryArrays& arrays) {
    DecodeReport report;
    std::vector<uint8_t> head;
    try {
        head = ReadFileRange(fileName, 0, 4);
    } catch (const std::exception& e) {
        // Not even the file check could be made: leave the entry for later.
        report.publish = false;
        report.finalState = EntryState::New;
        report.error = e.what();
        return report;
    }
    if (head != std::vector<uint8_t>{'R', 'I', 'F', 'F'}) {
        report.publish = false;
        report.result = false;
        return report;
    }
    std::optional<FileStream> file = OpenRecording(fileName, report);
    if (!file) {
        return report;
    }
    report.writeTrace = true;
    const FileStream& f = *file;
    const int64_t size = f.Size();
    static constexpr std::array<AnchoredTag, 2> kTags{AnchoredTag{"gpsa", "gps0"},
                                                      AnchoredTag{"gsea", "gsen"}};
    const auto found = SearchAnchoredTags(f, kTags);

    const int64_t g = found[0].target;
    if (g < 0) {
        arrays.gps.clear();
    } else {
        std::array<uint8_t, 4> sizeBytes{};
        f.ReadAt(g + 4, sizeBytes.data(), sizeBytes.size());
        const int64_t s = static_cast<int32_t>(LoadLE32(sizeBytes.data()));
        const int64_t count = BoundedCount(s, kGpsRecord32Size, g + 8, size, kMaxGpsRecords);
        arrays.gps = ReadGpsRecords32(f, g + 8, count);
    }

    const int64_t h = found[1].target;
    if (h < 0) {
        arrays.gsensor.clear();
        return report;
    }
    std::array<uint8_t, 4> sizeBytes{};
    f.ReadAt(h + 4, sizeBytes.data(), sizeBytes.size());
    const int64_t t = static_cast<int32_t>(LoadLE32(sizeBytes.data()));
    const int64_t n = BoundedCount(t, kSample3Size, h + 8, size, kMaxSensorSamples);
    arrays.gsensor = ReadSamples3(f, h + 8, n);
    arrays.graph = BuildGraphSeries(arrays.gsensor, 2, 1);
    arrays.sensorCount = static_cast<int32_t>(n);
    return report;
}

bool prReadGpsChunksAvi(const std::filesystem::path& fileName, int index,
                        const ReaderContext& context) {
    return RunReader(kModelKX520AVI, fileName, index, context, DecodeGpsChunksAvi);
}

} // namespace tavolix
