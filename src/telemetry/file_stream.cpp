/*
 * Wraps a platform file descriptor for positioned reads. The constructor opens the file and notes
 * its size. ReadAt splits a request into kReadPieceSize pieces and checks the stop flag before
 * each one. Report adds up the delivered bytes and calls the progress callback once at least
 * kProgressStep more bytes have passed. Platform system_error exceptions are rethrown as
 * runtime_error with the system's message.
 */
#include "telemetry/file_stream.h"

#include "platform/file_handle.h"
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
    try {
        fd_ = OpenRegularFile(fileName);
        // This size is only the total used in progress reports; Size() queries the file again each
        // time.
        size_ = static_cast<int64_t>(SizeOfOpenFile(fd_.get()));
    } catch (const std::system_error& e) {
        throw std::runtime_error("Cannot open file " + fileName.string() + ": " +
                                 e.code().message());
    }
}

int64_t FileStream::Size() const {
    try {
        return static_cast<int64_t>(SizeOfOpenFile(fd_.get()));
    } catch (const std::system_error& e) {
        throw std::runtime_error(std::string("Cannot query file size: ") + e.code().message());
    }
}

void FileStream::CheckStop() const {
    if (watch_.stop != nullptr && watch_.stop->load(std::memory_order_relaxed)) {
        throw TelemetryReadStopped("Reading stopped");
    }
}

void FileStream::Report(size_t n) const {
    bytesRead_ += static_cast<int64_t>(n);
    // Example: with 1 MiB reads, the report comes after the fourth read (4 MiB), then again at 8
    // MiB; the figure is clamped to size_ in case the file grew.
    if (watch_.progress && bytesRead_ - reportedAt_ >= kProgressStep) {
        reportedAt_ = bytesRead_;
        watch_.progress(std::min(bytesRead_, size_), size_);
    }
}

size_t FileStream::ReadAt(int64_t offset, void* buffer, size_t count) const {
    // The stop flag is checked even when the read will return nothing, so a stop request is
    // honoured on every call.
    CheckStop();
    if (offset < 0) {
        return 0;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < count) {
        // The first piece was already covered by the check at entry.
        if (done > 0) {
            CheckStop();
        }
        const size_t piece = std::min(count - done, kReadPieceSize);
        size_t n = 0;
        try {
            n = tavolix::ReadAt(fd_.get(), static_cast<uint64_t>(offset) + done, out + done, piece);
        } catch (const std::system_error& e) {
            throw std::runtime_error(std::string("Read error: ") + e.code().message());
        }
        done += n;
        // A short piece means the end of the file was reached, so the loop ends instead of asking
        // again for bytes that are not there.
        if (n < piece) {
            break;
        }
    }
    // Only delivered bytes count toward BytesRead and progress.
    Report(done);
    return done;
}

} // namespace tavolix
