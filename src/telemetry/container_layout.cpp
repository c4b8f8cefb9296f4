/*
 * Splits a MOV/MP4 or RIFF recording into the byte ranges outside the media payload and a count of
 * payload bytes. The bodies of mdat atoms and of the movi list count as payload; every header and
 * every other chunk becomes an outside range, and adjacent ranges are merged. When the structure
 * does not tile the file or has more than `kMaxContainerHeaders` headers, either reader returns
 * the default layout, which is never marked parsed.
 */
#include "telemetry/container_layout.h"

#include "telemetry/mov_atoms.h"
#include "telemetry/reader_common.h"

#include <array>
#include <cstring>

namespace tavolix {

namespace {

// Each byte must be printable ASCII, so garbage at a chunk position ends the walk as a failure.
bool IsFourCC(const uint8_t* p) {
    for (int i = 0; i < 4; ++i) {
        if (p[i] < 0x20 || p[i] > 0x7E) {
            return false;
        }
    }
    return true;
}

class LayoutBuilder {
public:
    // Empty or inverted ranges are ignored, and a range that starts where the last one ended
    // extends it: [0,12) then [12,20) become [0,20).
    void Outside(int64_t begin, int64_t end) {
        if (end <= begin) {
            return;
        }
        if (!layout_.outsideMedia.empty() && layout_.outsideMedia.back().end == begin) {
            layout_.outsideMedia.back().end = end;
        } else {
            layout_.outsideMedia.push_back(ByteRange{begin, end});
        }
    }
    void Media(int64_t bytes) { layout_.mediaBytes += bytes; }
    // This bounds the work on a file made of many tiny chunks.
    bool Count() { return ++headers_ <= kMaxContainerHeaders; }
    ContainerLayout Done(bool parsed) {
        // On failure the ranges gathered so far are thrown away.
        if (!parsed) {
            return ContainerLayout{};
        }
        layout_.parsed = true;
        return std::move(layout_);
    }

private:
    ContainerLayout layout_;
    int headers_ = 0;
};

// Walks the chunks that tile [pos, end) at the given depth; false when they
// do not. The last chunk of a list (or of the file) may lack its pad byte.
bool WalkRiffChunks(const FileStream& f, int64_t pos, int64_t end, int depth, LayoutBuilder& out) {
    while (pos < end) {
        if (!out.Count() || end - pos < 8) {
            return false;
        }
        std::array<uint8_t, 12> h{};
        // Twelve bytes cover the 8-byte header plus a list's type. Near the end fewer may come
        // back, and 8 are enough for a plain chunk.
        const size_t got = f.ReadAt(pos, h.data(), h.size());
        if (got < 8 || !IsFourCC(h.data())) {
            return false;
        }
        const int64_t size = LoadLE32(h.data() + 4);
        const int64_t dataEnd = pos + 8 + size;
        // An odd size takes one pad byte: a size of 5 at position 0 gives dataEnd 13 and padded
        // 14.
        const int64_t padded = dataEnd + (size & 1);
        if (dataEnd > end) {
            return false;
        }
        const bool container =
            std::memcmp(h.data(), "RIFF", 4) == 0 || std::memcmp(h.data(), "LIST", 4) == 0;
        // A list with its type keeps its 12 header bytes outside. The movi body counts as payload
        // without walking its chunks; other lists are walked one level deeper, up to
        // `kMaxRiffDepth`.
        if (container && size >= 4 && got == 12) {
            if (std::memcmp(h.data() + 8, "movi", 4) == 0) {
                out.Outside(pos, pos + 12);
                out.Media(dataEnd - (pos + 12));
            } else {
                out.Outside(pos, pos + 12);
                if (depth >= kMaxRiffDepth ||
                    !WalkRiffChunks(f, pos + 12, dataEnd, depth + 1, out)) {
                    return false;
                }
            }
            // The pad is clipped to `end`, which is how the last chunk may lack its pad byte.
            out.Outside(dataEnd, std::min(padded, end));
        } else {
            out.Outside(pos, std::min(padded, end));
        }
        pos = std::min(padded, end);
    }
    return true;
}

} // namespace

ContainerLayout ReadMovLayout(const FileStream& f) {
    const auto read = [&f](uint64_t offset, uint8_t* dst, size_t n) {
        return f.ReadAt(static_cast<int64_t>(offset), dst, n);
    };
    const AtomWalk walk =
        WalkAtoms(read, 0, static_cast<uint64_t>(f.Size()),
                  {.maxAtoms = static_cast<size_t>(kMaxContainerHeaders), .checkTypes = true});
    LayoutBuilder out;
    // A walk that is not clean gives the unparsed layout.
    if (!walk.clean) {
        return out.Done(false);
    }
    for (const AtomHeader& a : walk.atoms) {
        const auto begin = static_cast<int64_t>(a.offset);
        const auto end = static_cast<int64_t>(a.End());
        // The mdat header, of `headerSize` bytes, stays outside and the rest of the atom counts as
        // payload.
        if (a.type == FourCc("mdat")) {
            out.Outside(begin, begin + a.headerSize);
            out.Media(end - (begin + a.headerSize));
        } else {
            out.Outside(begin, end);
        }
    }
    return out.Done(true);
}

ContainerLayout ReadRiffLayout(const FileStream& f) {
    const int64_t fileSize = f.Size();
    std::array<uint8_t, 4> magic{};
    // Files that do not start with the RIFF magic are refused before any walk.
    if (f.ReadAt(0, magic.data(), magic.size()) < 4 || std::memcmp(magic.data(), "RIFF", 4) != 0) {
        return ContainerLayout{};
    }
    LayoutBuilder out;
    // The walk starts at offset 0, so the file's own RIFF chunk is handled as a list at depth 0.
    return out.Done(WalkRiffChunks(f, 0, fileSize, 0, out));
}

} // namespace tavolix
