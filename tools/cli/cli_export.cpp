/*
 * Runs the export command. It parses the options into in and out marks, overlay fields and
 * ClipOptions, and refuses an unsafe output before anything is read. It then opens every recording
 * once to learn its length. Those lengths feed BuildOrderedStretch, which orders the files and
 * turns the points into a stretch, and PointOutsideRecording, which checks the points. An
 * offscreen Qt application is made, and each piece's telemetry read, only when an overlay is asked
 * for. ExportClip then writes the clip, and its outcome and damage list become the messages and
 * the exit status.
 */
#include "cli/cli_export.h"

#include "cli/cli_options.h"
#include "cli/cli_signals.h"
#include "cli/cli_stretch.h"
#include "export/clip_export.h"
#include "export/clip_source.h"
#include "export/overlay_painter.h"
#include "export/recording_telemetry.h"
#include "export/stretch.h"
#include "export/telemetry_overlay.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QGuiApplication>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>

namespace tavolix::cli {

const char* const kExportHelp =
    R"(Usage: tavolix-cli export [--from FILE@SECONDS] [--to FILE@SECONDS]
                          [--overlay FIELDS] [--overlay-edge top|bottom]
                          [--speed-unit kmh|mph|knots] [--size 720p]
                          [--overwrite] [--accept-shortened]
                          --out OUT.mp4 RECORDING...

Writes the stretch of a drive between the in point (--from) and the out point
(--to) as one clip: H.264 video and AAC sound in MP4, the index at the front so
it plays while it downloads. The RECORDINGs are consecutive files of one
drive; they are put in the order of their times (as given when a recording
holds no time) and joined one after the other. Every picture keeps its own
time, so each second of a recording lasts a second in the clip whatever its
frame rate, with its sound beside it. A gap in time between two recordings,
recordings of different camera models, and pictures or sound missing inside a
recording are reported on standard error. The recordings are only read.

Options:
  --from FILE@SECONDS  the in point: a RECORDING as given and a position in
                       seconds (default: the start of the first RECORDING).
                       The clip starts with the picture shown at that
                       position (the last one that starts at or before it).
  --to FILE@SECONDS    the out point (default: the end of the last RECORDING):
                       the clip ends with the last picture that starts before
                       it. A point past the end of its recording is an error.
  --overlay FIELDS     burn the telemetry into the picture: a comma-separated
                       list of time (date and time of the fix), speed,
                       position (latitude, longitude), g (the three G values)
                       or all. Shown as the viewer shows it: a picture in
                       second N of its recording shows the fix of second N;
                       "--" where the recording has no value.
  --overlay-edge EDGE  top or bottom (default) of the picture.
  --speed-unit UNIT    kmh (default), mph or knots.
  --size 720p          scale to 720 lines (aspect kept); default: as recorded.
  --quality CRF        H.264 quality, 0 (best) to 51 (default 20).
  --out FILE           the clip to write (required). It appears only when
                       complete: a failure or an interruption leaves no file.
                       FILE is never one of the RECORDINGs or a file read with
                       them.
  --overwrite          replace FILE when it exists (default: refuse).
  --accept-shortened   write the clip even when a RECORDING's pictures end
                       before its index says (a damaged or cut file), which
                       makes the clip shorter than the stretch; without it no
                       clip is written then.
  -h, --help           show this text.

Exit status: 0 written, 1 when a RECORDING could not be read, is damaged (see
--accept-shortened), or the clip could not be written, 2 on a usage error
(also when FILE would overwrite a RECORDING or an existing file, a RECORDING
is given twice, or a point lies outside its recording).

Example:
  tavolix-cli export --from A.MP4@42 --to B.MP4@15 --overlay time,speed \
      --out evidence.mp4 A.MP4 B.MP4
)";

namespace {

// The command's own messages are the only ones on stderr: the media
// libraries' and the toolkit's (a missing XDG_RUNTIME_DIR, say) are not for
// the user.
void QuietLibraries() {
    // av_log_set_level is process-wide, so FFmpeg stays silent for the rest of the run, including
    // the decoding and encoding inside ExportClip.
    av_log_set_level(AV_LOG_QUIET);
    // Replaces Qt's handler for the whole process: debug, info and warning messages are dropped,
    // and only fatal ones reach stderr, with the command's prefix.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtFatalMsg) {
            std::fprintf(stderr, "tavolix-cli: %s\n", text.toLocal8Bit().constData());
        }
    });
}

