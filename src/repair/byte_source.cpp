#include "repair/byte_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tavolix::repair {

size_t MemorySource::Read(uint64_t offset, uint8_t* dst, size_t n) {
    if (offset >= bytes_.size()) {
        return 0;
    }
    const size_t count = static_cast<size_t>(std::min<uint64_t>(n, bytes_.size() - offset));
    std::memcpy(dst, bytes_.data() + offset, count);
    return count;
}

FileSource::FileSource(const std::filesystem::path& file) {
    fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        throw std::runtime_error("cannot open " + file.string() + ": " + std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        throw std::runtime_error(file.string() + " is not a regular file");
    }
    size_ = static_cast<uint64_t>(st.st_size);
}

FileSource::~FileSource() {
    ::close(fd_);
}

size_t FileSource::Read(uint64_t offset, uint8_t* dst, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd_, dst + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    return done;
}

WindowedReader::WindowedReader(ByteSource& source, size_t window)
    : source_(source), size_(source.Size()), window_(window) {}

std::span<const uint8_t> WindowedReader::Peek(uint64_t offset, size_t n) {
    if (offset > size_ || size_ - offset < n) {
        return {};
    }
    if (offset < bufferOffset_ || offset + n > bufferOffset_ + bufferBytes_) {
        buffer_.resize(std::max(n, window_));
        bufferOffset_ = offset;
        bufferBytes_ =
            source_.Read(offset, buffer_.data(),
                         static_cast<size_t>(std::min<uint64_t>(buffer_.size(), size_ - offset)));
        if (bufferBytes_ < n) {
            return {};
        }
    }
    return {buffer_.data() + (offset - bufferOffset_), n};
}

} // namespace tavolix::repair
