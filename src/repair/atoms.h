#pragma once
// MOV/MP4 atoms: the headers of the top-level atoms of a file, and the
// children of an atom held in memory. Sizes are checked against what holds
// them, never trusted.
#include "repair/byte_source.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavolix::repair {

constexpr uint32_t FourCc(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}
std::string FourCcText(uint32_t type);

inline uint32_t Be16(const uint8_t* p) {
    return (uint32_t(p[0]) << 8) | p[1];
}
inline uint32_t Be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline uint64_t Be64(const uint8_t* p) {
    return (uint64_t(Be32(p)) << 32) | Be32(p + 4);
}

struct TopAtom {
    uint32_t type = 0;
    uint64_t offset = 0;     // of the header
    uint32_t headerSize = 0; // 8 or 16
    uint64_t size = 0;       // as far as the file holds it
    bool runsToEnd = false;  // size 0: the atom lasts to the end of the file
    bool truncated = false;  // the declared size passes the end of the file
    uint64_t PayloadOffset() const { return offset + headerSize; }
    uint64_t End() const { return offset + size; }
};

// The top-level atoms in file order. The walk ends at the end of the file, at
// an atom that runs to (or past) it, or at bytes that are no atom header
// (stopReason says which). Reads only headers.
struct TopAtoms {
    std::vector<TopAtom> atoms;
    bool clean = false; // every byte of the file belongs to a whole atom
};
TopAtoms ReadTopAtoms(ByteSource& file, size_t maxAtoms = 4096);

// An atom inside a buffer.
struct Box {
    uint32_t type = 0;
    std::span<const uint8_t> whole;   // header and payload
    std::span<const uint8_t> payload; // after the header
};

// The children of payload; empty when any child's size is inconsistent.
std::vector<Box> ChildBoxes(std::span<const uint8_t> payload);
std::optional<Box> FindChild(std::span<const uint8_t> payload, uint32_t type);
// Follows a path of types from payload, e.g. {mdia, minf, stbl}.
std::optional<Box> FindPath(std::span<const uint8_t> payload, std::initializer_list<uint32_t> path);

} // namespace tavolix::repair
