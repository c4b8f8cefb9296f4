/*
 * Runs the route command. Its recordings come either from the operands or, with --trip, from the
 * drive found by TripRecordingsOf. For a trip, the drive folder is listed, and a TripBook decides
 * which neighbouring rows join the given recording as their telemetry is read. The telemetry
 * already read is passed on to BuildOrderedStretch. The ordered stretch is written either to a
 * file by WriteRouteFile or to out by WriteRoute; both take each file's telemetry from the ordered
 * stretch. Read errors of single recordings still let the route be written, but end with status 1.
 */
#include "cli/cli_route.h"

#include "catalogue/event_class.h"
#include "catalogue/listing.h"
#include "cli/cli_options.h"
#include "cli/cli_signals.h"
#include "cli/cli_stretch.h"
#include "export/recording_telemetry.h"
#include "export/route_export.h"
#include "telemetry/trip.h"

#include <filesystem>
#include <map>
#include <optional>

namespace tavolix::cli {

const char* const kRouteHelp =
    R"(Usage: tavolix-cli route --format gpx|kml|csv [--from FILE@SECONDS]
                         [--to FILE@SECONDS] [--out FILE [--overwrite]]
                         RECORDING...
       tavolix-cli route --format gpx|kml|csv --trip RECORDING
                         [--from FILE@SECONDS] [--to FILE@SECONDS]
                         [--out FILE [--overwrite]]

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
  --trip RECORDING     the whole drive RECORDING belongs to: the recordings
                       beside it (in its folder, or in the camera's folder
                       when RECORDING lies in one of its class folders next
                       to RO) whose fixes follow each other within two
                       minutes, read outwards from RECORDING.
  --out FILE           write to FILE (through a temporary file beside it, so a
                       failure or an interruption leaves none); default:
                       standard output. FILE is never one of the RECORDINGs
                       or a file read with them.
  --overwrite          replace FILE when it exists (default: refuse).
  -h, --help           show this text.

The fix of second N is written when [N, N+1) overlaps the stretch. Fixes
without a position are left out of GPX and KML.

Each fix carries the speed the viewer shows, in km/h to a tenth: the
recorder's own, or, where it stored none (or zero while the position moves),
the speed computed from the neighbouring fixes, marked as computed. CSV: the
last columns "speed_kmh" and "speed_computed" (1 or 0). GPX: the point's
<extensions> hold <tavolix:speed> (namespace urn:tavolix:gpx:1), with
computed="true" when computed. KML: each placemark's <ExtendedData> lists
"speed_kmh" and "speed_computed", one value per coordinate, in order.

Exit status: 0 written, 1 when a RECORDING could not be read or the output not
written, 2 on a usage error (also when the output would overwrite a RECORDING
or an existing file).

Example:
  tavolix-cli route --format gpx --from A.MP4@42 --to B.MP4@15 --out x.gpx A.MP4 B.MP4
)";

namespace {
namespace fs = std::filesystem;

// The folder a drive's recordings are listed from: the recording's own, or
// the camera's folder above it when the recording lies in one of the
// camera's class folders (those beside RO).
fs::path DriveFolderOf(const fs::path& recording) {
    // A recording given without a folder, such as "x.MP4", has an empty parent, so "." is used.
    fs::path folder = recording.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    std::error_code ec;
    // For "cam/EVENT/x.MP4" the folder is "cam/EVENT". If the absolute ".../cam/RO" is a
    // directory, the absolute ".../cam" is returned, otherwise "cam/EVENT" as given. A filesystem
    // error also keeps the recording's own folder.
    const fs::path up = fs::absolute(folder, ec).parent_path();
    if (!ec && !up.empty() && fs::is_directory(up / "RO", ec)) {
        return up;
    }
    return folder;
}

// The recordings of the drive that `recording` belongs to, in the order of
// their times, with the telemetry read of them; none (with the reason on err)
// when it is not listed or cannot be read. Only the recordings up to the
// first that does not join are read.
std::optional<std::vector<route::FileTelemetry>> TripRecordingsOf(const std::string& recording,
                                                                  std::ostream& err) {
    std::error_code ec;
    // Checked before listing, so a missing path gets a plain message rather than a failed row
    // match.
    if (!fs::is_regular_file(recording, ec)) {
        err << "tavolix-cli: " << Shown(recording) << ": no such recording\n";
        return std::nullopt;
    }
    const fs::path folder = DriveFolderOf(recording);
    const CatalogueListing listing = ListFolderCatalogue(folder.string(), ListingOptions{});
    int row = -1;
    // Rows are matched with fs::equivalent rather than by text, so "./x.MP4" and an absolute path
    // find the same row. The first match ends the loop, and an error from equivalent counts as no
    // match.
    for (std::size_t r = 0; r < listing.rows.size() && row < 0; ++r) {
        if (fs::equivalent(listing.rows[r].Dir, recording, ec)) {
            row = static_cast<int>(r);
        }
    }
    if (row < 0) {
        err << "tavolix-cli: " << Shown(recording) << " is not a recording of "
            << Shown(folder.string()) << "\n";
        return std::nullopt;
    }
    TripBook book;
    std::vector<TripRecording> rows;
    // Every listed row goes into the book, classed by its file name and folder, so TripOfRow can
    // be asked about any row.
    for (const TFileData& r : listing.rows) {
        rows.push_back(TripRecordingOf(
            r, listing.model, RecordingClassOfKey(EventClassKey(r.FileName, FolderOf(r.Dir)))));
    }
    book.Reset(std::move(rows));
    std::map<int, route::FileTelemetry> read;
    // Reads one row's telemetry into read, passes its fixes to the book, and returns the read
    // error (empty on success).
    const auto readRow = [&](int r) {
        route::FileTelemetry& t = read[r] =
            route::ReadFileTelemetry(listing.rows[static_cast<std::size_t>(r)].Dir, std::nullopt);
        book.SetTelemetry(r, t.entry);
        return t.error;
    };
    // Only the given recording's read error ends the command; the return values of the neighbours'
    // reads below are not checked.
    if (const std::string error = readRow(row); !error.empty()) {
        err << "tavolix-cli: " << Shown(recording) << ": " << error << "\n";
        return std::nullopt;
    }
    // Outwards while the next recording still joins once its fixes are known.
    const auto sameTrip = [&](int r) { return book.TripOfRow(r) == book.TripOfRow(row); };
    // Stops at the first row after (then before) the given one that is not in its trip. Each read
    // can change the book's grouping, so sameTrip is asked again after every read.
    for (int r = row + 1; r < book.RowCount() && sameTrip(r); ++r) {
        readRow(r);
    }
    for (int r = row - 1; r >= 0 && sameTrip(r); --r) {
        readRow(r);
    }
    // The trip's rows run from first to last in listing order, and their telemetry is moved out of
    // read into the result in that order.
    const auto [first, last] = book.TripRows(book.TripOfRow(row));
    std::vector<route::FileTelemetry> trip;
    for (int r = first; r <= last; ++r) {
        trip.push_back(std::move(read[r]));
    }
    return trip;
}
} // namespace

int RunRouteCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const RemoveTemporariesOnSignals cleanup;
    std::optional<exporting::RouteFormat> format;
    std::optional<exporting::Mark> from;
    std::optional<exporting::Mark> to;
    std::optional<std::string> target;
    std::optional<std::string> tripOf;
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
    command.Option("--trip", [&](const std::string& v) -> std::string {
        tripOf = v;
        return v.empty() ? "--trip needs a RECORDING" : "";
    });
    command.Flag("--overwrite", &overwrite);
    if (const auto status = command.Parse(args, out, err)) {
        return *status;
    }
    std::vector<std::string> files = command.Operands();
    if (!format) {
        return command.Usage(err, "--format is required");
    }
    // --trip replaces the operands, so giving both is a usage error, and so is giving neither.
    if (tripOf && !files.empty()) {
        return command.Usage(err, "--trip takes one RECORDING and no others");
    }
    if (!tripOf && files.empty()) {
        return command.Usage(err, "no RECORDING given");
    }
    // The trip's recordings are read once, to find where the drive ends.
    std::vector<route::FileTelemetry> tripTelemetry;
    if (tripOf) {
        // The output may not be the recording either, before anything is read.
        if (const auto refused = RefuseUnsafeOutput(command, target, overwrite, {*tripOf}, err)) {
            return *refused;
        }
        // On failure the reason is already on err, and the command ends with status 1.
        auto trip = TripRecordingsOf(*tripOf, err);
        if (!trip) {
            return 1;
        }
        // The trip's files become the operands, in the trip's order, so the check and the ordering
        // below treat them like given RECORDINGs.
        for (const route::FileTelemetry& t : *trip) {
            files.push_back(t.file);
        }
        tripTelemetry = std::move(*trip);
        err << "tavolix-cli: the drive of " << Shown(*tripOf) << ": " << files.size()
            << " recording" << (files.size() == 1 ? "" : "s") << "\n";
    }
    // Checked again against every recording of the trip, since the output may be none of them.
    if (const auto refused = RefuseUnsafeOutput(command, target, overwrite, files, err)) {
        return *refused;
    }
    int status = 0;
    // No length callback is given. The telemetry read for a trip is moved in, and is empty without
    // --trip.
    const std::optional<OrderedStretch> ordered =
        BuildOrderedStretch(command, files, from, to, {}, err, &status, std::move(tripTelemetry));
    if (!ordered) {
        return status;
    }
    const auto telemetry = [&ordered](const std::string& file) {
        return ordered->TelemetryOf(file);
    };
    std::vector<std::string> fileErrors;
    // With --out, WriteRouteFile reports its own failure in error. Without it, the route goes
    // straight to out, and the stream's state after the flush decides success.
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
    // Problems with single recordings are printed after the route is written, and make the status
    // 1 even though output exists.
    for (const auto& e : fileErrors) {
        err << "tavolix-cli: " << e << "\n";
    }
    return fileErrors.empty() ? 0 : 1;
}

} // namespace tavolix::cli
