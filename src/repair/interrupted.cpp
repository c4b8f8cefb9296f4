#include "repair/interrupted.h"

#include "repair/atoms.h"
#include "repair/byte_source.h"

#include <exception>
#include <optional>
#include <vector>

namespace tavolix::repair {

namespace {

// Bounds the header reads of a damaged index.
constexpr size_t kMaxChildren = 1024;

bool KnownTopType(uint32_t type) {
    for (uint32_t t : {FourCc("ftyp"), FourCc("moov"), FourCc("mdat"), FourCc("wide"),
                       FourCc("free"), FourCc("skip"), FourCc("pnot"), FourCc("uuid")}) {
        if (t == type) {
            return true;
        }
    }
    return false;
}

struct ChildHeader {
    uint32_t type = 0;
    uint64_t payload = 0; // offset
    uint64_t end = 0;
};

// The child atom headers of [begin, end) in the file, read one by one.
std::vector<ChildHeader> ChildHeaders(ByteSource& file, uint64_t begin, uint64_t end) {
    std::vector<ChildHeader> children;
    uint64_t pos = begin;
    while (pos + 8 <= end && children.size() < kMaxChildren) {
        uint8_t h[16];
        if (file.Read(pos, h, 8) != 8) {
            return {};
        }
        uint64_t size = Be32(h);
        uint64_t header = 8;
        if (size == 1) {
            if (pos + 16 > end || file.Read(pos + 8, h + 8, 8) != 8) {
                return {};
            }
            size = Be64(h + 8);
            header = 16;
        } else if (size == 0) {
            size = end - pos;
        }
        if (size < header || size > end - pos) {
            return {};
        }
        children.push_back({Be32(h + 4), pos + header, pos + size});
        pos += size;
    }
    return children;
}

std::optional<ChildHeader> Find(const std::vector<ChildHeader>& children, uint32_t type) {
    for (const ChildHeader& c : children) {
        if (c.type == type) {
            return c;
        }
    }
    return std::nullopt;
}

// The index is whole and holds a movie header and a track with sample
// tables; only atom headers are read.
bool UsableIndex(ByteSource& file, const TopAtom& moov) {
    if (moov.truncated) {
        return false;
    }
    const auto top = ChildHeaders(file, moov.PayloadOffset(), moov.End());
    if (!Find(top, FourCc("mvhd"))) {
        return false;
    }
    for (const ChildHeader& trak : top) {
        if (trak.type != FourCc("trak")) {
            continue;
        }
        const auto mdia = Find(ChildHeaders(file, trak.payload, trak.end), FourCc("mdia"));
        const auto mdiaChildren =
            mdia ? ChildHeaders(file, mdia->payload, mdia->end) : std::vector<ChildHeader>{};
        const auto minf = Find(mdiaChildren, FourCc("minf"));
        const auto minfChildren =
            minf ? ChildHeaders(file, minf->payload, minf->end) : std::vector<ChildHeader>{};
        const auto stbl = Find(minfChildren, FourCc("stbl"));
        const auto tables =
            stbl ? ChildHeaders(file, stbl->payload, stbl->end) : std::vector<ChildHeader>{};
        if (Find(tables, FourCc("stsz")) &&
            (Find(tables, FourCc("stco")) || Find(tables, FourCc("co64")))) {
            return true;
        }
    }
    return false;
}

} // namespace

InterruptionCheck CheckInterrupted(const std::filesystem::path& path) {
    InterruptionCheck check;
    try {
        FileSource file(path);
        const TopAtoms top = ReadTopAtoms(file);
        if (top.atoms.empty() || !KnownTopType(top.atoms.front().type)) {
            check.state = InterruptedState::NotMovMp4;
            check.message = "not a MOV/MP4 file";
            return check;
        }
        const TopAtom* mdat = nullptr;
        const TopAtom* moov = nullptr;
        for (const TopAtom& a : top.atoms) {
            if (a.type == FourCc("ftyp") && a.size >= a.headerSize + 4 && check.majorBrand == 0) {
                uint8_t brand[4];
                if (file.Read(a.PayloadOffset(), brand, 4) == 4) {
                    check.majorBrand = Be32(brand);
                }
            } else if (a.type == FourCc("mdat") && (!mdat || a.size > mdat->size)) {
                mdat = &a;
            } else if (a.type == FourCc("moov") && !moov) {
                moov = &a;
            }
        }
        if (mdat) {
            check.mediaOffset = mdat->PayloadOffset();
            check.mediaBytes = mdat->size - mdat->headerSize;
        }
        if (moov && UsableIndex(file, *moov)) {
            check.state = InterruptedState::Healthy;
            check.message = "has a usable index";
        } else if (check.mediaBytes == 0) {
            check.state = InterruptedState::NoMediaData;
            check.message = "holds no media data";
        } else {
            check.state = InterruptedState::Interrupted;
            check.message = moov ? "its index is damaged" : "has media data but no index";
        }
    } catch (const std::exception& e) {
        check.state = InterruptedState::Unreadable;
        check.message = e.what();
    }
    return check;
}

} // namespace tavolix::repair
