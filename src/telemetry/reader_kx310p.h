#pragma once
// KX310P: MOV file with freeGPS blocks, one GPS fix and five samples each.
#include "telemetry/file_stream.h"
#include "telemetry/reader_common.h"

namespace tavolix {

DecodeReport DecodeFreeGpsMov(const std::filesystem::path& fileName, TelemetryArrays& arrays,
                              const ScanWatch& watch = {});

bool prReadFreeGpsMov(const std::filesystem::path& fileName, int index,
                      const ReaderContext& context);

} // namespace tavolix
