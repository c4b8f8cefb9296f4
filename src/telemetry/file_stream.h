#pragma once
// A read-only file handle for the readers: positioned reads that never move a
// shared file pointer, so one handle can serve searches and record reads.
#include "platform/file_handle.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace tavolix {

// What a long read of a recording answers to: a stop request, checked before
// every piece of a read, and a progress report of the bytes read so far.
struct ScanWatch {
    const std::atomic<bool>* stop = nullptr;
    std::function<void(int64_t bytesDone, int64_t bytesTotal)> progress;
};

// Largest piece one read asks the system for: at 40 MB/s (a memory card in a
// USB reader) it takes about 25 ms, so a stop request waits no longer.
inline constexpr size_t kReadPieceSize = size_t{1} << 20;

class FileStream {
public:
    // Opens read-only; other processes may keep reading and writing the file.
    // Throws std::runtime_error when the file cannot be opened.
    explicit FileStream(const std::filesystem::path& fileName, ScanWatch watch = {});
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // Current size in bytes (the file may change while open).
    int64_t Size() const;
    // Reads up to count bytes at offset; returns the number read (0 at or past
    // the end, or for a negative offset). Throws on a read error, and throws
    // TelemetryReadStopped when the watch's stop flag is set.
    size_t ReadAt(int64_t offset, void* buffer, size_t count) const;
    // Bytes delivered by ReadAt since the file was opened.
    int64_t BytesRead() const { return bytesRead_; }

private:
    void CheckStop() const;
    void Report(size_t n) const;

    UniqueFd fd_;
    ScanWatch watch_;
    int64_t size_ = 0; // at opening, for the progress reports
    mutable int64_t bytesRead_ = 0;
    mutable int64_t reportedAt_ = 0;
};

} // namespace tavolix
