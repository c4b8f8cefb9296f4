#include "export/file_copy.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tavolix {

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    // Closes now so that a failing close (delayed write error) is seen.
    int Close() {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

[[noreturn]] void Fail(const std::string& what, const std::string& path, int err) {
    throw CopyError(what + " " + path + ": " + std::strerror(err));
}

std::string FileName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes the target of a failed copy unless it has been replaced meanwhile.
class PartialTarget {
public:
    PartialTarget(std::string path, const struct stat& st)
        : path_(std::move(path)), dev_(st.st_dev), ino_(st.st_ino) {}
    PartialTarget(const PartialTarget&) = delete;
    PartialTarget& operator=(const PartialTarget&) = delete;
    ~PartialTarget() {
        if (done_) {
            return;
        }
        struct stat now {};
        if (::lstat(path_.c_str(), &now) == 0 && now.st_dev == dev_ && now.st_ino == ino_) {
            ::unlink(path_.c_str());
        }
    }
    void Keep() { done_ = true; }

private:
    std::string path_;
    dev_t dev_;
    ino_t ino_;
    bool done_ = false;
};

void WriteAll(int fd, const char* data, std::size_t size, const std::string& target) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail("Cannot write", target, errno);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Copies [from, to) of the source at the same offsets of the target.
void CopyRange(int in, int out, off_t from, off_t to, std::vector<char>& buffer,
               const std::string& source, const std::string& target) {
    if (::lseek(in, from, SEEK_SET) < 0) {
        Fail("Cannot read", source, errno);
    }
    if (::lseek(out, from, SEEK_SET) < 0) {
        Fail("Cannot write", target, errno);
    }
    off_t at = from;
    while (at < to) {
        const auto want =
            static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(buffer.size()), to - at));
        const ssize_t n = ::read(in, buffer.data(), want);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail("Cannot read", source, errno);
        }
        if (n == 0) {
            throw CopyError("The recording " + source + " ended before its size while copying");
        }
        WriteAll(out, buffer.data(), static_cast<std::size_t>(n), target);
        at += n;
    }
}

} // namespace

TargetState CopyTargetState(const std::string& folder, const std::string& source) {
    struct stat src {};
    struct stat dst {};
    if (::stat(CopyTargetPath(folder, source).c_str(), &dst) != 0) {
        return TargetState::Free;
    }
    if (::stat(source.c_str(), &src) == 0 && src.st_dev == dst.st_dev && src.st_ino == dst.st_ino) {
        return TargetState::IsSource;
    }
    return TargetState::Exists;
}

std::string SaveStartFolder(const std::string& lastSaved, const std::string& videos,
                            const std::string& home, const std::string& scratch) {
    std::error_code ec;
    const auto scratchPath = std::filesystem::weakly_canonical(scratch, ec);
    const auto usable = [&](const std::string& folder) {
        if (folder.empty() || !std::filesystem::is_directory(folder, ec)) {
            return false;
        }
        const auto path = std::filesystem::weakly_canonical(folder, ec);
        if (ec || scratchPath.empty()) {
            return !ec;
        }
        // Below the scratch folder when the path starts with all of its parts.
        auto p = path.begin();
        for (auto s = scratchPath.begin(); s != scratchPath.end(); ++s, ++p) {
            if (p == path.end() || *p != *s) {
                return true;
            }
        }
        return false;
    };
    for (const std::string& folder : {lastSaved, videos, home}) {
        if (usable(folder)) {
            return folder;
        }
    }
    return "/";
}

std::string CopyTargetPath(const std::string& folder, const std::string& source) {
    return folder + "/" + FileName(source);
}

CopyResult CopyFileToFolder(const std::string& folder, const std::string& source) {
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        Fail("Cannot open", source, errno);
    }
    struct stat src {};
    if (::fstat(in.get(), &src) != 0) {
        Fail("Cannot open", source, errno);
    }
    if (!S_ISREG(src.st_mode)) {
        throw CopyError("Cannot copy " + source + ": not a regular file");
    }
    const std::string target = CopyTargetPath(folder, source);

    // Opened without truncating first: the same-file test must come before
    // anything is written, and it is made on the opened file so no other
    // path can slip in between.
    struct stat before {};
    const bool existed = ::stat(target.c_str(), &before) == 0;
    if (existed && before.st_dev == src.st_dev && before.st_ino == src.st_ino) {
        return CopyResult::TargetIsSource;
    }
    Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (out.get() < 0) {
        Fail("Cannot create", target, errno);
    }
    struct stat dst {};
    if (::fstat(out.get(), &dst) != 0) {
        Fail("Cannot create", target, errno);
    }
    if (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
        return CopyResult::TargetIsSource;
    }
    PartialTarget partial(target, dst);
    if (::ftruncate(out.get(), 0) != 0) {
        Fail("Cannot write", target, errno);
    }

    std::vector<char> buffer(kCopyBufferSize);
    const off_t size = src.st_size;
    // Data regions are copied; holes are skipped (they read back as zeros).
    // Where the source's file system cannot tell them apart, all is data.
    off_t at = 0;
    while (at < size) {
        off_t data = ::lseek(in.get(), at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) {
                break; // only a hole is left
            }
            data = at;
        }
        if (data >= size) {
            break;
        }
        off_t hole = ::lseek(in.get(), data, SEEK_HOLE);
        if (hole < 0 || hole > size) {
            hole = size;
        }
        if (hole <= data) {
            hole = size;
        }
        CopyRange(in.get(), out.get(), data, hole, buffer, source, target);
        at = hole;
    }
    if (::ftruncate(out.get(), size) != 0) {
        Fail("Cannot write", target, errno);
    }
    // The copy tells the same time of recording as the original.
    const struct timespec times[2] = {src.st_atim, src.st_mtim};
    if (::futimens(out.get(), times) != 0) {
        Fail("Cannot write", target, errno);
    }
    if (out.Close() != 0) {
        Fail("Cannot write", target, errno);
    }
    partial.Keep();
    return CopyResult::Copied;
}

} // namespace tavolix
