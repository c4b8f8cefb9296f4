// tavolix-cli: the viewer's telemetry readers for scripting and export.
#include "cli/cli_catalogue.h"
#include "cli/cli_options.h"
#include "cli/cli_route.h"
#include "cli/media_command.h"
#include "export/route_writers.h"
#include "export/write_target.h"
#include "telemetry/models.h"

#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

// Printed for -h or --help as the first argument, and handed to CommandLine as the telemetry
// command's help text.
constexpr const char* kHelp =
    R"(Usage: tavolix-cli telemetry [--model MODEL] [--format FORMAT] FILE...

Reads the telemetry (GPS fixes and G-sensor samples) that a dash camera stored
with each recording FILE, with the same readers as the Tavolix viewer, and
prints it on standard output. No file is written.

Options:
  --model MODEL    read every FILE as this recorder model: KX310P, KX520MOV,
                   KX520AVI, KX640T or PV750. Without it the model of each
                   FILE is detected on its own from its extension and content
                   (.MOV with "freeGPS": KX310P, other .MOV: KX520MOV, .MP4:
                   KX640T, .AVI with a "gps0" tag: KX520AVI, .AVI with a .txt
                   file of the same name beside it: PV750).
  --format FORMAT  json (default), csv, gpx or kml.
  -h, --help       show this text.

Formats:
  json  JSON Lines: one object per FILE, in argument order, with the keys
        "file", "model" (null when no model was recognised), "gps" (one object
        per second: "lat", "lon", "altitude", "speed" in the recorder's unit,
        "speed_kmh" and "speed_computed" (the speed the viewer shows, see
        below), "utc" ("YYYY-MM-DD HH:MM:SS" or null), "direction", "valid",
        "version", "reserved", "hour", "minute", "second", "year", "month",
        "day"), "gsensor" and "graph" (lists of [x, y, z]) and "error" (null
        or a message).
  csv   a header line and one row per GPS fix (column "second" is the second
        of the recording the fix belongs to).
  gpx   GPX 1.1, one track per FILE; fixes without a position are left out;
        times are the recorder's own, written as stored (no time-zone shift).
  kml   KML 2.2, one placemark with a line per FILE.

Latitude and longitude are decimal degrees (negative: south, west).
The speed the viewer shows is in km/h to a tenth: the recorder's own, or,
where it stored none (or zero while the position moves), the speed computed
from the neighbouring fixes, marked as computed (json "speed_computed": true;
csv last columns "speed_kmh", "speed_computed" 1 or 0; gpx <extensions>
<tavolix:speed computed="true">; kml placemark <ExtendedData> "speed_kmh" and
"speed_computed", one value per coordinate).
Errors of single files are reported in the "error" key (json) or on standard
error (other formats); the other files are still read.

Exit status: 0 when every FILE was read without error, 1 when any FILE failed
or had no recognised model, 2 on a usage error.

