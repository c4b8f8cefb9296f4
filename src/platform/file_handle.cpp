/*
 * Wraps file descriptors in a move-only owner and builds the program's low-level file access on
 * top of it. OpenForReading and OpenRegularFile hand out a UniqueFd, and callers pass its get()
 * value to ReadAt, WriteAll and SizeOfOpenFile. Those three take a bare descriptor and never close
 * it, so the UniqueFd must outlive the calls. Every failure except in OpenForReading and the
 * Close/reset pair is reported as std::system_error carrying errno.
 */
#include "platform/file_handle.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tavolix {

void UniqueFd::reset(int fd) {
    // The old descriptor is taken out before it is closed, so the object never holds a number that
    // is already closed.
    const int old = std::exchange(fd_, fd);
    if (old >= 0) {
        ::close(old);
    }
}

bool UniqueFd::Close() {
    // Nothing open counts as success, so a second Close returns true.
    const int old = std::exchange(fd_, -1);
    return old < 0 || ::close(old) == 0;
}

UniqueFd OpenForReading(const std::filesystem::path& path) {
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

UniqueFd OpenRegularFile(const std::filesystem::path& path) {
    // O_NONBLOCK lets the open of a FIFO with no writer return at once instead of hanging.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
    }
    if (!S_ISREG(st.st_mode)) {
        // A folder gives EISDIR; a character device such as /dev/zero gives EINVAL.
        throw std::system_error(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, std::generic_category(),
                                "cannot open " + path.string() + ": not a regular file");
    }
    // Non-blocking mode is cleared again so later reads wait for data as usual.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) {
        (void)::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd;
}

size_t ReadAt(int fd, uint64_t offset, void* buffer, size_t count) {
    auto* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < count) {
        // pread takes the position from its argument, so threads sharing the descriptor do not
        // disturb each other.
        const ssize_t n = ::pread(fd, out + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "read");
        }
        if (n == 0) {
            // End of file: the caller gets fewer than count bytes.
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

void WriteAll(int fd, const void* bytes, size_t count) {
    const auto* in = static_cast<const unsigned char*>(bytes);
    size_t done = 0;
    while (done < count) {
        // Unlike ReadAt, this advances the descriptor's own file position.
        const ssize_t n = ::write(fd, in + done, count - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "write");
        }
        done += static_cast<size_t>(n);
    }
}

uint64_t SizeOfOpenFile(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        throw std::system_error(errno, std::generic_category(), "stat");
    }
    return static_cast<uint64_t>(st.st_size);
}

} // namespace tavolix
