#pragma once
// The one walk of MOV/MP4 atoms: the atoms that tile a stretch of a file
// (the top level, or the children of an atom) read header by header, and the
// children of an atom held in memory. Sizes are checked against what holds
// them, never trusted, and a walk reads at most a given number of headers.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavolix {

constexpr uint32_t FourCc(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}
// The type as text, '?' for a byte that prints as nothing.
std::string FourCcText(uint32_t type);
// Printable ASCII or the copyright sign that starts QuickTime's text atoms.
bool PlausibleAtomType(uint32_t type);

inline uint32_t Be16(const uint8_t* p) {
    return (uint32_t(p[0]) << 8) | p[1];
}
inline uint32_t Be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline uint64_t Be64(const uint8_t* p) {
    return (uint64_t(Be32(p)) << 32) | Be32(p + 4);
}

struct AtomHeader {
    uint32_t type = 0;
    uint64_t offset = 0;     // of the header
    uint32_t headerSize = 0; // 8, or 16 with a 64-bit size
    uint64_t size = 0;       // as far as the walked stretch holds it
    bool runsToEnd = false;  // size 0: the atom lasts to the end of the stretch
    bool truncated = false;  // the declared size passes the end of the stretch
    uint64_t PayloadOffset() const { return offset + headerSize; }
    uint64_t End() const { return offset + size; }
};

// Up to n bytes at offset copied into dst; the number copied (fewer only at
// the end of the data). May throw, and the walk passes that on.
using ReadBytesAt = std::function<size_t(uint64_t offset, uint8_t* dst, size_t n)>;

struct AtomWalkRules {
    size_t maxAtoms = 4096;
    // The top level of a file: a header whose type is no plausible text ends
    // the walk, as the bytes are then no atom at all.
    bool checkTypes = false;
    // Inside an atom: fewer bytes than a header after the last child still
    // tile it, as QuickTime ends some lists with a 32-bit zero.
    bool shortTail = false;
};

struct AtomWalk {
    // In order, up to the first header that is no atom; the last one may run
    // to or past the end of the stretch (runsToEnd, truncated).
    std::vector<AtomHeader> atoms;
    // Every byte of the stretch belongs to a whole atom.
    bool clean = false;
};

AtomWalk WalkAtoms(const ReadBytesAt& read, uint64_t begin, uint64_t end,
                   const AtomWalkRules& rules = {});

// An atom inside a buffer.
struct Box {
    uint32_t type = 0;
    std::span<const uint8_t> whole;   // header and payload
    std::span<const uint8_t> payload; // after the header
};

// The children of payload; empty unless they tile it exactly.
std::vector<Box> ChildBoxes(std::span<const uint8_t> payload);
std::optional<Box> FindChild(std::span<const uint8_t> payload, uint32_t type);
// Follows a path of types from payload, e.g. {mdia, minf, stbl}.
std::optional<Box> FindPath(std::span<const uint8_t> payload, std::initializer_list<uint32_t> path);

} // namespace tavolix
