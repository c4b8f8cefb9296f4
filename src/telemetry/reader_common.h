#pragma once
// What every model reader shares: the context it runs in, the report of its
// decoding step, and the claim / publish / trace sequence around it.
#include "telemetry/catalogue.h"
#include "telemetry/records.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavolix {

// A reading that ended with an error (the file could not be opened, the
// trace file could not be written). The entry has been left Complete or New.
class TelemetryReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A reading given up because its stop flag was set. The entry has been left
// New, with nothing published and no trace line written. Deliberately not a
// TelemetryReadError: nothing went wrong with the file.
class TelemetryReadStopped : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ReaderContext {
    TelemetryCatalogue& catalogue;
    // Folder of the trace files; none writes no trace file.
    std::optional<std::filesystem::path> traceFolder;
    // The catalogue load the caller works for; none = the current one.
    std::optional<uint64_t> generation;
    // Set from another thread to end the reading within a block of the scan
    // (TelemetryReadStopped); none reads to the end.
    const std::atomic<bool>* stop = nullptr;
    // Told the bytes read so far and the file's size, every few megabytes.
    std::function<void(int64_t bytesDone, int64_t bytesTotal)> progress = {};
};

// Upper bounds that keep damaged sizes from asking for huge arrays: far above
// what a recording of a day holds.
inline constexpr int64_t kMaxGpsRecords = 100000;
inline constexpr int64_t kMaxSensorSamples = 500000;

// The result of decoding one file into the arrays of its entry.
struct DecodeReport {
    bool result = true;  // the reader's Boolean result
    bool publish = true; // false: the telemetry stays as it was
    EntryState finalState = EntryState::Complete;
    bool writeTrace = false; // append the end marker
    std::string error;       // non-empty: ended with this error
    // The model the file was read as, when the decoding decided it (names the
    // trace file); empty: the model the reader was run for.
    std::string model;
};

class FileStream;
struct ScanWatch;

// The stop flag and progress report of a context, for the file a reader opens.
ScanWatch WatchOf(const ReaderContext& context);

// Opens the recording a reader decodes; when it cannot be opened the report
// says why, nothing is published, and the result is empty.
std::optional<FileStream> OpenRecording(const std::filesystem::path& fileName, DecodeReport& report,
                                        const ScanWatch& watch);
std::optional<FileStream> OpenRecording(const std::filesystem::path& fileName,
                                        DecodeReport& report);

// Decodes a file; arrays start as the entry's current telemetry.
using DecodeFunction =
    std::function<DecodeReport(const std::filesystem::path&, TelemetryArrays&, const ScanWatch&)>;

// Claims the entry, decodes, publishes, writes the trace line, and rethrows
// the decoding error as TelemetryReadError. Returns false without doing
// anything when the entry cannot be claimed (Reading, Complete, stale). A
// stop request ends it with TelemetryReadStopped and the entry New.
bool RunReader(std::string_view model, const std::filesystem::path& fileName, int index,
               const ReaderContext& context, const DecodeFunction& decode);

// The graph series of the readers: first value (S[1] - S[0]) div firstDivisor,
// then the one-step change div divisor, or the undivided two-step change div
// divisor when that goes further in the same direction. Differences wrap in
// 32 bits. A single sample gets the graph value 0.
std::vector<TGSensorData> BuildGraphSeries(std::span<const TGSensorData> samples,
                                           int32_t firstDivisor, int32_t divisor);

// Element count for a size field: count = size div elementSize, 0 when
// negative, and never more elements than begin inside the file.
int64_t BoundedCount(int64_t size, int64_t elementSize, int64_t dataStart, int64_t fileSize,
                     int64_t cap);

inline uint32_t LoadLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint32_t LoadBE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[3]) | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[0]) << 24;
}

} // namespace tavolix
