#include "cli/cli_route.h"

#include "cli/cli_options.h"
#include "cli/cli_signals.h"
#include "cli/cli_stretch.h"
#include "export/route_export.h"

#include <optional>

namespace tavolix::cli {

const char* const kRouteHelp =
    R"(Usage: tavolix-cli route --format gpx|kml|csv [--from FILE@SECONDS]
                         [--to FILE@SECONDS] [--out FILE [--overwrite]]
                         RECORDING...

Writes the route of a stretch of a drive: the GPS fixes of the seconds between
the in point (--from) and the out point (--to), read from each RECORDING with
the Tavolix viewer's telemetry readers. The RECORDINGs are consecutive files of
one drive; they are put in the order of their times (as given when a
recording holds no time), and the stretch may run across several of them. A
gap in time between two of them, or recordings of different camera models,
are reported on standard error.

Options:
  --format FORMAT      gpx (GPX 1.1, one track per recording), kml (KML 2.2,
                       one placemark per recording) or csv (one row per fix).
  --from FILE@SECONDS  the in point: a RECORDING as given and a position in
                       seconds (default: the start of the first RECORDING).
  --to FILE@SECONDS    the out point (default: the end of the last RECORDING).
  --out FILE           write to FILE (through a temporary file beside it, so a
                       failure or an interruption leaves none); default:
                       standard output. FILE is never one of the RECORDINGs
                       or a file read with them.
  --overwrite          replace FILE when it exists (default: refuse).
  -h, --help           show this text.

The fix of second N is written when [N, N+1) overlaps the stretch. Fixes
without a position are left out of GPX and KML.

Exit status: 0 written, 1 when a RECORDING could not be read or the output not
written, 2 on a usage error (also when the output would overwrite a RECORDING
or an existing file).

Example:
  tavolix-cli route --format gpx --from A.MP4@42 --to B.MP4@15 --out x.gpx A.MP4 B.MP4
)";

int RunRouteCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const RemoveTemporariesOnSignals cleanup;
    std::optional<exporting::RouteFormat> format;
    std::optional<exporting::Mark> from;
    std::optional<exporting::Mark> to;
    std::optional<std::string> target;
    bool overwrite = false;
    CommandLine command("route", kRouteHelp);
    command.Option("--format", [&](const std::string& v) -> std::string {
        format = exporting::ParseRouteFormat(v);
        return format ? "" : "unknown format '" + Shown(v) + "' (use gpx, kml or csv)";
    });
    command.Option("--from", MarkOption("--from", from));
    command.Option("--to", MarkOption("--to", to));
    command.Option("--out", [&](const std::string& v) -> std::string {
        target = v;
        return v.empty() ? "--out needs a FILE" : "";
    });
    command.Flag("--overwrite", &overwrite);
    if (const auto status = command.Parse(args, out, err)) {
        return *status;
    }
    const std::vector<std::string>& files = command.Operands();
    if (!format) {
        return command.Usage(err, "--format is required");
    }
    if (files.empty()) {
        return command.Usage(err, "no RECORDING given");
    }
    if (const auto refused = RefuseUnsafeOutput(command, target, overwrite, files, err)) {
        return *refused;
    }
    int status = 0;
    const std::optional<OrderedStretch> ordered =
        BuildOrderedStretch(command, files, from, to, {}, err, &status);
    if (!ordered) {
        return status;
    }
    const auto telemetry = [&ordered](const std::string& file) {
        return ordered->TelemetryOf(file);
    };
    std::vector<std::string> fileErrors;
    if (target) {
        std::string error;
        if (!exporting::WriteRouteFile(*target, *format, ordered->stretch, &error, &fileErrors,
                                       overwrite, telemetry)) {
            err << "tavolix-cli: " << error << "\n";
            return 1;
        }
    } else {
        fileErrors = exporting::WriteRoute(out, *format, ordered->stretch, telemetry);
        out.flush();
        if (!out) {
            err << "tavolix-cli: cannot write the output\n";
            return 1;
        }
    }
    for (const auto& e : fileErrors) {
        err << "tavolix-cli: " << e << "\n";
    }
    return fileErrors.empty() ? 0 : 1;
}

} // namespace tavolix::cli
