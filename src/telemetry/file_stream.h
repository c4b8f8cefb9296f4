#pragma once
// A read-only file handle for the readers: positioned reads that never move a
// shared file pointer, so one handle can serve searches and record reads.
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace tavolix {

class FileStream {
public:
    // Opens read-only; other processes may keep reading and writing the file.
    // Throws std::runtime_error when the file cannot be opened.
    explicit FileStream(const std::filesystem::path& fileName);
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // Current size in bytes (the file may change while open).
    int64_t Size() const;
    // Reads up to count bytes at offset; returns the number read (0 at or past
    // the end, or for a negative offset). Throws on a read error.
    size_t ReadAt(int64_t offset, void* buffer, size_t count) const;

private:
    int fd_ = -1;
};

} // namespace tavolix
