#pragma once
// The one place that maps a model id to its reader.
#include "telemetry/reader_common.h"

#include <string>
#include <string_view>

namespace tavolix {

// Runs the reader of model for (fileName, index); returns false without
// doing anything for an empty or unknown id. Reader errors propagate as
// TelemetryReadError (or std::runtime_error from the trace file).
bool RunModelReader(std::string_view model, const std::filesystem::path& fileName, int index,
                    const ReaderContext& context);

// Detects the recording's model and reads its telemetry in one reading of
// the file: the search that decides the model (DetectModel) also finds what
// the reader needs, so nothing is searched twice. A file that no rule
// recognises is read with fallbackModel (the first row's model), or left New
// when that is not a model id. Returns the model the file was read as, empty
// when it was not read (no model, or the entry could not be claimed). Errors
// and stops as RunModelReader; a MOV or AVI file that cannot be opened leaves
// the entry New.
std::string ReadRecordingTelemetry(const std::filesystem::path& fileName, int index,
                                   const ReaderContext& context, std::string_view fallbackModel);
// The same, with modelUsed set as soon as the model is decided, so that it is
// known also when the reading then ends with an error.
void ReadRecordingTelemetry(const std::filesystem::path& fileName, int index,
                            const ReaderContext& context, std::string_view fallbackModel,
                            std::string& modelUsed);

} // namespace tavolix