// Formats a duration to the millisecond for messages, e.g. 2.5 becomes "2.500 s".
std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", s);
    return text;
}

} // namespace

// The option callbacks only record values; every check that involves several options or the files
// runs after Parse returns nullopt.
int RunExportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // Constructed first, so it stays in scope for the whole command, through ExportClip's writing.
    const RemoveTemporariesOnSignals cleanup;
    std::optional<exporting::Mark> from;
    std::optional<exporting::Mark> to;
    std::optional<exporting::OverlayFields> fields;
    std::optional<std::string> target;
    exporting::ClipOptions options;
    // 0 is kmh, 1 mph and 2 knots, as --speed-unit maps them. It is copied into the overlay fields
    // only after parsing, so its place relative to --overlay on the command line does not matter.
    int speedUnit = 0;
    CommandLine command("export", kExportHelp);
    command.Option("--from", MarkOption("--from", from));
    command.Option("--to", MarkOption("--to", to));
    command.Option("--overlay", [&](const std::string& v) -> std::string {
        fields = exporting::ParseOverlayFields(v);
        return fields ? ""
                      : "unknown overlay fields '" + Shown(v) +
                            "' (use time, speed, position, g or all)";
    });
    command.Option("--overlay-edge", [&](const std::string& v) -> std::string {
        // The edge is stored before the value is checked; an invalid value leaves Bottom but also
        // returns a usage error, so Parse stops before it is used.
        options.overlayEdge =
            v == "top" ? exporting::OverlayEdge::Top : exporting::OverlayEdge::Bottom;
        return v == "top" || v == "bottom" ? "" : "--overlay-edge is top or bottom";
    });
    command.Option("--speed-unit", [&](const std::string& v) -> std::string {
        speedUnit = v == "mph" ? 1 : v == "knots" ? 2 : 0;
        return v == "kmh" || v == "mph" || v == "knots" ? "" : "--speed-unit is kmh, mph or knots";
    });
    command.Option("--size", [&](const std::string& v) -> std::string {
        // Set before the check, like the edge; any value but "720p" is still refused by the
        // returned message.
        options.size = exporting::ClipSize::Hd720;
        return v == "720p" ? "" : "--size is 720p";
    });
    command.Option("--quality", [&](const std::string& v) -> std::string {
        char* end = nullptr;
        const long crf = std::strtol(v.c_str(), &end, 10);
        // strtol stops at the first non-digit, and the clamp only keeps options.crf in range. The
        // message still rejects empty text, trailing characters as in "20x", and values outside
        // 0..51: "60" is clamped to 51 but fails.
        options.crf = static_cast<int>(std::clamp(crf, 0L, 51L));
        return v.empty() || *end != '\0' || crf < 0 || crf > 51
                   ? "--quality is a number from 0 to 51"
                   : "";
    });
    command.Option("--out", [&](const std::string& v) -> std::string {
        target = v;
        return v.empty() ? "--out needs a FILE" : "";
    });
    command.Flag("--overwrite", &options.replaceExisting);
    command.Flag("--accept-shortened", &options.acceptShortened);
    if (const auto status = command.Parse(args, out, err)) {
        return *status;
    }
    const std::vector<std::string>& files = command.Operands();
    if (!target) {
        return command.Usage(err, "--out is required");
    }
    if (files.empty()) {
        return command.Usage(err, "no RECORDING given");
    }
    // Runs before any recording is opened, so an output that clashes with a RECORDING, or exists
    // without --overwrite, ends the command with nothing read.
    if (const auto refused =
            RefuseUnsafeOutput(command, target, options.replaceExisting, files, err)) {
        return *refused;
    }
    // Called only after the arguments are accepted, so help and usage errors come before the
    // libraries are silenced.
    QuietLibraries();

    // Each recording's length by its index: where its points may lie, and
    // where the next one should start.
    std::map<std::string, double> lengths;
    // Each recording is opened once, up front. The first one that cannot be opened ends the
    // command with status 1, before any ordering or writing.
    for (const auto& file : files) {
        try {
            lengths[file] = exporting::OpenClipSource(file).length;
        } catch (const std::exception& e) {
            err << "tavolix-cli: " << e.what() << "\n";
            return 1;
        }
    }
    int status = 0;
    // The length callback only looks up the lengths read above. When nothing is returned,
    // BuildOrderedStretch has set status to the exit code.
    const std::optional<OrderedStretch> ordered = BuildOrderedStretch(
        command, files, from, to,
        [&lengths](const std::string& file) -> std::optional<double> { return lengths[file]; }, err,
        &status);
    if (!ordered) {
        return status;
    }
    const exporting::Stretch& stretch = ordered->stretch;
    // A point beyond its recording's length is a usage error (status 2) rather than a read
    // failure.
    if (const auto outside = exporting::PointOutsideRecording(
            stretch, [&lengths](const std::string& file) { return lengths[file]; })) {
        return command.Usage(err, *outside);
    }

    // Text is drawn with Qt's fonts, which need a GUI application; no
    // window is ever shown.
    std::unique_ptr<QGuiApplication> app;
    if (fields) {
        // A QT_QPA_PLATFORM set by the user is kept; otherwise the offscreen platform lets the
        // application start without a display.
        if (!std::getenv("QT_QPA_PLATFORM")) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
        // QGuiApplication keeps references to argc and argv, so they are static and outlive the
        // application held in app.
        static int argc = 1;
        static char name[] = "tavolix-cli";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
        fields->speedUnit = speedUnit;
        std::vector<route::FileTelemetry> telemetry;
        // There is one telemetry entry per piece, in stretch order. A piece whose telemetry fails
        // still gets its entry with the error, so the clip is made and that piece shows no values.
        for (const auto& piece : stretch) {
            telemetry.push_back(ordered->TelemetryOf(piece.file));
            if (!telemetry.back().error.empty()) {
                err << "tavolix-cli: " << piece.file << ": " << telemetry.back().error
                    << " (shown without telemetry)\n";
            }
        }
        options.overlayText = exporting::TelemetryOverlayText(*fields, std::move(telemetry));
        options.overlayPainter = exporting::PaintOverlayLines;
    }

    // The command has no cancel of its own, so the flag handed to ExportClip is never set here.
    const std::atomic<bool> neverCancelled{false};
    const exporting::ClipResult result =
        exporting::ExportClip(stretch, *target, options, neverCancelled);
    // Every damage is printed as a warning except PicturesEnd without --accept-shortened, which is
    // covered by the hint printed when the export fails.
    for (const auto& damage : result.damage) {
        if (damage.kind != exporting::ClipDamage::Kind::PicturesEnd || options.acceptShortened) {
            err << "tavolix-cli: warning: " << exporting::DescribeDamage(damage) << "\n";
        }
    }
    switch (result.outcome) {
    case exporting::ClipOutcome::Written:
        if (options.acceptShortened) {
            // Sums the spans where pictures ended early: damage from 50.0 to 60.5 adds 10.5,
            // printed as "10.500 s shorter".
            double missing = 0;
            for (const auto& damage : result.damage) {
                if (damage.kind == exporting::ClipDamage::Kind::PicturesEnd) {
                    missing += damage.to - damage.from;
                }
            }
            if (missing > 0) {
                err << "tavolix-cli: the clip is " << Seconds(missing)
                    << " shorter than the stretch\n";
            }
        }
        return 0;
    case exporting::ClipOutcome::Cancelled:
        err << "tavolix-cli: interrupted; no clip written\n";
        return 1;
    case exporting::ClipOutcome::Failed:
        break;
    }
    // The Failed outcome falls through to here. The export's error is printed, then, without
    // --accept-shortened and with pictures ending early among the damage, a single hint naming
    // that flag.
    err << "tavolix-cli: " << result.error << "\n";
    if (!options.acceptShortened) {
        for (const auto& damage : result.damage) {
            if (damage.kind == exporting::ClipDamage::Kind::PicturesEnd) {
                err << "tavolix-cli: no clip written; give --accept-shortened to write it "
                       "without the missing part\n";
                break;
            }
        }
    }
    return 1;
}

} // namespace tavolix::cli
