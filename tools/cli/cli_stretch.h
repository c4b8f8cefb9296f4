#pragma once
// What the route and export commands do alike before they write: the in and
// out points, the recordings put in the order of their times, a file given
// twice or an output that would overwrite what is read refused, and the
// joins that are not one drive reported.
#include "cli/cli_options.h"
#include "export/recording_telemetry.h"
#include "export/stretch.h"

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tavolix::cli {

// The option reader of --from or --to into `mark`.
std::function<std::string(const std::string&)> MarkOption(const std::string& name,
                                                          std::optional<exporting::Mark>& mark);

// The program's scratch folder (emptied by the viewer at every start).
std::string ScratchFolder();

// A usage error (its exit status, 2) when two RECORDINGs are the same file,
// when `target` (if any) may not be written (one of the recordings or a file
// read with them, an existing file without `overwrite`, a folder, the
// scratch folder), or when there is no target and standard output is one of
// the recordings.
std::optional<int> RefuseUnsafeOutput(const CommandLine& command,
                                      const std::optional<std::string>& target, bool overwrite,
                                      const std::vector<std::string>& recordings,
                                      std::ostream& err);

struct OrderedStretch {
    exporting::Stretch stretch;
    // The telemetry of each recording given, by file.
    std::vector<route::FileTelemetry> telemetry;
    route::FileTelemetry TelemetryOf(const std::string& file) const;
};

// Reads the telemetry of every recording, puts the recordings in the order
// of their times (when every one has a time) and builds the stretch between
// the marks. `lengthOf` gives a recording's length in seconds (empty: the
// seconds it holds fixes for). `known` holds telemetry read before, by file
// (those recordings are not read again). Notes on the order and warnings on
// joins go to err. nullopt with *status set (2) on a usage error.
std::optional<OrderedStretch>
BuildOrderedStretch(const CommandLine& command, const std::vector<std::string>& recordings,
                    const std::optional<exporting::Mark>& from,
                    const std::optional<exporting::Mark>& to,
                    const std::function<std::optional<double>(const std::string&)>& lengthOf,
                    std::ostream& err, int* status, std::vector<route::FileTelemetry> known = {});

} // namespace tavolix::cli
