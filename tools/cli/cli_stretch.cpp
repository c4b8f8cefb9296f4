/*
 * Shared steps of the route and export commands before they write: option readers for the --from
 * and --to marks, refusal of repeated inputs and of outputs that would overwrite what is read, and
 * building the stretch. BuildOrderedStretch reads or reuses each recording's telemetry, turns it
 * into spans, lets exporting::RecordingOrder put them in time order, builds the stretch over the
 * ordered files and reports the joins of only the recordings the stretch touches. The
 * OrderedStretch it returns keeps that telemetry, so later steps can ask TelemetryOf instead of
 * reading files again.
 */
#include "cli/cli_stretch.h"

#include "cli/media_command.h"
#include "export/stretch_joins.h"
#include "export/write_target.h"

#include <algorithm>
#include <unistd.h>

namespace tavolix::cli {

// The returned reader captures mark by reference, so the optional must outlive the parser that
// calls it. An empty return means the value was accepted; a value ParseMark rejects leaves mark as
// nullopt and returns a message such as "--from needs FILE@SECONDS, not 'abc'".
std::function<std::string(const std::string&)> MarkOption(const std::string& name,
                                                          std::optional<exporting::Mark>& mark) {
    return [name, &mark](const std::string& value) -> std::string {
        mark = exporting::ParseMark(value);
        return mark ? std::string() : name + " needs FILE@SECONDS, not '" + Shown(value) + "'";
    };
}

// Empty when the program folder cannot be found; that empty string is passed on to the target
// check as it is.
std::string ScratchFolder() {
    const std::string folder = ProgramFolder();
    return folder.empty() ? std::string() : folder + "/temp";
}

// The checks run in order and the first failure wins: repeated inputs, then the named target, then
// standard output when there is no target. A refusal returns what command.Usage returns; nullopt
// means writing may go ahead.
std::optional<int> RefuseUnsafeOutput(const CommandLine& command,
                                      const std::optional<std::string>& target, bool overwrite,
                                      const std::vector<std::string>& recordings,
                                      std::ostream& err) {
    if (const auto repeated = exporting::RepeatedInput(recordings)) {
        const std::string& a = recordings[repeated->first];
        const std::string& b = recordings[repeated->second];
        // The pair indexes recordings: equal strings mean the same argument given twice, different
        // strings mean two names of one file.
        return command.Usage(err, a == b ? a + " is given twice"
                                         : a + " and " + b + " are the same file");
    }
    if (target) {
        const exporting::TargetCheck check =
            exporting::CheckWriteTarget(*target, recordings, {overwrite, ScratchFolder()});
        if (check) {
            std::string message = exporting::DescribeRefusal(check, *target);
            // The --overwrite hint is added only for the Exists refusal.
            if (check.refusal == exporting::TargetRefusal::Exists) {
                message += " (give --overwrite to replace it)";
            }
            return command.Usage(err, message);
        }
    } else if (const auto input = exporting::InputOpenAs(STDOUT_FILENO, recordings)) {
        return command.Usage(err, "standard output is " + *input +
                                      ", which is read; it is not written over");
    }
    return std::nullopt;
}

// A linear search of the telemetry kept by BuildOrderedStretch; a file not among it is read now,
// with no model given.
route::FileTelemetry OrderedStretch::TelemetryOf(const std::string& file) const {
    for (const auto& t : telemetry) {
        if (t.file == file) {
            return t;
        }
    }
    return route::ReadFileTelemetry(file, std::nullopt);
}

std::optional<OrderedStretch>
BuildOrderedStretch(const CommandLine& command, const std::vector<std::string>& recordings,
                    const std::optional<exporting::Mark>& from,
                    const std::optional<exporting::Mark>& to,
                    const std::function<std::optional<double>(const std::string&)>& lengthOf,
                    std::ostream& err, int* status, std::vector<route::FileTelemetry> known) {
    OrderedStretch out;
    std::vector<exporting::RecordingSpan> spans;
    // Telemetry is moved out of known when a matching file is there and read otherwise, so
    // out.telemetry keeps the order given, one entry per recording.
    for (const auto& file : recordings) {
        const auto read =
            std::find_if(known.begin(), known.end(),
                         [&](const route::FileTelemetry& t) { return t.file == file; });
        out.telemetry.push_back(read != known.end() ? std::move(*read)
                                                    : route::ReadFileTelemetry(file, std::nullopt));
        spans.push_back(exporting::TelemetrySpan(out.telemetry.back()));
        // With an empty lengthOf the span keeps the length TelemetrySpan gave it.
        if (lengthOf) {
            spans.back().length = lengthOf(file);
        }
    }
    // order holds indexes into recordings and spans; files and ordered are rebuilt in that order.
    const std::vector<std::size_t> order = exporting::RecordingOrder(spans);
    std::vector<std::string> files;
    std::vector<exporting::RecordingSpan> ordered;
    for (const std::size_t i : order) {
        files.push_back(recordings[i]);
        ordered.push_back(spans[i]);
    }
    // The note is printed only when the order changed: given B and A where A starts earlier, it
    // reads "joined in the order of their times: A, B". With the order unchanged and two or more
    // recordings, only the first span without a start time is reported, once.
    if (files != recordings) {
        std::string list;
        for (const auto& f : files) {
            list += (list.empty() ? "" : ", ") + f;
        }
        err << "tavolix-cli: the recordings are joined in the order of their times: " << list
            << "\n";
    } else if (recordings.size() > 1) {
        for (const auto& span : spans) {
            if (!span.start) {
                err << "tavolix-cli: " << span.file
                    << " holds no time; the recordings are joined in the order given\n";
                break;
            }
        }
    }
    std::string error;
    // An empty stretch is a usage error: BuildStretch's error text becomes the message and *status
    // gets Usage's result.
    out.stretch = exporting::BuildStretch(files, from, to, &error);
    if (out.stretch.empty()) {
        *status = command.Usage(err, error);
        return std::nullopt;
    }
    // The joins of the recordings the stretch runs through.
    std::vector<exporting::RecordingSpan> joined;
    // Spans are collected in stretch order, one for each piece of that file, so CheckJoins and
    // DescribeJoin see only the recordings the stretch passes through.
    for (const auto& piece : out.stretch) {
        for (const auto& span : ordered) {
            if (span.file == piece.file) {
                joined.push_back(span);
            }
        }
    }
    // Join warnings go to err and do not stop the command.
    for (const auto& warning : exporting::CheckJoins(joined)) {
        err << "tavolix-cli: warning: " << exporting::DescribeJoin(warning, joined) << "\n";
    }
    return out;
}

} // namespace tavolix::cli
