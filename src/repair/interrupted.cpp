/*
 * Sorts a file into not MOV/MP4, healthy, interrupted, without media data, or unreadable, reading
 * only atom headers through WalkAtoms. CheckInterrupted walks the top level, taking the brand of
 * ftyp, the largest mdat and the first moov. UsableIndex then descends from moov through trak,
 * mdia and minf to stbl, one header level at a time, looking for a sample size table and a chunk
 * offset table. Any exception becomes Unreadable, including a FileSource that cannot open the
 * file.
 */
#include "repair/interrupted.h"

#include "repair/byte_source.h"

#include <exception>
#include <optional>
#include <vector>

namespace tavolix::repair {

namespace {

// Bounds the header reads of a damaged index.
constexpr size_t kMaxChildren = 1024;

// The first top-level atom must have one of these types, or the file is not taken for MOV/MP4 at
// all.
bool KnownTopType(uint32_t type) {
    for (uint32_t t : {FourCc("ftyp"), FourCc("moov"), FourCc("mdat"), FourCc("wide"),
                       FourCc("free"), FourCc("skip"), FourCc("pnot"), FourCc("uuid")}) {
        if (t == type) {
            return true;
        }
    }
    return false;
}

// The child atom headers of [begin, end) in the file; empty unless they tile it.
std::vector<AtomHeader> ChildHeaders(ByteSource& file, uint64_t begin, uint64_t end) {
    // A level whose walk is not clean counts as having no children, so damage anywhere below makes
    // the lookups that follow fail.
    AtomWalk walk =
        WalkAtoms(ReaderOf(file), begin, end, {.maxAtoms = kMaxChildren, .shortTail = true});
    return walk.clean ? std::move(walk.atoms) : std::vector<AtomHeader>{};
}

std::optional<AtomHeader> Find(const std::vector<AtomHeader>& children, uint32_t type) {
    for (const AtomHeader& c : children) {
        if (c.type == type) {
            return c;
        }
    }
    return std::nullopt;
}

// The index is whole and holds a movie header and a track with sample
// tables; only atom headers are read.
bool UsableIndex(ByteSource& file, const AtomHeader& moov) {
    // A moov cut short by the end of the file is never usable, even when its first tracks are
    // whole.
    if (moov.truncated) {
        return false;
    }
    const auto top = ChildHeaders(file, moov.PayloadOffset(), moov.End());
    if (!Find(top, FourCc("mvhd"))) {
        return false;
    }
    // One track with stsz and either stco or co64 is enough; the other tracks are not checked
    // further.
    for (const AtomHeader& trak : top) {
        if (trak.type != FourCc("trak")) {
            continue;
        }
        const auto mdia =
            Find(ChildHeaders(file, trak.PayloadOffset(), trak.End()), FourCc("mdia"));
        // A missing level gives an empty list, so the later Finds fail without reading any more
        // headers.
        const auto mdiaChildren = mdia ? ChildHeaders(file, mdia->PayloadOffset(), mdia->End())
                                       : std::vector<AtomHeader>{};
        const auto minf = Find(mdiaChildren, FourCc("minf"));
        const auto minfChildren = minf ? ChildHeaders(file, minf->PayloadOffset(), minf->End())
                                       : std::vector<AtomHeader>{};
        const auto stbl = Find(minfChildren, FourCc("stbl"));
        const auto tables = stbl ? ChildHeaders(file, stbl->PayloadOffset(), stbl->End())
                                 : std::vector<AtomHeader>{};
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
        const AtomWalk top = TopLevelAtoms(file);
        // An empty walk, or an unknown first type, means no MOV/MP4 structure at the start.
        if (top.atoms.empty() || !KnownTopType(top.atoms.front().type)) {
            check.state = InterruptedState::NotMovMp4;
            check.message = "not a MOV/MP4 file";
            return check;
        }
        const AtomHeader* mdat = nullptr;
        const AtomHeader* moov = nullptr;
        for (const AtomHeader& a : top.atoms) {
            // Only the first ftyp with at least four payload bytes supplies the brand. A failed
            // read leaves it 0.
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
            // For a truncated or size-0 mdat, the size is what the file holds, so mediaBytes
            // counts only the bytes present.
            check.mediaBytes = mdat->size - mdat->headerSize;
            check.mediaWhole = !mdat->truncated && !mdat->runsToEnd;
        }
        // A usable index wins even when media data exists. Interrupted requires at least one media
        // byte.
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
