#pragma once
// Random access to the bytes of a recording, from a file or from memory, with
// a small read-ahead window so that walking many little headers stays cheap.
#include "platform/file_handle.h"
#include "telemetry/mov_atoms.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace tavolix::repair {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    // Copies up to n bytes at offset into dst; returns how many were copied
    // (fewer only at the end of the data or on a read error).
    virtual size_t Read(uint64_t offset, uint8_t* dst, size_t n) = 0;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t Size() const override { return bytes_.size(); }
    size_t Read(uint64_t offset, uint8_t* dst, size_t n) override;

private:
    std::span<const uint8_t> bytes_;
};

// A read-only file. Throws std::runtime_error when it cannot be opened.
class FileSource final : public ByteSource {
public:
    explicit FileSource(const std::filesystem::path& file);
    uint64_t Size() const override { return size_; }
    size_t Read(uint64_t offset, uint8_t* dst, size_t n) override;
    int Descriptor() const { return fd_.get(); }

private:
    UniqueFd fd_;
    uint64_t size_ = 0;
};

// The source's reads as the atom walk takes them.
inline ReadBytesAt ReaderOf(ByteSource& source) {
    return
        [&source](uint64_t offset, uint8_t* dst, size_t n) { return source.Read(offset, dst, n); };
}

// The top-level atoms of a whole source.
inline AtomWalk TopLevelAtoms(ByteSource& source) {
    return WalkAtoms(ReaderOf(source), 0, source.Size(), {.maxAtoms = 4096, .checkTypes = true});
}

// Serves small reads from a window of the source read in one go. The window
// is small: a walk over pictures reads their headers, not their bytes.
class WindowedReader {
public:
    explicit WindowedReader(ByteSource& source, size_t window = 4096);
    uint64_t Size() const { return size_; }
    // A view of n bytes at offset, valid until the next call; empty when the
    // source holds fewer than n bytes there.
    std::span<const uint8_t> Peek(uint64_t offset, size_t n);

private:
    ByteSource& source_;
    uint64_t size_;
    size_t window_;
    std::vector<uint8_t> buffer_;
    uint64_t bufferOffset_ = 0;
    size_t bufferBytes_ = 0;
};

} // namespace tavolix::repair
