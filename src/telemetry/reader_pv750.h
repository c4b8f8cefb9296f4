#pragma once
// PV750: AVI file whose telemetry is a text file beside it (the sidecar),
// one GPS fix and one G-sensor sample per line.
#include "telemetry/file_stream.h"
#include "telemetry/reader_common.h"

namespace tavolix {

// Longest line kept; the rest of a longer line is ignored.
inline constexpr size_t kMaxSidecarLine = 4096;

DecodeReport DecodeSidecarText(const std::filesystem::path& fileName, TelemetryArrays& arrays,
                               const ScanWatch& watch = {});

bool prReadSidecarText(const std::filesystem::path& fileName, int index,
                       const ReaderContext& context);

} // namespace tavolix
