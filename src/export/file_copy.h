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

// Copies `source` into `folder` under its own name, replacing a file of that
// name. When the target is the source itself, whatever path reaches it (same
// device and inode), nothing is written. A copy that fails after the target
// was created removes the target, so no incomplete recording is left, and
// throws CopyError with the reason. Holes of a sparse source are kept as
// holes where the target's file system has them; the bytes read back the same.
CopyResult CopyFileToFolder(const std::string& folder, const std::string& source);

} // namespace tavolix
