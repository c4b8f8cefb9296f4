#include "export/file_copy.h"

#include "platform/atomic_file.h"
#include "platform/file_handle.h"
#include "telemetry/file_helpers.h"

#include <algorithm>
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

// A source opened for the copy, with what fstat told of it.
struct OpenedSource {
    UniqueFd fd;
    struct stat st {};
};

OpenedSource OpenSource(const std::string& source) {
    OpenedSource opened;
    try {
        opened.fd = OpenRegularFile(source);
    } catch (const std::system_error& e) {
        if (e.code().value() == EISDIR || e.code().value() == EINVAL) {
            throw CopyError("Cannot copy " + source + ": not a regular file");
        }
        Fail("Cannot open", source, e.code().value());
    }
    if (::fstat(opened.fd.get(), &opened.st) != 0) {
        Fail("Cannot open", source, errno);
    }
    return opened;
}

bool SameFile(const struct stat& a, const std::string& path) {
    struct stat b {};
    return ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Writes the source's bytes into `out` and gives it the source's size and
// times. Data regions are copied; holes are skipped (they read back as
// zeros). Where the source's file system cannot tell them apart, all is data.
void CopyContents(const OpenedSource& in, AtomicFile& out, const std::string& source,
                  std::vector<char>& buffer, const CopyWatch& watch, uint64_t& copied,
                  uint64_t total) {
    const std::string target = out.Target().string();
    const off_t size = in.st.st_size;
    off_t at = 0;
    while (at < size) {
        off_t data = ::lseek(in.fd.get(), at, SEEK_DATA);
        if (data < 0) {
            if (errno != ENXIO) {
                data = at;
            } else {
                data = size; // only a hole is left
            }
        }
        data = std::min(data, size);
        // A hole skipped is as good as copied.
        copied += static_cast<uint64_t>(data - at);
        if (data >= size) {
            break;
        }
        off_t hole = ::lseek(in.fd.get(), data, SEEK_HOLE);
        if (hole < 0 || hole > size) {
            hole = size;
        }
        if (hole <= data) {
            hole = size;
        }
        CopyRange(in.fd.get(), out.Fd(), data, hole, buffer, source, target, watch, copied, total);
        at = hole;
    }
    if (watch.progress && size > 0) {
        watch.progress(copied, total);
    }
    if (::ftruncate(out.Fd(), size) != 0) {
        Fail("Cannot write", target, errno);
    }
    // The copy tells the same time of recording as the original.
    const struct timespec times[2] = {in.st.st_atim, in.st.st_mtim};
    if (::futimens(out.Fd(), times) != 0) {
        Fail("Cannot write", target, errno);
    }
}

} // namespace

bool CopyPlan::OntoSource() const {
    return std::any_of(items.begin(), items.end(),
                       [](const CopyItem& i) { return i.state == TargetState::IsSource; });
}

std::vector<std::string> CopyPlan::ExistingTargets() const {
    std::vector<std::string> targets;
    for (const CopyItem& i : items) {
        if (i.state == TargetState::Exists) {
            targets.push_back(i.target);
        }
    }
    return targets;
}

CopyPlan PlanCopy(const std::string& folder, const std::vector<std::string>& sources) {
    CopyPlan plan;
    for (const std::string& source : sources) {
        plan.items.push_back(
            {source, CopyTargetPath(folder, source), CopyTargetState(folder, source)});
    }
    return plan;
}

CopyPlan PlanRecordingCopy(const std::string& folder, const std::string& recording) {
    std::vector<std::string> sources;
    for (const std::filesystem::path& file : FilesReadWith(recording)) {
        sources.push_back(file.string());
    }
    return PlanCopy(folder, sources);
}

CopyResult CopyPlannedFiles(const CopyPlan& plan, const CopyWatch& watch) {
    // Every source is opened first: the progress knows the whole size, and
    // a missing file stops the copy before anything is written.
    std::vector<OpenedSource> sources;
    uint64_t total = 0;
    for (const CopyItem& item : plan.items) {
        sources.push_back(OpenSource(item.source));
        // The same file under another path is never written to.
        if (SameFile(sources.back().st, item.target)) {
            return CopyResult::TargetIsSource;
        }
        total += static_cast<uint64_t>(sources.back().st.st_size);
    }
    // Written beside their targets and renamed when all are whole: a failed
    // or cancelled copy leaves what was there before, and nothing else.
    std::vector<std::unique_ptr<AtomicFile>> outs;
    std::vector<char> buffer(kCopyBufferSize);
    uint64_t copied = 0;
    for (std::size_t i = 0; i < plan.items.size(); ++i) {
        const CopyItem& item = plan.items[i];
        try {
            outs.push_back(std::make_unique<AtomicFile>(item.target));
        } catch (const std::system_error& e) {
            Fail("Cannot create", item.target, e.code().value());
        }
        CopyContents(sources[i], *outs.back(), item.source, buffer, watch, copied, total);
    }
    // A cancel during the last buffer still leaves nothing.
    if (watch.cancel && watch.cancel->load(std::memory_order_relaxed)) {
        throw CopyCancelled("The copy was cancelled");
    }
    // The new files first: one that lost its free name to another writer
    // fails the copy before anything the user had is replaced.
    std::vector<std::size_t> order;
    for (const bool replacing : {false, true}) {
        for (std::size_t i = 0; i < plan.items.size(); ++i) {
            if ((plan.items[i].state == TargetState::Exists) == replacing) {
                order.push_back(i);
            }
        }
    }
    std::vector<std::string> added;
    for (const std::size_t i : order) {
        const bool replacing = plan.items[i].state == TargetState::Exists;
        try {
            outs[i]->Commit(replacing ? AtomicFile::Existing::Replace
                                      : AtomicFile::Existing::KeepAndFail);
        } catch (const std::system_error& e) {
            for (const std::string& path : added) {
                ::unlink(path.c_str());
            }
            if (e.code().value() == EEXIST) {
                throw CopyError("Cannot write " + plan.items[i].target +
                                ": a file of that name appeared meanwhile");
            }
            Fail("Cannot write", plan.items[i].target, e.code().value());
        }
        if (!replacing) {
            added.push_back(plan.items[i].target);
        }
    }
    return CopyResult::Copied;
}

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
    return CopyPlannedFiles(PlanCopy(folder, {source}), watch);
}

} // namespace tavolix
