/*
 * Runs one model's decode step between claiming a catalogue entry and publishing it. Decode
 * failures become a report, and are thrown as TelemetryReadError only once the entry has been
 * finished or released. The file also holds the graph series and bounded count the readers share,
 * and opens recordings with a context's stop flag and progress report.
 */
#include "telemetry/reader_common.h"

#include "telemetry/file_stream.h"

#include "platform/file_ops.h"
#include "telemetry/file_helpers.h"
#include "telemetry/models.h"
#include "telemetry/numbers.h"

#include <algorithm>

namespace tavolix {

bool RunReader(std::string_view model, const std::filesystem::path& fileName, int index,
               const ReaderContext& context, const DecodeFunction& decode) {
    std::optional<EntryClaim> claim = context.catalogue.TryClaim(index, context.generation);
    if (!claim) {
        return false;
    }
    // The decoder edits a copy of the entry's current telemetry; nothing reaches the entry unless
    // report.publish holds.
    TelemetryArrays arrays = claim->Current();
    DecodeReport report;
    try {
        report = decode(fileName, arrays, WatchOf(context));
    } catch (const TelemetryReadStopped&) {
        // Leave the entry for a later reading, as if it had not been claimed.
        claim->Release(EntryState::New);
        throw;
    } catch (const std::exception& e) {
        // A fresh report publishes nothing, releases the entry as Complete and writes no trace
        // line; the error is kept for the throw below.
        report = DecodeReport{};
        report.publish = false;
        report.error = e.what();
    }
    if (report.publish) {
        claim->Finish(std::move(arrays), report.finalState);
    } else {
        claim->Release(report.finalState);
    }
    // The claim is already finished or released here, so an error thrown from now on leaves no
    // entry claimed.
    if (report.writeTrace && context.traceFolder) {
        // ReadRecordingTelemetry passes an empty model, so its trace file is named by the model
        // the decoding chose.
        const std::string_view traceModel = report.model.empty() ? model : report.model;
        prWriteTextDebug(kTraceEndMarker,
                         TraceFilePath(*context.traceFolder, traceModel, fileName));
    }
    if (!report.error.empty()) {
        throw TelemetryReadError(report.error);
    }
    return report.result;
}

std::vector<TGSensorData> BuildGraphSeries(std::span<const TGSensorData> s, int32_t firstDivisor,
                                           int32_t divisor) {
    const size_t n = s.size();
    std::vector<TGSensorData> g(n);
    if (n == 0) {
        return g;
    }
    auto sub = [](int32_t a, int32_t b) {
        // Subtracting as unsigned wraps instead of overflowing a signed value.
        return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
    };
    // remembered is the sample two steps back. Example with divisor 1 and samples 0, 2, 5: the
    // step 5 − 2 = 3 is smaller than the two-step change 5 − 0 = 5 in the same direction, so the
    // value is 5.
    auto axis = [&](int32_t cur, int32_t prev, int32_t remembered) {
        const int32_t g1 = DivTrunc(sub(cur, prev), divisor);
        const int32_t t = sub(cur, remembered);
        if ((g1 > 0 && g1 < t) || (g1 < 0 && g1 > t)) {
            return DivTrunc(t, divisor);
        }
        return g1;
    };
    if (n >= 2) {
        g[0].x = DivTrunc(sub(s[1].x, s[0].x), firstDivisor);
        g[0].y = DivTrunc(sub(s[1].y, s[0].y), firstDivisor);
        g[0].z = DivTrunc(sub(s[1].z, s[0].z), firstDivisor);
    }
    // At i = 1, p is s[0], one step back. From i = 2 on, p trails the previous sample by one, so
    // it is two steps back.
    TGSensorData p = s[0];
    for (size_t i = 1; i < n; ++i) {
        g[i].x = axis(s[i].x, s[i - 1].x, p.x);
        g[i].y = axis(s[i].y, s[i - 1].y, p.y);
        g[i].z = axis(s[i].z, s[i - 1].z, p.z);
        p = s[i - 1];
    }
    return g;
}

int64_t BoundedCount(int64_t size, int64_t elementSize, int64_t dataStart, int64_t fileSize,
                     int64_t cap) {
    if (size <= 0) {
        return 0;
    }
    int64_t count = size / elementSize;
    const int64_t remaining = fileSize - dataStart;
    // This counts elements that start before fileSize: 70 bytes left with 32-byte elements gives
    // 3.
    const int64_t present = remaining <= 0 ? 0 : (remaining + elementSize - 1) / elementSize;
    return std::min({count, present, cap});
}

ScanWatch WatchOf(const ReaderContext& context) {
    return ScanWatch{context.stop, context.progress};
}

std::optional<FileStream> OpenRecording(const std::filesystem::path& fileName,
                                        DecodeReport& report) {
    return OpenRecording(fileName, report, ScanWatch{});
}

std::optional<FileStream> OpenRecording(const std::filesystem::path& fileName, DecodeReport& report,
                                        const ScanWatch& watch) {
    try {
        return std::optional<FileStream>(std::in_place, fileName, watch);
    } catch (const std::exception& e) {
        report.publish = false;
        report.error = e.what();
        return std::nullopt;
    }
}

} // namespace tavolix
