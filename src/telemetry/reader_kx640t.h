#pragma once
// KX640T: MP4 file with freeGPS blocks; a GPS record only for a longitude
// outside -50..50, graph divisor 10, a trace line on every call.
#include "telemetry/file_stream.h"
#include "telemetry/reader_common.h"

namespace tavolix {

DecodeReport DecodeFreeGpsMp4(const std::filesystem::path& fileName, TelemetryArrays& arrays,
                              const ScanWatch& watch = {});

bool prReadFreeGpsMp4(const std::filesystem::path& fileName, int index,
                      const ReaderContext& context);

} // namespace tavolix
