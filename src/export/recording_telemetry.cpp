/*
 * Reads one recording's telemetry through a catalogue of its own, holding only that file at index
 * 0. It turns record times into serial date values and ISO text. The date helpers choose between
 * sUTC and the stored date fields.
 */
#include "export/recording_telemetry.h"

#include "telemetry/catalogue.h"
#include "telemetry/date_time.h"
#include "telemetry/reader_dispatch.h"

#include <cmath>

namespace tavolix::route {

FileTelemetry ReadFileTelemetry(const std::string& file, const std::optional<std::string>& model) {
    FileTelemetry out;
    out.file = file;
    TelemetryCatalogue catalogue;
    TFileData entry;
    entry.Dir = file;
    catalogue.Append(std::move(entry));
    const ReaderContext context{catalogue, std::nullopt, std::nullopt};
    std::string used;
    try {
        if (model) {
            used = *model;
            RunModelReader(used, file, 0, context);
        } else {
            // The search that decides the model also finds the telemetry.
            ReadRecordingTelemetry(file, 0, context, "", used);
        }
    } catch (const std::exception& e) {
        // A reader that throws still leaves what it stored, because the entry is taken from the
        // catalogue below either way.
        out.error = e.what();
    }
    if (used.empty()) {
        if (out.error.empty()) {
            out.error = "no recorder model recognised (use --model)";
        }
    } else {
        out.model = used;
    }
    out.entry = *catalogue.Snapshot(0);
    return out;
}

bool HasUtcDate(const TGPSDATA& g) {
    if (g.sUTC == 0) {
        return false;
    }
    // Only a whole value equal to today's midnight counts as the no-date marker; any fraction of a
    // day is a real time.
    return !(g.sUTC == std::trunc(g.sUTC) && g.sUTC == TodayAtMidnight());
}

std::optional<double> FixDateTime(const TGPSDATA& g) {
    if (g.sUTC != 0) {
        if (!HasUtcDate(g)) {
            return std::nullopt;
        }
        return g.sUTC;
    }
    if (g.wYear < 0) {
        return std::nullopt;
    }
    // A two-digit year such as 23 becomes 2023; a negative year means no date.
    const int year = g.wYear < 100 ? 2000 + g.wYear : g.wYear;
    return EncodeDateTime(year, g.wMonth, g.wDay, g.wHour, g.wMinute, g.wSecond);
}

std::optional<std::string> IsoTime(const TGPSDATA& g) {
    const std::optional<double> value = FixDateTime(g);
    if (!value) {
        return std::nullopt;
    }
    std::string text = DateTimeToText(*value);
    if (text.size() != 19) {
        return std::nullopt;
    }
    // The 19-character text has its date-time separator at index 10, which becomes 'T'.
    text[10] = 'T';
    return text + "Z";
}

} // namespace tavolix::route
