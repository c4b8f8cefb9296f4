#pragma once
// The repaired file while it is written: the program's temporary file beside
// its final name, with the kernel's copy of long stretches of media data, and
// renamed without replacing a file that appeared meanwhile.
#include "platform/atomic_file.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

namespace tavolix::repair {

class OutputFile {
public:
    // Throws std::runtime_error when the folder takes no new file.
    explicit OutputFile(const std::filesystem::path& finalName) : file_(finalName) {}

    uint64_t Position() const { return position_; }
    void Write(std::span<const uint8_t> bytes);
    // Copies length bytes at offset of the open file source, in the kernel
    // where it can. Returns false when cancelled.
    bool CopyFrom(int source, uint64_t offset, uint64_t length,
                  const std::function<void(uint64_t)>& copied, const std::atomic<bool>* cancel);
    // Flushes, closes and renames to the final name.
    void Commit();

private:
    AtomicFile file_;
    uint64_t position_ = 0;
};

} // namespace tavolix::repair
