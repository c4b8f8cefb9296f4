#include "repair/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace tavolix::repair {

namespace {

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

constexpr uint64_t kCopyStep = 8 << 20;

} // namespace

OutputFile::OutputFile(const std::filesystem::path& finalName) : final_(finalName) {
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temporary_ =
            final_.parent_path() / ("." + final_.filename().string() + ".part" +
                                    std::to_string(::getpid()) + "-" + std::to_string(attempt));
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd_ < 0 && errno != EEXIST) {
            Fail("cannot create a file in " + final_.parent_path().string());
        }
    }
    if (fd_ < 0) {
        Fail("cannot create a file in " + final_.parent_path().string());
    }
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (!committed_) {
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
    }
}

void OutputFile::Write(std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            Fail("cannot write " + temporary_.string());
        }
        done += static_cast<size_t>(n);
    }
    position_ += bytes.size();
}

bool OutputFile::CopyFrom(int source, uint64_t offset, uint64_t length,
                          const std::function<void(uint64_t)>& copied,
                          const std::atomic<bool>* cancel) {
    bool kernelCopy = true;
    std::vector<uint8_t> buffer;
    uint64_t done = 0;
    while (done < length) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            return false;
        }
        const size_t step = static_cast<size_t>(std::min(kCopyStep, length - done));
        size_t moved = 0;
        if (kernelCopy) {
            loff_t in = static_cast<loff_t>(offset + done);
            const ssize_t n = ::copy_file_range(source, &in, fd_, nullptr, step, 0);
            if (n > 0) {
                moved = static_cast<size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                kernelCopy = false; // not offered between these file systems: copy through memory
                continue;
            }
            position_ += moved;
        } else {
            buffer.resize(step);
            const ssize_t n =
                ::pread(source, buffer.data(), step, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                Fail("cannot read the damaged recording");
            }
            moved = static_cast<size_t>(n);
            Write({buffer.data(), moved});
        }
        done += moved;
        if (copied) {
            copied(done);
        }
    }
    return true;
}

void OutputFile::Commit() {
    if (::fsync(fd_) != 0) {
        Fail("cannot write " + temporary_.string());
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        Fail("cannot write " + temporary_.string());
    }
    if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, final_.c_str(), RENAME_NOREPLACE) !=
        0) {
        if (errno != EINVAL && errno != ENOSYS) {
            Fail("cannot name the repaired file " + final_.string());
        }
        // A file system without the no-replace rename: check, then rename.
        if (std::filesystem::exists(final_)) {
            errno = EEXIST;
            Fail("cannot name the repaired file " + final_.string());
        }
        if (std::rename(temporary_.c_str(), final_.c_str()) != 0) {
            Fail("cannot name the repaired file " + final_.string());
        }
    }
    committed_ = true;
}

} // namespace tavolix::repair
