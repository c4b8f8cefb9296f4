/*
 * Walks the size-prefixed atoms of MOV/MP4 data through a read callback. Each declared size is
 * bounded by the stretch being walked, and the walk stops at the first header that cannot be an
 * atom. ChildBoxes feeds the same walk from an in-memory buffer and turns its headers into spans.
 * FindChild and FindPath search those children, each level of a path walking only the payload of
 * the box found at the level before.
 */
#include "telemetry/mov_atoms.h"

#include <algorithm>
#include <cstring>

namespace tavolix {

std::string FourCcText(uint32_t type) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<unsigned char>((type >> shift) & 0xff);
        // Byte 0xa9, which PlausibleAtomType accepts, still shows as '?' here.
        s += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
    }
    return s;
}

bool PlausibleAtomType(uint32_t type) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned c = (type >> shift) & 0xff;
        if ((c < 0x20 || c > 0x7e) && c != 0xa9) {
            return false;
        }
    }
    return true;
}

AtomWalk WalkAtoms(const ReadBytesAt& read, uint64_t begin, uint64_t end,
                   const AtomWalkRules& rules) {
    AtomWalk walk;
    uint64_t pos = begin;
    // Hitting the header cap ends the loop, and clean is then true only if the last header read
    // ended exactly at end.
    while (pos < end && walk.atoms.size() < rules.maxAtoms) {
        uint8_t h[16];
        // Fewer than 8 bytes left cannot hold a header; the caller chooses whether those bytes
        // still count as tiling the stretch.
        if (end - pos < 8) {
            walk.clean = rules.shortTail;
            return walk;
        }
        if (read(pos, h, 8) != 8) {
            return walk;
        }
        AtomHeader atom;
        atom.offset = pos;
        atom.type = Be32(h + 4);
        atom.headerSize = 8;
        if (rules.checkTypes && !PlausibleAtomType(atom.type)) {
            return walk;
        }
        uint64_t declared = Be32(h);
        // Size 1 means a 64-bit size follows the type, and h has room for it. That size includes
        // the 16-byte header, so anything under 16 is no atom.
        if (declared == 1) {
            if (end - pos < 16 || read(pos + 8, h + 8, 8) != 8) {
                return walk;
            }
            declared = Be64(h + 8);
            atom.headerSize = 16;
            if (declared < 16) {
                return walk;
            }
        } else if (declared == 0) {
            atom.runsToEnd = true;
            declared = end - pos;
        } else if (declared < 8) {
            return walk;
        }
        const uint64_t room = end - pos;
        atom.size = declared;
        // E.g. a declared size of 100 with 60 bytes left keeps size 60 and marks the atom
        // truncated, which ends the walk unclean.
        if (declared > room) {
            atom.truncated = true;
            atom.size = room;
        }
        walk.atoms.push_back(atom);
        if (atom.truncated || atom.runsToEnd) {
            walk.clean = !atom.truncated;
            return walk;
        }
        // declared is at least 8 here, so pos always advances.
        pos += declared;
    }
    walk.clean = pos == end;
    return walk;
}

std::vector<Box> ChildBoxes(std::span<const uint8_t> payload) {
    const auto read = [payload](uint64_t offset, uint8_t* dst, size_t n) -> size_t {
        if (offset >= payload.size()) {
            return 0;
        }
        const size_t count = std::min<size_t>(n, payload.size() - static_cast<size_t>(offset));
        std::memcpy(dst, payload.data() + offset, count);
        return count;
    };
    // Every atom is at least 8 bytes, so a walk that tiles the payload never reaches this cap.
    // shortTail lets the last few bytes, such as a closing 32-bit zero, go unboxed.
    const AtomWalk walk =
        WalkAtoms(read, 0, payload.size(), {.maxAtoms = payload.size() / 8 + 1, .shortTail = true});
    if (!walk.clean) {
        return {};
    }
    std::vector<Box> boxes;
    boxes.reserve(walk.atoms.size());
    for (const AtomHeader& a : walk.atoms) {
        Box b;
        b.type = a.type;
        // The walk kept each size within the payload, so these subspans stay in range.
        b.whole = payload.subspan(static_cast<size_t>(a.offset), static_cast<size_t>(a.size));
        b.payload = b.whole.subspan(a.headerSize);
        boxes.push_back(b);
    }
    return boxes;
}

std::optional<Box> FindChild(std::span<const uint8_t> payload, uint32_t type) {
    for (const Box& b : ChildBoxes(payload)) {
        if (b.type == type) {
            return b;
        }
    }
    return std::nullopt;
}

std::optional<Box> FindPath(std::span<const uint8_t> payload,
                            std::initializer_list<uint32_t> path) {
    // An empty path leaves box empty, so the result is none.
    std::optional<Box> box;
    std::span<const uint8_t> inside = payload;
    for (uint32_t type : path) {
        box = FindChild(inside, type);
        if (!box) {
            return std::nullopt;
        }
        inside = box->payload;
    }
    return box;
}

} // namespace tavolix