Example:
  tavolix-cli telemetry --format gpx /media/card/DCIM/*.MP4 > drive.gpx

Other commands (each with its own --help):
  tavolix-cli catalogue  the viewer's catalogue rows of a folder or file
  tavolix-cli route      the route of a stretch of a drive as GPX, KML or CSV
  tavolix-cli export     a stretch of a drive as one MP4 clip, telemetry burned in
                         (in builds with the viewer)
  tavolix-cli repair     recordings left without their index
)";

// Used only before a command is chosen; errors after that go through CommandLine::Usage. Returns
// 2, the usage exit status.
int Usage(const std::string& message) {
    std::cerr << "tavolix-cli: " << message << "\n"
              << "Try 'tavolix-cli --help' for more information.\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    using namespace tavolix;
    // The program name is dropped, so args[0] is the command word.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        return Usage("a command is required (telemetry, route, export, catalogue or repair)");
    }
    // Help is recognised here only as the first argument; after a command word it is left to that
    // command's own parser.
    if (args[0] == "-h" || args[0] == "--help") {
        std::cout << kHelp;
        return 0;
    }
    // Each other command gets the arguments after its word, with the same output and error
    // streams.
    if (args[0] == "catalogue") {
        return cli::RunCatalogueCommand({args.begin() + 1, args.end()}, std::cout, std::cerr);
    }
    if (args[0] == "repair" || args[0] == "export") {
        // The commands that decode and encode live in a companion program, so
        // that reading telemetry does not load the media libraries.
        return cli::RunMediaCommand(argv + 1);
    }
    if (args[0] == "route") {
        return cli::RunRouteCommand({args.begin() + 1, args.end()}, std::cout, std::cerr);
    }
    // Any word other than the five commands ends with status 2; the word is printed through
    // cli::Shown.
    if (args[0] != "telemetry") {
        return Usage("unknown command '" + cli::Shown(args[0]) + "'");
    }
    std::optional<std::string> model;
    std::string format = "json";
    cli::CommandLine command("telemetry", kHelp);
    // The reader stores the value before checking it; a non-empty returned string is the error
    // that makes parsing fail.
    command.Option("--model", [&](const std::string& m) -> std::string {
        model = m;
        return IsKnownModel(m) ? ""
                               : "unknown model '" + cli::Shown(m) +
                                     "' (use KX310P, KX520MOV, KX520AVI, KX640T or PV750)";
    });
    command.Option("--format", [&](const std::string& f) -> std::string {
        format = f;
        return f == "json" || f == "csv" || f == "gpx" || f == "kml"
                   ? ""
                   : "unknown format '" + cli::Shown(f) + "' (use json, csv, gpx or kml)";
    });
    // A status from Parse means the command ends now with it; nullopt means the operands are to be
    // read.
    if (const auto status = command.Parse({args.begin() + 1, args.end()}, std::cout, std::cerr)) {
        return *status;
    }
    const std::vector<std::string>& files = command.Operands();
    if (files.empty()) {
        return command.Usage(std::cerr, "no FILE given");
    }
    // Refused before anything is written, because writing the output would overwrite a recording
    // that is still to be read.
    if (const auto input = exporting::InputOpenAs(STDOUT_FILENO, files)) {
        return command.Usage(std::cerr, "standard output is " + *input +
                                            ", which is read; it is not written over");
    }

    // Unsyncing the C++ streams from C stdio speeds up the large writes to std::cout; the code
    // after this line writes only through the C++ streams.
    std::ios::sync_with_stdio(false);
    bool failed = false;
    // GPX and KML need one header before all files and one footer after them, CSV a single header
    // line, and JSON Lines neither.
    if (format == "csv") {
        route::WriteCsvHeader(std::cout);
    } else if (format == "gpx") {
        route::WriteGpxHeader(std::cout);
    } else if (format == "kml") {
        route::WriteKmlHeader(std::cout);
    }
    // Files are read and written one at a time, so a failing file does not stop the rest; failed
    // collects both read errors and files with no recognised model.
    for (const auto& f : files) {
        const route::FileTelemetry t = route::ReadFileTelemetry(f, model);
        failed = failed || !t.error.empty() || !t.model;
        // In JSON the error is already in the object's "error" key, so only the other formats
        // print it on standard error.
        if (format != "json" && !t.error.empty()) {
            std::cerr << "tavolix-cli: " << f << ": " << t.error << "\n";
        }
        if (format == "json") {
            route::WriteJsonLine(std::cout, t);
        } else if (format == "csv") {
            route::WriteCsvRows(std::cout, t);
        } else if (format == "gpx") {
            route::WriteGpxTrack(std::cout, t);
        } else {
            // format can only be kml here, since the --format reader rejects every other value.
            route::WriteKmlPlacemark(std::cout, t);
        }
    }
    if (format == "gpx") {
        route::WriteGpxFooter(std::cout);
    } else if (format == "kml") {
        route::WriteKmlFooter(std::cout);
    }
    // Flushing before the check catches write failures that are still buffered, such as a full
    // disk; a failed write ends with status 1 whatever the files gave.
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "tavolix-cli: cannot write the output\n";
        return 1;
    }
    // Status 1 when any file failed or had no model, as the help text's exit status section
    // states.
    return failed ? 1 : 0;
}
