#pragma once
// The repaired file while it is written: a temporary file beside its final
// name, removed again unless it is committed, and renamed without replacing
// a file that appeared meanwhile.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

namespace tavolix::repair {

class OutputFile {
public:
    // Throws std::runtime_error when the folder takes no new file.
    explicit OutputFile(const std::filesystem::path& finalName);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    uint64_t Position() const { return position_; }
    void Write(std::span<const uint8_t> bytes);
    // Copies length bytes at offset of the open file source, in the kernel
    // where it can. Returns false when cancelled.
    bool CopyFrom(int source, uint64_t offset, uint64_t length,
                  const std::function<void(uint64_t)>& copied, const std::atomic<bool>* cancel);
    // Flushes, closes and renames to the final name.
    void Commit();

private:
    std::filesystem::path final_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    uint64_t position_ = 0;
    bool committed_ = false;
};

} // namespace tavolix::repair
