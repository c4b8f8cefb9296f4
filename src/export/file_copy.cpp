#include "export/file_copy.h"

#include "platform/atomic_file.h"
#include "platform/file_handle.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tavolix {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int err) {
    throw CopyError(what + " " + path + ": " + std::strerror(err));
}

std::string FileName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Copies [from, to) of the source at the same offsets of the target, a
// buffer at a time, answering to the watch between buffers.
void CopyRange(int in, int out, off_t from, off_t to, std::vector<char>& buffer,
               const std::string& source, const std::string& target, const CopyWatch& watch,
               uint64_t& copied, uint64_t total) {
    off_t at = from;
    while (at < to) {
        if (watch.cancel && watch.cancel->load(std::memory_order_relaxed)) {
            throw CopyCancelled("The copy was cancelled");
        }
        const auto want =
            static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(buffer.size()), to - at));
        std::size_t n = 0;
        try {
            n = ReadAt(in, static_cast<uint64_t>(at), buffer.data(), want);
        } catch (const std::system_error& e) {
            Fail("Cannot read", source, e.code().value());
        }
        if (n == 0) {
            throw CopyError("The recording " + source + " ended before its size while copying");
        }
        std::size_t written = 0;
        while (written < n) {
            const ssize_t w = ::pwrite(out, buffer.data() + written, n - written, at + written);
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w < 0) {
                Fail("Cannot write", target, errno);
            }
            written += static_cast<std::size_t>(w);
        }
        at += static_cast<off_t>(n);
        copied += n;
        if (watch.progress) {
            watch.progress(copied, total);
        }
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

CopyResult CopyFileToFolder(const std::string& folder, const std::string& source,
                            const CopyWatch& watch) {
    UniqueFd in;
    try {
        in = OpenRegularFile(source);
    } catch (const std::system_error& e) {
        if (e.code().value() == EISDIR || e.code().value() == EINVAL) {
            throw CopyError("Cannot copy " + source + ": not a regular file");
        }
        Fail("Cannot open", source, e.code().value());
    }
    struct stat src {};
    if (::fstat(in.get(), &src) != 0) {
        Fail("Cannot open", source, errno);
    }
    const std::string target = CopyTargetPath(folder, source);
    // The same file under another path is never written to.
    struct stat before {};
    if (::stat(target.c_str(), &before) == 0 && before.st_dev == src.st_dev &&
        before.st_ino == src.st_ino) {
        return CopyResult::TargetIsSource;
    }
    // Written beside the target and renamed over it when whole: a failed or
    // cancelled copy leaves what was there before, and nothing else.
    std::optional<AtomicFile> out;
    try {
        out.emplace(target);
    } catch (const std::system_error& e) {
        Fail("Cannot create", target, e.code().value());
    }

    std::vector<char> buffer(kCopyBufferSize);
    const off_t size = src.st_size;
    const uint64_t total = static_cast<uint64_t>(size);
    uint64_t copied = 0;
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
        CopyRange(in.get(), out->Fd(), data, hole, buffer, source, target, watch, copied, total);
        at = hole;
    }
    if (::ftruncate(out->Fd(), size) != 0) {
        Fail("Cannot write", target, errno);
    }
    // The copy tells the same time of recording as the original.
    const struct timespec times[2] = {src.st_atim, src.st_mtim};
    if (::futimens(out->Fd(), times) != 0) {
        Fail("Cannot write", target, errno);
    }
    try {
        out->Commit();
    } catch (const std::system_error& e) {
        Fail("Cannot write", target, e.code().value());
    }
    return CopyResult::Copied;
}

} // namespace tavolix
