#pragma once
// KX520AVI: RIFF file with a "gps0" chunk (after "gpsa") of 32-byte GPS
// records and a "gsen" chunk (after "gsea") of 3-byte G-sensor samples.
#include "telemetry/reader_common.h"

namespace tavolix {

DecodeReport DecodeGpsChunksAvi(const std::filesystem::path& fileName, TelemetryArrays& arrays);

bool prReadGpsChunksAvi(const std::filesystem::path& fileName, int index,
                        const ReaderContext& context);

} // namespace tavolix
