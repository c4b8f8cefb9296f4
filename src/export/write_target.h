#pragma once
// Whether an export may write its file where the user asked: never over a
// recording it reads or a file read with one (compared by device and inode,
// so another spelling, a link or a mount of the same file is caught), never
// into a folder, over an existing file only when replacing was asked for, and
// never into the program's scratch folder (emptied at every start).
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tavolix::exporting {

enum class TargetRefusal {
    None,
    IsInput,   // the target is one of the inputs, or a file read with one
    Exists,    // the target exists and replacing was not asked for
    IsFolder,  // the target is a folder, or names none (ends in "/")
    InScratch, // the target lies in the program's scratch folder
};

struct TargetCheck {
    TargetRefusal refusal = TargetRefusal::None;
    // With IsInput: the recording read, and the file the target is when
    // that is not the recording itself (its telemetry sidecar).
    std::string input;
    std::string readWith;

    explicit operator bool() const { return refusal != TargetRefusal::None; }
};

struct TargetRules {
    bool replaceExisting = false;
    // The program's scratch folder; empty: none.
    std::filesystem::path scratchFolder;
};

// The reason `target` may not be written by an export that reads `inputs`
// (recordings; the files read with each are found with FilesReadWith, and the
// sidecar name of an AVI recording is refused even before it exists, since a
// reader would take a file written there as the recording's telemetry).
TargetCheck CheckWriteTarget(const std::filesystem::path& target,
                             const std::vector<std::string>& inputs, const TargetRules& rules);

// The English message of a refusal, naming the target.
std::string DescribeRefusal(const TargetCheck& check, const std::filesystem::path& target);

// The input (or file read with one) that is the open file `fd`, when it is
// one: a standard output redirected into a recording.
std::optional<std::string> InputOpenAs(int fd, const std::vector<std::string>& inputs);

// The first two inputs that are the same file (by device and inode): the
// earlier one's index and the later one's.
std::optional<std::pair<std::size_t, std::size_t>>
RepeatedInput(const std::vector<std::string>& inputs);

} // namespace tavolix::exporting
