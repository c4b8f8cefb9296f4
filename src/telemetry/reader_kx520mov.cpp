#include "telemetry/reader_kx520mov.h"

#include "telemetry/gps_record32.h"
#include "telemetry/models.h"

#include <array>

namespace tavolix {

DecodeReport DecodeGpsAtomsMov(const std::filesystem::path& fileName, TelemetryArrays& arrays,
                               const ScanWatch& watch) {
    DecodeReport report;
    std::optional<FileStream> file = OpenRecording(fileName, report, watch);
    if (!file) {
        return report;
    }
    return DecodeGpsAtomsAt(*file, FindKx520Sites(*file, ContainerKind::Mov), arrays);
}

DecodeReport DecodeGpsAtomsAt(const FileStream& f, const Kx520Sites& sites,
                              TelemetryArrays& arrays) {
    DecodeReport report;
    // From here on the entry ends Complete and the trace line is written.
    report.writeTrace = true;
    const int64_t size = f.Size();
    const int64_t g = sites.gps;
    if (g < 0) {
        arrays.gps.clear();
    } else {
        std::array<uint8_t, 4> sizeBytes{};
        f.ReadAt(g - 4, sizeBytes.data(), sizeBytes.size());
        const int64_t payload =
            static_cast<int64_t>(static_cast<int32_t>(LoadBE32(sizeBytes.data()))) - 8;
        if (payload < 0 || payload > kKx520MovMaxGpsPayload) {
            // A rejected atom leaves every array as it was.
            report.result = false;
            return report;
        }
        const int64_t count = BoundedCount(payload, kGpsRecord32Size, g + 4, size, kMaxGpsRecords);
        arrays.gps = ReadGpsRecords32(f, g + 4, count);
    }

    const int64_t h = sites.gsen;
    if (h < 0) {
        arrays.gsensor.clear();
        return report;
    }
    std::array<uint8_t, 4> sizeBytes{};
    f.ReadAt(h - 4, sizeBytes.data(), sizeBytes.size());
    // The count is taken from the atom size less its header only, so the last
    // samples may take bytes that follow the atom.
    const int64_t t = static_cast<int32_t>(LoadBE32(sizeBytes.data()));
    const int64_t n = BoundedCount(t - 8, kSample3Size, h + 8, size, kMaxSensorSamples);
    arrays.gsensor = ReadSamples3(f, h + 8, n);
    arrays.graph = BuildGraphSeries(arrays.gsensor, 2, 1);
    arrays.sensorCount = static_cast<int32_t>(n);
    return report;
}

bool prReadGpsAtomsMov(const std::filesystem::path& fileName, int index,
                       const ReaderContext& context) {
    return RunReader(kModelKX520MOV, fileName, index, context, DecodeGpsAtomsMov);
}

} // namespace tavolix
