/*
 * Runs the repair command, with its own argument loop instead of CommandLine. It accepts
 * --reference (as the next argument or after '='), --again, help and DAMAGED operands. Each
 * damaged file goes to RepairRecording on its own, with fresh options whose progress callback
 * prints coarse percentages to err. A failed file is reported and remembered, but the remaining
 * files are still processed. The output path of each file repaired now or before goes to out, one
 * per line, and ReportRepair writes a fresh repair's details to err.
 */
#include "cli/cli_repair.h"

#include "repair/repair.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>
#include <iomanip>

namespace tavolix::cli {

const char* const kRepairHelp =
    R"(Usage: tavolix-cli repair [--reference FILE] [--again] DAMAGED...

Repairs MOV/MP4 recordings that a camera left without their index, as it does
when its power is cut while it records: such a file holds its pictures and
sound but no player opens it. The index is rebuilt from a healthy recording
of the same camera (the reference) and the samples found in the damaged
file, and written with them to a new file beside it,
"<name>_repaired.<ext>" (a number is added when that name is taken). The
damaged file is not changed. Damaged stretches inside the media data are
left out and reported; telemetry blocks among the media data are kept. A
file repaired before is not repaired again: the earlier copy is named
instead. The path of every repaired file (or earlier copy) is printed on
standard output, progress and messages on standard error.

Options:
  --reference FILE  a healthy recording of the same camera, with the same
                    settings, to take the track layout from. Without it one
                    is looked for beside each DAMAGED file and in the other
                    folders of its card.
  --again           write a new copy even when an earlier repair's copy is
                    there.
  -h, --help        show this text.

Exit status: 0 when every DAMAGED file was repaired (now or before), 1 when
any could not be, 2 on a usage error.
)";

namespace {

// Same wording and exit status 2 as CommandLine::Usage, with the command name fixed to repair.
int Usage(std::ostream& err, const std::string& message) {
    err << "tavolix-cli: " << message << "\n"
        << "Try 'tavolix-cli repair --help' for more information.\n";
    return 2;
}

void ReportRepair(const std::filesystem::path& file, const repair::RepairOutcome& r,
                  std::ostream& err) {
    // std::fixed and setprecision(1) print the seconds to one decimal, so 12.345 becomes "12.3 s".
    // They stay set on err afterwards, which changes only later floating-point output.
    err << file.string() << ": repaired with the layout of " << r.reference.string() << ": "
        << r.pictures << " pictures, " << std::fixed << std::setprecision(1) << r.seconds << " s";
    if (r.mediaBytesDropped > 0) {
        err << ", " << r.mediaBytesDropped << " unrecognised bytes left out at the end";
    }
    err << "\n";
    // One line per skipped damaged range, giving its size and its offset in the damaged file.
    for (const repair::SkippedBytes& d : r.damaged) {
        err << file.string() << ": " << d.bytes << " damaged bytes at offset " << d.offset
            << " left out\n";
    }
    if (r.picturesWithoutReference > 0) {
        err << file.string() << ": " << r.picturesWithoutReference
            << " pictures after damage left out: they refer to pictures it took\n";
    }
    if (r.telemetryBlocks > 0) {
        err << file.string() << ": " << r.telemetryBlocks << " telemetry blocks kept\n";
    }
    if (r.telemetryLostWithIndex) {
        err << file.string()
            << ": this camera keeps its telemetry in the index, which was lost: the copy "
               "has no speed or position\n";
    }
}

} // namespace

int RunRepairCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::filesystem::path reference;
    bool again = false;
    std::vector<std::filesystem::path> files;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The same operand rules as CommandLine::Parse: empty, "-", non-dash arguments and
        // everything after "--" are files.
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            files.emplace_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "-h" || a == "--help") {
            out << kRepairHelp;
            return 0;
        } else if (a == "--reference") {
            // A missing or empty next argument is refused, so "--reference" cannot take a
            // nonexistent value.
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                return Usage(err, "--reference needs a FILE");
            }
            reference = args[++i];
        } else if (a == "--again") {
            again = true;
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
        // Built for each file, because the progress callback captures that file's name and its own
        // counter.
        repair::RepairOptions options;
        options.reference = reference;
        options.again = again;
        int shown = -1;
        options.progress = [&](double f) {
            const int percent = static_cast<int>(f * 100);
            // Prints only when the tens digit of the percent changes. shown starts at -1, and
            // -1/10 truncates to 0, so the first line comes at 10%. A jump from 15 to 37 prints
            // 37.
            if (percent / 10 != shown / 10) {
                shown = percent;
                err << file.string() << ": " << percent << "%\n" << std::flush;
            }
        };
        const repair::RepairOutcome r = repair::RepairRecording(file, options);
        // An earlier copy counts as success: its path goes to out and failed stays unchanged.
        if (r.failure == repair::RepairFailure::AlreadyRepaired) {
            err << file.string() << ": repaired before, as " << r.output.string()
                << " (--again writes another copy)\n";
            out << r.output.string() << "\n";
            continue;
        }
        // The failure is recorded and the loop goes on with the next file; the status becomes 1
        // only at the end.
        if (!r.repaired) {
            err << "tavolix-cli: " << file.string() << ": " << r.error << "\n";
            failed = true;
            continue;
        }
        ReportRepair(file, r, err);
        out << r.output.string() << "\n";
    }
    out.flush();
    return failed ? 1 : 0;
}

} // namespace tavolix::cli
