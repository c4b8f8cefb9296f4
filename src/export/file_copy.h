#pragma once
// A byte-for-byte copy of a recording into a folder under its own name.
#include <cstddef>
#include <stdexcept>
#include <string>

namespace tavolix {

inline constexpr std::size_t kCopyBufferSize = 1 << 20; // 1 MiB

class CopyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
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

// Copies `source` into `folder` under its own name, replacing a file of that
// name; the copy keeps the recording's modification time. When the target is the source itself,
// whatever path reaches it (same device and inode), nothing is written. A copy that fails after the
// target was created removes the target, so no incomplete recording is left, and throws CopyError
// with the reason. Holes of a sparse source are kept as holes where the target's file system has
// them; the bytes read back the same.
CopyResult CopyFileToFolder(const std::string& folder, const std::string& source);

} // namespace tavolix
