#include "telemetry/file_stream.h"

#include "telemetry/reader_common.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tavolix {

namespace {
// Progress is worth a report every few megabytes, not every read.
constexpr int64_t kProgressStep = int64_t{4} << 20;
} // namespace

FileStream::FileStream(const std::filesystem::path& fileName, ScanWatch watch)
    : watch_(std::move(watch)) {
    // Non-blocking open so that a FIFO cannot stall us; only regular files
    // are recordings (a device such as /dev/zero would never end).
    fd_ = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        throw std::runtime_error("Cannot open file " + fileName.string() + ": " +
                                 std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throw std::runtime_error("Cannot open file " + fileName.string() + ": not a regular file");
    }
    size_ = static_cast<int64_t>(st.st_size);
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) {
        (void)::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    }
}

FileStream::~FileStream() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

int64_t FileStream::Size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        throw std::runtime_error(std::string("Cannot query file size: ") + std::strerror(errno));
    }
    return static_cast<int64_t>(st.st_size);
}

void FileStream::CheckStop() const {
    if (watch_.stop != nullptr && watch_.stop->load(std::memory_order_relaxed)) {
        throw TelemetryReadStopped("Reading stopped");
    }
}

void FileStream::Report(size_t n) const {
    bytesRead_ += static_cast<int64_t>(n);
    if (watch_.progress && bytesRead_ - reportedAt_ >= kProgressStep) {
        reportedAt_ = bytesRead_;
        watch_.progress(std::min(bytesRead_, size_), size_);
    }
}

size_t FileStream::ReadAt(int64_t offset, void* buffer, size_t count) const {
    CheckStop();
    if (offset < 0) {
        return 0;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < count) {
        if (done > 0) {
            CheckStop();
        }
        const size_t piece = std::min(count - done, kReadPieceSize);
        ssize_t n =
            ::pread(fd_, out + done, piece, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error(std::string("Read error: ") + std::strerror(errno));
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    Report(done);
    return done;
}

} // namespace tavolix
