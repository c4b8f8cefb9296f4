#pragma once
// The one owner of a file descriptor, and the reads and writes every part of
// the program does through it: positioned reads that never move a shared
// file pointer, and writes that finish or fail as a whole.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <utility>

namespace tavolix {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1);
    // Closes now and reports what close() said: false (errno set) when the
    // system could not finish writing the file.
    bool Close();

private:
    int fd_ = -1;
};

// Opens read-only (close-on-exec); an invalid handle with errno set when the
// file cannot be opened.
UniqueFd OpenForReading(const std::filesystem::path& path);

// Opens a regular file read-only. The open does not block (a FIFO cannot
// stall it) and anything but a regular file (a device that never ends, a
// folder) is refused. Throws std::system_error naming the file.
UniqueFd OpenRegularFile(const std::filesystem::path& path);

// Reads up to count bytes at offset, going on after short reads and signals;
// fewer only at the end of the file. Throws std::system_error on a read error.
size_t ReadAt(int fd, uint64_t offset, void* buffer, size_t count);

// Writes all of bytes at the file's position, going on after short writes
// and signals. Throws std::system_error when the write fails (a full disk).
void WriteAll(int fd, const void* bytes, size_t count);

// The file's size from its descriptor; throws std::system_error.
uint64_t SizeOfOpenFile(int fd);

} // namespace tavolix
