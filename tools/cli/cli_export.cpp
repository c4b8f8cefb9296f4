#include "cli/cli_export.h"

#include "cli/cli_options.h"
#include "export/clip_export.h"
#include "export/overlay_painter.h"
#include "export/recording_telemetry.h"
#include "export/stretch.h"
#include "export/telemetry_overlay.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QGuiApplication>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>

namespace tavolix::cli {

const char* const kExportHelp =
    R"(Usage: tavolix-cli export [--from FILE@SECONDS] [--to FILE@SECONDS]
                          [--overlay FIELDS] [--overlay-edge top|bottom]
                          [--speed-unit kmh|mph|knots] [--size 720p]
                          --out OUT.mp4 RECORDING...

Writes the stretch of a drive between the in point (--from) and the out point
(--to) as one clip: H.264 video and AAC sound in MP4, the index at the front so
it plays while it downloads. The RECORDINGs are consecutive files of one drive
in playing order; the stretch may run across several of them and they are
joined without a gap. The recordings are only read.

Options:
  --from FILE@SECONDS  the in point: a RECORDING as given and a position in
                       seconds (default: the start of the first RECORDING).
                       The clip starts with the frame shown at that position.
  --to FILE@SECONDS    the out point (default: the end of the last RECORDING).
  --overlay FIELDS     burn the telemetry into the picture: a comma-separated
                       list of time (date and time of the fix), speed,
                       position (latitude, longitude), g (the three G values)
                       or all. Shown as the viewer shows it; "--" where the
                       recording has no value.
  --overlay-edge EDGE  top or bottom (default) of the picture.
  --speed-unit UNIT    kmh (default), mph or knots.
  --size 720p          scale to 720 lines (aspect kept); default: as recorded.
  --quality CRF        H.264 quality, 0 (best) to 51 (default 20).
  --out FILE           the clip to write (required). It appears only when
                       complete: a failure or an interruption leaves no file.
  -h, --help           show this text.

Exit status: 0 written, 1 when a RECORDING could not be read or the clip not
written, 2 on a usage error.

Example:
  tavolix-cli export --from A.MP4@42 --to B.MP4@15 --overlay time,speed \
      --out evidence.mp4 A.MP4 B.MP4
)";

namespace {

int Usage(std::ostream& err, const std::string& message) {
    err << "tavolix-cli: " << message << "\n"
        << "Try 'tavolix-cli export --help' for more information.\n";
    return 2;
}

std::atomic<bool> gInterrupted{false};

extern "C" void OnInterrupt(int) {
    gInterrupted.store(true);
}

} // namespace

int RunExportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::optional<exporting::Mark> from;
    std::optional<exporting::Mark> to;
    std::optional<exporting::OverlayFields> fields;
    std::optional<std::string> target;
    exporting::ClipOptions options;
    int speedUnit = 0;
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
            out << kExportHelp;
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
        if ((v = OptionValue(args, i, "--overlay", &missing))) {
            fields = exporting::ParseOverlayFields(*v);
            if (!fields) {
                return Usage(err, "unknown overlay fields '" + *v +
                                      "' (use time, speed, position, g or all)");
            }
        } else if ((v = OptionValue(args, i, "--overlay-edge", &missing))) {
            if (*v != "top" && *v != "bottom") {
                return Usage(err, "--overlay-edge is top or bottom");
            }
            options.overlayEdge =
                *v == "top" ? exporting::OverlayEdge::Top : exporting::OverlayEdge::Bottom;
        } else if ((v = OptionValue(args, i, "--speed-unit", &missing))) {
            if (*v == "kmh") {
                speedUnit = 0;
            } else if (*v == "mph") {
                speedUnit = 1;
            } else if (*v == "knots") {
                speedUnit = 2;
            } else {
                return Usage(err, "--speed-unit is kmh, mph or knots");
            }
        } else if ((v = OptionValue(args, i, "--size", &missing))) {
            if (*v != "720p") {
                return Usage(err, "--size is 720p");
            }
            options.size = exporting::ClipSize::Hd720;
        } else if ((v = OptionValue(args, i, "--quality", &missing))) {
            char* end = nullptr;
            const long crf = std::strtol(v->c_str(), &end, 10);
            if (v->empty() || *end != '\0' || crf < 0 || crf > 51) {
                return Usage(err, "--quality is a number from 0 to 51");
            }
            options.crf = static_cast<int>(crf);
        } else if ((v = OptionValue(args, i, "--out", &missing))) {
            target = *v;
        } else if (missing) {
            return Usage(err, a + " needs a value");
        } else {
            return Usage(err, "unknown option '" + a + "'");
        }
    }
    if (!target || target->empty()) {
        return Usage(err, "--out is required");
    }
    if (files.empty()) {
        return Usage(err, "no RECORDING given");
    }
    std::string error;
    const exporting::Stretch stretch = exporting::BuildStretch(files, from, to, &error);
    if (stretch.empty()) {
        return Usage(err, error);
    }

    // Text is drawn with Qt's fonts, which need a GUI application; no
    // window is ever shown.
    std::unique_ptr<QGuiApplication> app;
    if (fields) {
        if (!std::getenv("QT_QPA_PLATFORM")) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
        static int argc = 1;
        static char name[] = "tavolix-cli";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
        fields->speedUnit = speedUnit;
        std::vector<route::FileTelemetry> telemetry;
        for (const auto& piece : stretch) {
            telemetry.push_back(route::ReadFileTelemetry(piece.file, std::nullopt));
            if (!telemetry.back().error.empty()) {
                err << "tavolix-cli: " << piece.file << ": " << telemetry.back().error
                    << " (shown without telemetry)\n";
            }
        }
        options.overlayText = exporting::TelemetryOverlayText(*fields, std::move(telemetry));
        options.overlayPainter = exporting::PaintOverlayLines;
    }

    av_log_set_level(AV_LOG_ERROR); // the encoders' statistics are not for the user
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    const exporting::ClipResult result =
        exporting::ExportClip(stretch, *target, options, gInterrupted);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    switch (result.outcome) {
    case exporting::ClipOutcome::Written:
        return 0;
    case exporting::ClipOutcome::Cancelled:
        err << "tavolix-cli: interrupted; no clip written\n";
        return 1;
    case exporting::ClipOutcome::Failed:
        break;
    }
    err << "tavolix-cli: " << result.error << "\n";
    return 1;
}

} // namespace tavolix::cli
