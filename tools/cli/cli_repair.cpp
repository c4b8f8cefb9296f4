#include "cli/cli_repair.h"

#include "repair/repair.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>
#include <iomanip>

namespace tavolix::cli {

const char* const kRepairHelp =
    R"(Usage: tavolix-cli repair [--reference FILE] DAMAGED...

Repairs MOV/MP4 recordings that a camera left without their index, as it does
when its power is cut while it records: such a file holds its pictures and
sound but no player opens it. The index is rebuilt from a healthy recording
of the same camera (the reference) and the samples found in the damaged
file, and written with them to a new file beside it,
"<name>_repaired.<ext>" (a number is added when that name is taken). The
damaged file is not changed. The path of every repaired file is printed on
standard output, progress and messages on standard error.

Options:
  --reference FILE  a healthy recording of the same camera, with the same
                    settings, to take the track layout from. Without it one
                    is looked for beside each DAMAGED file and in the other
                    folders of its card.
  -h, --help        show this text.

Exit status: 0 when every DAMAGED file was repaired, 1 when any could not be,
2 on a usage error.
)";

namespace {

int Usage(std::ostream& err, const std::string& message) {
    err << "tavolix-cli: " << message << "\n"
        << "Try 'tavolix-cli repair --help' for more information.\n";
    return 2;
}

} // namespace

int RunRepairCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::filesystem::path reference;
    std::vector<std::filesystem::path> files;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            files.emplace_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "-h" || a == "--help") {
            out << kRepairHelp;
            return 0;
        } else if (a == "--reference") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                return Usage(err, "--reference needs a FILE");
            }
            reference = args[++i];
        } else if (a.rfind("--reference=", 0) == 0 && a.size() > 12) {
            reference = a.substr(12);
        } else {
            return Usage(err, "unknown option '" + a + "'");
        }
    }
    if (files.empty()) {
        return Usage(err, "no DAMAGED file given");
    }
    // The sample search hands many non-frames to the decoders; their complaints are expected.
    av_log_set_level(AV_LOG_QUIET);

    bool failed = false;
    for (const auto& file : files) {
        repair::RepairOptions options;
        options.reference = reference;
        int shown = -1;
        options.progress = [&](double f) {
            const int percent = static_cast<int>(f * 100);
            if (percent / 10 != shown / 10) {
                shown = percent;
                err << file.string() << ": " << percent << "%\n" << std::flush;
            }
        };
        const repair::RepairOutcome r = repair::RepairRecording(file, options);
        if (!r.repaired) {
            err << "tavolix-cli: " << file.string() << ": " << r.error << "\n";
            failed = true;
            continue;
        }
        err << file.string() << ": repaired with the layout of " << r.reference.string() << ": "
            << r.pictures << " pictures, " << std::fixed << std::setprecision(1) << r.seconds
            << " s";
        if (r.mediaBytesDropped > 0) {
            err << ", " << r.mediaBytesDropped << " unrecognised bytes left out at the end";
        }
        err << "\n";
        out << r.output.string() << "\n";
    }
    out.flush();
    return failed ? 1 : 0;
}

} // namespace tavolix::cli
