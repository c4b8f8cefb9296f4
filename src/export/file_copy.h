#pragma once
// A byte-for-byte copy of a recording into a folder under its own name,
// together with the files its telemetry is read from.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavolix {

inline constexpr std::size_t kCopyBufferSize = 1 << 20; // 1 MiB

class CopyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// A copy stopped by its watch's cancel flag; nothing was left behind.
class CopyCancelled : public CopyError {
public:
    using CopyError::CopyError;
};

// What a long copy answers to: a cancel flag checked between buffers, and
// the bytes copied so far against the bytes to copy.
struct CopyWatch {
    const std::atomic<bool>* cancel = nullptr;
    std::function<void(uint64_t copied, uint64_t total)> progress;
};

// folder + "/" + the source's file name; the separator is added even when the
// folder already ends with one.
std::string CopyTargetPath(const std::string& folder, const std::string& source);

enum class CopyResult { Copied, TargetIsSource };

// What lies at the copy's target now: nothing, another file (the user is
// asked before it is replaced), or the source itself.
enum class TargetState { Free, Exists, IsSource };
TargetState CopyTargetState(const std::string& folder, const std::string& source);

// The folder the save chooser opens at: the folder last saved to, else the
// user's videos folder, else the home folder, whichever exists first. The
// scratch folder (emptied at every load) and what lies below it are never
// offered; "/" when nothing else is there.
std::string SaveStartFolder(const std::string& lastSaved, const std::string& videos,
                            const std::string& home, const std::string& scratch);

// One file of a copy into a folder: where it comes from, where it goes, and
// what lay at the target when the copy was planned.
struct CopyItem {
    std::string source;
    std::string target;
    TargetState state = TargetState::Free;
};

// The files of one copy, looked at before anything is written, so that the
// user can be asked once about every target that exists.
struct CopyPlan {
    std::vector<CopyItem> items;
    // Some target is its own source: nothing is to be written.
    bool OntoSource() const;
    // The targets a copy would replace, in the order of the items.
    std::vector<std::string> ExistingTargets() const;
};

// The copy of `sources` into `folder`, each under its own name.
CopyPlan PlanCopy(const std::string& folder, const std::vector<std::string>& sources);
// The copy of a recording with every file its telemetry is read from (the
// sidecar text of the models that keep it beside the recording), so that
// the copy shows the same speed and position.
CopyPlan PlanRecordingCopy(const std::string& folder, const std::string& recording);

// Copies every file of the plan, each keeping its own times, as one: all are
// written under temporary names, and only when every one is whole are they
// renamed onto their targets. A target that existed when the plan was made
// is replaced; one that appeared since is kept and the copy fails. A
// failure or a cancel leaves none of the copies (those already renamed
// onto free targets are removed again) and throws CopyError
// (CopyCancelled). When a target is its own source nothing is written.
// The watch's progress counts the bytes of all files together.
CopyResult CopyPlannedFiles(const CopyPlan& plan, const CopyWatch& watch = {});

// Copies `source` into `folder` under its own name, replacing a file of that
// name; the copy keeps the recording's modification time. When the target is
// the source itself, whatever path reaches it (same device and inode), nothing
// is written. The copy is written under a temporary name and renamed when
// whole: one that fails or is cancelled leaves the folder as it was and
// throws CopyError (CopyCancelled) with the reason. Holes of a sparse source
// are kept as holes where the target's file system has them.
CopyResult CopyFileToFolder(const std::string& folder, const std::string& source,
                            const CopyWatch& watch = {});

} // namespace tavolix
