/*
 * Implements reads for the memory and file sources, and the buffer that WindowedReader serves Peek
 * from. FileSource takes the file's size once, at construction, and turns a read error into a read
 * of zero bytes. Peek refills its buffer, starting at the requested offset, whenever the request
 * is not wholly inside the bytes already held.
 */
#include "repair/byte_source.h"

#include <system_error>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tavolix::repair {

// An offset at or past the end reads nothing. Otherwise the count is clamped to the bytes that
// remain.
size_t MemorySource::Read(uint64_t offset, uint8_t* dst, size_t n) {
    if (offset >= bytes_.size()) {
        return 0;
    }
    const size_t count = static_cast<size_t>(std::min<uint64_t>(n, bytes_.size() - offset));
    std::memcpy(dst, bytes_.data() + offset, count);
    return count;
}

FileSource::FileSource(const std::filesystem::path& file)
    : fd_(OpenRegularFile(file)), size_(SizeOfOpenFile(fd_.get())) {}

size_t FileSource::Read(uint64_t offset, uint8_t* dst, size_t n) {
    try {
        return ReadAt(fd_.get(), offset, dst, n);
    } catch (const std::system_error&) {
        return 0; // a read error ends the data here
    }
}

WindowedReader::WindowedReader(ByteSource& source, size_t window)
    : source_(source), size_(source.Size()), window_(window) {}

std::span<const uint8_t> WindowedReader::Peek(uint64_t offset, size_t n) {
    // Testing size_ - offset < n, rather than offset + n > size_, avoids overflow for offsets near
    // 2^64.
    if (offset > size_ || size_ - offset < n) {
        return {};
    }
    if (offset < bufferOffset_ || offset + n > bufferOffset_ + bufferBytes_) {
        // The buffer grows to at least n, so a peek larger than the window still fits, and it
        // never shrinks. A refill invalidates every view returned earlier.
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
