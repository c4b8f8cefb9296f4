/*
 * Writes a stretch's route in the chosen format: a header, then one track, placemark or block of
 * rows per piece for that piece's seconds, then a footer where the format has one. Telemetry comes
 * from a given TelemetryOf or is read per file. WriteRouteFile first checks the target against the
 * input files. It then writes through an AtomicFile temporary and commits only after the stream
 * closed without error.
 */
#include "export/route_export.h"

#include "export/route_writers.h"
#include "export/write_target.h"
#include "platform/atomic_file.h"

#include <cmath>
#include <fstream>
#include <stdexcept>

namespace tavolix::exporting {

namespace {

route::SecondRange SecondsOf(const StretchPiece& p) {
    route::SecondRange r;
    // Takes each second i whose [i, i+1) meets [from, to): from 12.4 to 15.2 gives first 12 and
    // end 16. An infinite to leaves end at SecondRange's default.
    r.first = static_cast<size_t>(std::floor(p.from));
    if (std::isfinite(p.to)) {
        r.end = static_cast<size_t>(std::ceil(p.to));
    }
    return r;
}

} // namespace

std::optional<RouteFormat> ParseRouteFormat(std::string_view name) {
    if (name == "gpx") {
        return RouteFormat::Gpx;
    }
    if (name == "kml") {
        return RouteFormat::Kml;
    }
    if (name == "csv") {
        return RouteFormat::Csv;
    }
    return std::nullopt;
}

std::vector<std::string> WriteRoute(std::ostream& out, RouteFormat format, const Stretch& stretch,
                                    const std::optional<std::string>& model) {
    return WriteRoute(out, format, stretch, [&model](const std::string& file) {
        return route::ReadFileTelemetry(file, model);
    });
}

std::vector<std::string> WriteRoute(std::ostream& out, RouteFormat format, const Stretch& stretch,
                                    const TelemetryOf& telemetry) {
    std::vector<std::string> errors;
    switch (format) {
    case RouteFormat::Gpx:
        route::WriteGpxHeader(out);
        break;
    case RouteFormat::Kml:
        route::WriteKmlHeader(out);
        break;
    case RouteFormat::Csv:
        route::WriteCsvHeader(out);
        break;
    }
    for (const auto& piece : stretch) {
        const route::FileTelemetry t = telemetry(piece.file);
        // A piece that could not be read is reported and left out of the output; the other pieces
        // are still written.
        if (!t.error.empty()) {
            errors.push_back(piece.file + ": " + t.error);
            continue;
        }
        const auto seconds = SecondsOf(piece);
        switch (format) {
        case RouteFormat::Gpx:
            route::WriteGpxTrack(out, t, seconds);
            break;
        case RouteFormat::Kml:
            route::WriteKmlPlacemark(out, t, seconds);
            break;
        case RouteFormat::Csv:
            route::WriteCsvRows(out, t, seconds);
            break;
        }
    }
    // CSV has no closing part, so only GPX and KML get a footer.
    if (format == RouteFormat::Gpx) {
        route::WriteGpxFooter(out);
    } else if (format == RouteFormat::Kml) {
        route::WriteKmlFooter(out);
    }
    return errors;
}

bool WriteRouteFile(const std::string& target, RouteFormat format, const Stretch& stretch,
                    std::string* error, std::vector<std::string>* fileErrors, bool replaceExisting,
                    const TelemetryOf& telemetry) {
    std::vector<std::string> inputs;
    for (const auto& piece : stretch) {
        inputs.push_back(piece.file);
    }
    // The target is checked before any temporary is opened, so a refused target leaves nothing
    // beside it.
    if (const TargetCheck refused = CheckWriteTarget(target, inputs, {replaceExisting, {}})) {
        if (error) {
            *error = DescribeRefusal(refused, target);
        }
        return false;
    }
    try {
        AtomicFile file(target);
        std::vector<std::string> errors;
        {
            // The stream lives in this block so it is closed, and any write failure seen, before
            // Commit runs.
            std::ofstream out(file.TemporaryPath(), std::ios::binary | std::ios::trunc);
            // An empty TelemetryOf falls back to reading each file here with its model detected.
            errors = telemetry ? WriteRoute(out, format, stretch, telemetry)
                               : WriteRoute(out, format, stretch);
            out.close();
            if (!out) {
                if (error) {
                    *error = "cannot write " + target;
                }
                return false;
            }
        }
        // The per-file errors are handed out before Commit, so if Commit throws, the call returns
        // false with them already set.
        if (fileErrors) {
            *fileErrors = errors;
        }
        file.Commit(replaceExisting ? AtomicFile::Existing::Replace
                                    : AtomicFile::Existing::KeepAndFail);
        return true;
    } catch (const std::exception& e) {
        if (error) {
            *error = e.what();
        }
        return false;
    }
}

} // namespace tavolix::exporting
