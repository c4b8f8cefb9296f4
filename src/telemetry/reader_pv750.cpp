#include "telemetry/reader_pv750.h"

#include "telemetry/file_helpers.h"
#include "telemetry/models.h"
#include "telemetry/sidecar_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tavolix {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

void CheckStop(const ScanWatch& watch) {
    if (watch.stop != nullptr && watch.stop->load(std::memory_order_relaxed)) {
        throw TelemetryReadStopped("Reading stopped");
    }
}

// Next line without its LF; false at the end of the file. Keeps at most
// kMaxSidecarLine characters so a file without line breaks stays cheap.
bool NextLine(std::FILE* f, std::string& line, const ScanWatch& watch) {
    line.clear();
    int c;
    bool any = false;
    size_t length = 0;
    while ((c = std::getc(f)) != EOF) {
        any = true;
        if (c == '\n') {
            return true;
        }
        if (++length % kReadPieceSize == 0) {
            CheckStop(watch); // a huge file without line breaks
        }
        if (line.size() < kMaxSidecarLine) {
            line.push_back(static_cast<char>(c));
        }
    }
    if (std::ferror(f)) {
        throw std::runtime_error("Read error in the sidecar file");
    }
    return any;
}

} // namespace

DecodeReport DecodeSidecarText(const std::filesystem::path& fileName, TelemetryArrays& arrays,
                               const ScanWatch& watch) {
    DecodeReport report;
    const std::filesystem::path sidecar = SidecarPath(fileName);
    std::error_code ec;
    if (!std::filesystem::exists(sidecar, ec)) {
        report.publish = false;
        return report;
    }
    if (!std::filesystem::is_regular_file(sidecar, ec)) {
        report.publish = false;
        report.error = "Cannot open file " + sidecar.string() + ": not a regular file";
        return report;
    }
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(sidecar.c_str(), "rb"));
    if (!f) {
        report.publish = false;
        report.error = "Cannot open file " + sidecar.string() + ": " + std::strerror(errno);
        return report;
    }
    std::vector<TGPSDATA> gps;
    std::vector<TGSensorData> samples;
    std::string line;
    while (static_cast<int64_t>(gps.size()) < kMaxGpsRecords && NextLine(f.get(), line, watch)) {
        if (gps.size() % 4096 == 0) {
            CheckStop(watch);
        }
        // A line that does not parse keeps its second as an empty fix, so the
        // later lines stay on their seconds; its sample repeats the last one.
        if (auto fix = ParseSidecarLine(line)) {
            gps.push_back(fix->gps);
            samples.push_back(fix->sample);
        } else {
            gps.push_back(TGPSDATA{});
            samples.push_back(samples.empty() ? TGSensorData{} : samples.back());
        }
    }
    f.reset();
    arrays.gps = std::move(gps);
    arrays.gsensor = std::move(samples);
    arrays.graph = BuildGraphSeries(arrays.gsensor, 32, 16);
    arrays.sensorCount = static_cast<int32_t>(arrays.gsensor.size());
    report.writeTrace = true;
    return report;
}

bool prReadSidecarText(const std::filesystem::path& fileName, int index,
                       const ReaderContext& context) {
    return RunReader(kModelPV750, fileName, index, context, DecodeSidecarText);
}

} // namespace tavolix
