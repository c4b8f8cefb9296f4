#pragma once
// KX520MOV: "gps0" atom (after "gpsa") with 32-byte GPS records and "gsen"
// atom (after "gsea") with 3-byte G-sensor samples, looked for outside the
// media data first (telemetry_sites.h).
#include "telemetry/file_stream.h"
#include "telemetry/reader_common.h"
#include "telemetry/telemetry_sites.h"

namespace tavolix {

// Largest accepted GPS payload: 300 records.
inline constexpr int64_t kKx520MovMaxGpsPayload = 9600;

// Decodes the file into arrays (which hold the entry's telemetry on entry).
DecodeReport DecodeGpsAtomsMov(const std::filesystem::path& fileName, TelemetryArrays& arrays,
                               const ScanWatch& watch = {});
// The same for an open file whose tags have been found.
DecodeReport DecodeGpsAtomsAt(const FileStream& f, const Kx520Sites& sites,
                              TelemetryArrays& arrays);

// Reads the entry's telemetry; see RunReader for the claim and the errors.
bool prReadGpsAtomsMov(const std::filesystem::path& fileName, int index,
                       const ReaderContext& context);

} // namespace tavolix
