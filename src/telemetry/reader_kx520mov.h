#pragma once
// KX520MOV: "gps0" atom (after "gpsa") with 32-byte GPS records and "gsen"
// atom (after "gsea") with 3-byte G-sensor samples, found by byte search.
#include "telemetry/reader_common.h"

namespace tavolix {

// Largest accepted GPS payload: 300 records.
inline constexpr int64_t kKx520MovMaxGpsPayload = 9600;

// Decodes the file into arrays (which hold the entry's telemetry on entry).
DecodeReport DecodeGpsAtomsMov(const std::filesystem::path& fileName, TelemetryArrays& arrays);

// Reads the entry's telemetry; see RunReader for the claim and the errors.
bool prReadGpsAtomsMov(const std::filesystem::path& fileName, int index,
                       const ReaderContext& context);

} // namespace tavolix
