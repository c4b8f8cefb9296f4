#pragma once
// The one place that maps a model id to its reader.
#include "telemetry/reader_common.h"

#include <string_view>

namespace tavolix {

// Runs the reader of model for (fileName, index); returns false without
// doing anything for an empty or unknown id. Reader errors propagate as
// TelemetryReadError (or std::runtime_error from the trace file).
bool RunModelReader(std::string_view model, const std::filesystem::path& fileName, int index,
                    const ReaderContext& context);

} // namespace tavolix
