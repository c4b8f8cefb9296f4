#include "cli/cli_route.h"

#include "cli/cli_options.h"
#include "export/route_export.h"
#include "export/stretch.h"

#include <optional>

namespace tavolix::cli {

const char* const kRouteHelp =
    R"(Usage: tavolix-cli route --format gpx|kml|csv [--from FILE@SECONDS]
                         [--to FILE@SECONDS] [--out FILE] RECORDING...

Writes the route of a stretch of a drive: the GPS fixes of the seconds between
the in point (--from) and the out point (--to), read from each RECORDING with
the Tavolix viewer's telemetry readers. The RECORDINGs are consecutive files of
one drive, in playing order; the stretch may run across several of them.

Options:
  --format FORMAT      gpx (GPX 1.1, one track per recording), kml (KML 2.2,
                       one placemark per recording) or csv (one row per fix).
  --from FILE@SECONDS  the in point: a RECORDING as given and a position in
                       seconds (default: the start of the first RECORDING).
  --to FILE@SECONDS    the out point (default: the end of the last RECORDING).
  --out FILE           write to FILE (through a temporary file beside it, so a
                       failure leaves none); default: standard output.
  -h, --help           show this text.

The fix of second N is written when [N, N+1) overlaps the stretch. Fixes
without a position are left out of GPX and KML.

Exit status: 0 written, 1 when a RECORDING could not be read or the output not
written, 2 on a usage error.

Example:
  tavolix-cli route --format gpx --from A.MP4@42 --to B.MP4@15 --out x.gpx A.MP4 B.MP4
)";

namespace {

int Usage(std::ostream& err, const std::string& message) {
    err << "tavolix-cli: " << message << "\n"
        << "Try 'tavolix-cli route --help' for more information.\n";
    return 2;
}

} // namespace

int RunRouteCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::optional<exporting::RouteFormat> format;
    std::optional<exporting::Mark> from;
    std::optional<exporting::Mark> to;
    std::optional<std::string> target;
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            files.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        if (a == "-h" || a == "--help") {
            out << kRouteHelp;
            return 0;
        }
        std::string markError;
        if (TakeStretchMark(args, i, from, to, exporting::ParseMark, &markError)) {
            if (!markError.empty()) {
                return Usage(err, markError);
            }
            continue;
        }
        bool missing = false;
        std::optional<std::string> v;
        if ((v = OptionValue(args, i, "--format", &missing))) {
            format = exporting::ParseRouteFormat(*v);
            if (!format) {
                return Usage(err, "unknown format '" + *v + "' (use gpx, kml or csv)");
            }
        } else if ((v = OptionValue(args, i, "--out", &missing))) {
            target = *v;
        } else if (missing) {
            return Usage(err, a + " needs a value");
        } else {
            return Usage(err, "unknown option '" + a + "'");
        }
    }
    if (!format) {
        return Usage(err, "--format is required");
    }
    if (files.empty()) {
        return Usage(err, "no RECORDING given");
    }
    std::string error;
    const exporting::Stretch stretch = exporting::BuildStretch(files, from, to, &error);
    if (stretch.empty()) {
        return Usage(err, error);
    }
    std::vector<std::string> fileErrors;
    if (target) {
        if (!exporting::WriteRouteFile(*target, *format, stretch, &error, &fileErrors)) {
            err << "tavolix-cli: " << error << "\n";
            return 1;
        }
    } else {
        fileErrors = exporting::WriteRoute(out, *format, stretch);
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
