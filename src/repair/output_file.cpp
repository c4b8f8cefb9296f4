/*
 * Writes a repaired recording through an AtomicFile, counting position_ as bytes are added, and
 * copies ranges of the damaged recording into it. CopyFrom tries copy_file_range first. Once that
 * call returns zero or fails, it copies the rest through memory with ReadAt and Write. Commit
 * finishes the atomic file under the KeepAndFail policy.
 */
#include "repair/output_file.h"

#include "platform/file_handle.h"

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

// Each step moves at most 8 MiB, so cancel and progress are checked between steps.
constexpr uint64_t kCopyStep = 8 << 20;

} // namespace

void OutputFile::Write(std::span<const uint8_t> bytes) {
    file_.Write(bytes.data(), bytes.size());
    position_ += bytes.size();
}

bool OutputFile::CopyFrom(int source, uint64_t offset, uint64_t length,
                          const std::function<void(uint64_t)>& copied,
                          const std::atomic<bool>* cancel) {
    bool kernelCopy = true;
    std::vector<uint8_t> buffer;
    uint64_t done = 0;
    while (done < length) {
        // A cancelled copy returns false with the bytes of earlier steps already written.
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            return false;
        }
        const size_t step = static_cast<size_t>(std::min(kCopyStep, length - done));
        size_t moved = 0;
        if (kernelCopy) {
            loff_t in = static_cast<loff_t>(offset + done);
            // With a null output offset, the kernel writes at the output file's own position and
            // advances it; position_ is kept in step separately.
            const ssize_t n = ::copy_file_range(source, &in, file_.Fd(), nullptr, step, 0);
            // A zero return also ends kernel copying, so a source that ends early is reported
            // through the ReadAt path rather than looped on.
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
            moved = ReadAt(source, offset + done, buffer.data(), step);
            // A zero-byte read is given EIO so that Fail has an error to report.
            if (moved == 0) {
                errno = EIO;
                Fail("cannot read the damaged recording");
            }
            Write({buffer.data(), moved});
        }
        done += moved;
        if (copied) {
            // The callback receives the running total for this range, not the size of the step.
            copied(done);
        }
    }
    return true;
}

void OutputFile::Commit() {
    file_.Commit(AtomicFile::Existing::KeepAndFail);
}

} // namespace tavolix::repair
