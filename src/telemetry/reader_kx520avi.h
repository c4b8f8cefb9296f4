#pragma once
// KX520AVI: RIFF file with a "gps0" chunk (after "gpsa") of 32-byte GPS
// records and a "gsen" chunk (after "gsea") of 3-byte G-sensor samples.
#include "telemetry/file_stream.h"
#include "telemetry/reader_common.h"
#include "telemetry/telemetry_sites.h"

namespace tavolix {

DecodeReport DecodeGpsChunksAvi(const std::filesystem::path& fileName, TelemetryArrays& arrays,
                                const ScanWatch& watch = {});
// The RIFF test of an open file: false (nothing to read) when it fails.
bool CheckRiff(const FileStream& f, DecodeReport& report);
// Decodes an open RIFF file whose tags have been found.
DecodeReport DecodeGpsChunksAt(const FileStream& f, const Kx520Sites& sites,
                               TelemetryArrays& arrays);

bool prReadGpsChunksAvi(const std::filesystem::path& fileName, int index,
                        const ReaderContext& context);

} // namespace tavolix
