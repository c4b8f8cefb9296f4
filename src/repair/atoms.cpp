/*
 * Walks the top-level atom headers of a file through a ByteSource, and splits an atom payload held
 * in memory into child boxes, checking every declared size against the bytes that hold it.
 * ReadTopAtoms reads only the 8- or 16-byte headers. It stops at the first header that is short,
 * has an implausible type, or runs to or past the end. ChildBoxes applies the same checks over a
 * span, but returns nothing at all when any child is inconsistent. FindChild and FindPath build on
 * ChildBoxes, so each step of a path re-parses one level from its parent's payload.
 */
#include "repair/atoms.h"

#include <cctype>

namespace tavolix::repair {

// Each byte outside the printable range becomes '?', so the text always has four characters.
std::string FourCcText(uint32_t type) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((type >> shift) & 0xff);
        s += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    }
    return s;
}

namespace {

// A type byte may only be a letter, a digit, space, '-', '_' or 0xa9; any other byte makes
// ReadTopAtoms end the walk at that header.
bool PlausibleType(uint32_t type) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned char c = (type >> shift) & 0xff;
        if (!std::isalnum(c) && c != ' ' && c != '-' && c != '_' && c != 0xa9) {
            return false;
        }
    }
    return true;
}

} // namespace

TopAtoms ReadTopAtoms(ByteSource& file, size_t maxAtoms) {
    TopAtoms result;
    const uint64_t fileSize = file.Size();
    uint64_t pos = 0;
    while (pos < fileSize && result.atoms.size() < maxAtoms) {
        uint8_t h[16];
        // The room is checked as fileSize - pos before reading, so the subtraction cannot wrap. A
        // short read ends the walk with clean still false.
        if (fileSize - pos < 8 || file.Read(pos, h, 8) != 8) {
            return result;
        }
        TopAtom atom;
        atom.offset = pos;
        atom.type = Be32(h + 4);
        atom.headerSize = 8;
        uint64_t declared = Be32(h);
        if (!PlausibleType(atom.type)) {
            return result;
        }
        // Size 1 means a 64-bit size follows the type, and that size must at least cover its own
        // 16-byte header.
        if (declared == 1) {
            if (fileSize - pos < 16 || file.Read(pos + 8, h + 8, 8) != 8) {
                return result;
            }
            declared = Be64(h + 8);
            atom.headerSize = 16;
            if (declared < 16) {
                return result;
            }
        } else if (declared == 0) {
            atom.runsToEnd = true;
            declared = fileSize - pos;
        } else if (declared < 8) {
            return result;
        }
        // For example, an atom at 1000 declaring 5000 bytes in a 4000-byte file is recorded with
        // size 3000 and marked truncated.
        const uint64_t room = fileSize - pos;
        atom.size = declared;
        if (declared > room) {
            atom.truncated = true;
            atom.size = room;
        }
        result.atoms.push_back(atom);
        // Nothing can follow such an atom, so the walk stops here. A size-0 atom covers exactly
        // the rest of the file and leaves clean true; a truncated one leaves it false.
        if (atom.truncated || atom.runsToEnd) {
            result.clean = !atom.truncated;
            return result;
        }
        pos += declared;
    }
    // Stopping early at maxAtoms leaves pos short of the file size, so the result is not clean.
    result.clean = pos == fileSize;
    return result;
}

std::vector<Box> ChildBoxes(std::span<const uint8_t> payload) {
    std::vector<Box> boxes;
    size_t pos = 0;
    // Fewer than 8 trailing bytes cannot hold a header and are ignored rather than rejected.
    while (pos + 8 <= payload.size()) {
        uint64_t size = Be32(payload.data() + pos);
        size_t header = 8;
        if (size == 1) {
            if (pos + 16 > payload.size()) {
                return {};
            }
            size = Be64(payload.data() + pos + 8);
            header = 16;
        } else if (size == 0) {
            size = payload.size() - pos;
        }
        // Comparing against payload.size() - pos, instead of adding pos to size, keeps a huge
        // 64-bit size from wrapping past the check.
        if (size < header || size > payload.size() - pos) {
            return {};
        }
        Box b;
        b.type = Be32(payload.data() + pos + 4);
        // The spans point into the caller's buffer and are valid only as long as it is.
        b.whole = payload.subspan(pos, static_cast<size_t>(size));
        b.payload = b.whole.subspan(header);
        boxes.push_back(b);
        pos += static_cast<size_t>(size);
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
    std::optional<Box> box;
    std::span<const uint8_t> inside = payload;
    for (uint32_t type : path) {
        // Each step searches only the payload of the previous match, and takes the first child of
        // the wanted type.
        box = FindChild(inside, type);
        if (!box) {
            return std::nullopt;
        }
        inside = box->payload;
    }
    return box;
}

} // namespace tavolix::repair
