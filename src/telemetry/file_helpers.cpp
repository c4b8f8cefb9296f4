/*
 * Small helpers on paths and files: sizes and byte ranges read through FileStream, the sidecar
 * text path derived from a recording's name, the list of files a recording's telemetry comes from,
 * and trace-file names.
 */
#include "telemetry/file_helpers.h"

#include "telemetry/file_stream.h"

#include <algorithm>

namespace tavolix {

int64_t FileSizeOf(const std::filesystem::path& fileName) {
    FileStream f(fileName);
    return f.Size();
}

std::vector<uint8_t> ReadFileRange(const std::filesystem::path& fileName, int64_t fromPos,
                                   int64_t toPos) {
    // The file is opened before the empty-range test, so a missing file throws even when the range
    // is empty.
    FileStream f(fileName);
    if (toPos <= fromPos) {
        return {};
    }
    // Never allocate more than the file can deliver.
    const int64_t available = std::max<int64_t>(0, f.Size() - std::max<int64_t>(0, fromPos));
    // Example: for a 100-byte file with fromPos 90 and toPos 200, available is 10 and the buffer
    // holds 10 bytes; a negative fromPos is treated as 0 for this bound.
    std::vector<uint8_t> out(static_cast<size_t>(std::min(toPos - fromPos, available)));
    // The buffer shrinks to the bytes actually delivered, which can be fewer if the file shrank.
    out.resize(f.ReadAt(fromPos, out.data(), out.size()));
    return out;
}

std::filesystem::path SidecarPath(const std::filesystem::path& recording) {
    std::string s = recording.string();
    // The last four characters are dropped whether or not they form an extension; a shorter path
    // becomes empty and yields ".txt".
    s.erase(s.size() - std::min<size_t>(4, s.size()));
    return std::filesystem::path(s + ".txt");
}

std::vector<std::filesystem::path> FilesReadWith(const std::filesystem::path& recording) {
    std::vector<std::filesystem::path> files{recording};
    std::error_code ec;
    const std::filesystem::path sidecar = SidecarPath(recording);
    // For a recording that itself ends in ".txt", the sidecar path equals it, so this test keeps
    // it from being listed twice.
    if (sidecar != recording && std::filesystem::is_regular_file(sidecar, ec)) {
        files.push_back(sidecar);
    }
    return files;
}

std::filesystem::path TraceFilePath(const std::filesystem::path& traceFolder,
                                    std::string_view model,
                                    const std::filesystem::path& recording) {
    std::string name(model);
    name += "_";
    name += recording.filename().string();
    name += ".txt";
    return traceFolder / name;
}

} // namespace tavolix
