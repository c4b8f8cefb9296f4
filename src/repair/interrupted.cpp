#include "repair/interrupted.h"

#include "repair/atoms.h"
#include "repair/byte_source.h"

#include <exception>

namespace tavolix::repair {

namespace {

// An index larger than this is not read to check it (real ones are far smaller).
constexpr uint64_t kMaxIndexBytes = 64ull << 20;

bool KnownTopType(uint32_t type) {
    for (uint32_t t : {FourCc("ftyp"), FourCc("moov"), FourCc("mdat"), FourCc("wide"),
                       FourCc("free"), FourCc("skip"), FourCc("pnot"), FourCc("uuid")}) {
        if (t == type) {
            return true;
        }
    }
    return false;
}

bool UsableIndex(ByteSource& file, const TopAtom& moov) {
    if (moov.truncated || moov.size > kMaxIndexBytes) {
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(moov.size - moov.headerSize));
    if (file.Read(moov.PayloadOffset(), bytes.data(), bytes.size()) != bytes.size()) {
        return false;
    }
    if (!FindChild(bytes, FourCc("mvhd"))) {
        return false;
    }
    for (const Box& trak : ChildBoxes(bytes)) {
        if (trak.type != FourCc("trak")) {
            continue;
        }
        const auto stbl = FindPath(trak.payload, {FourCc("mdia"), FourCc("minf"), FourCc("stbl")});
        if (stbl && FindChild(stbl->payload, FourCc("stsz")) &&
            (FindChild(stbl->payload, FourCc("stco")) ||
             FindChild(stbl->payload, FourCc("co64")))) {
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
