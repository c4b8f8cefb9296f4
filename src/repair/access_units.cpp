/*
 * Decides whether the bytes at an offset start one access unit of length-prefixed H.264 or H.265
 * NAL units, and how long it is. MatchAccessUnit walks unit by unit: it reads the length prefix,
 * the first header bytes and the last byte through the windowed reader. The header is then classed
 * into a role. Prefix units such as parameter sets, SEI and delimiters may come before the slices,
 * slices form the picture, and suffix units may follow. The walk stops at the first unit that does
 * not fit. An empty result means no slice was seen, or the first slice was not the first of its
 * picture.
 */
#include "repair/access_units.h"

#include "repair/bit_reader.h"

#include <algorithm>
#include <optional>

namespace tavolix::repair {

namespace {

// Invalid ends the walk; Prefix may only come before the first slice, and Suffix may come
// anywhere.
enum class Role { Invalid, Prefix, Slice, Suffix };

// pps, firstSliceOfPicture and key are set only for slices.
struct Unit {
    Role role = Role::Invalid;
    bool parameterSet = false;
    int type = -1;
    int refIdc = 0;
    uint32_t pps = 0;
    bool firstSliceOfPicture = false;
    bool key = false;
};

// A NAL unit as its first bytes, its length and its last byte show it. Lengths
// and endings are checked where the syntax fixes them, so that other data
// rarely passes for a unit.
struct UnitBytes {
    std::span<const uint8_t> head;
    // The unit's size without its length prefix; head holds at most its first 8 bytes.
    uint64_t length = 0;
    uint8_t last = 0;
};

// Trailing bits end with a 1 bit and then zero bits, so a complete unit's last byte is never zero.
bool Ends(const UnitBytes& u) {
    return u.last != 0; // the stop bit of the trailing bits
}

Unit H264Unit(const UnitBytes& u) {
    Unit unit;
    const uint8_t h = u.head[0];
    unit.type = h & 0x1f;
    unit.refIdc = (h >> 5) & 3;
    // forbidden_zero_bit is set: the unit stays Invalid.
    if (h & 0x80) {
        return unit;
    }
    switch (unit.type) {
    case 1:
    case 5: {
        // first_mb_in_slice, slice_type and pic_parameter_set_id are the first three Exp-Golomb
        // fields after the one-byte header.
        BitReader bits(u.head.subspan(1));
        const auto firstMb = bits.Ue();
        const auto sliceType = bits.Ue();
        const auto pps = bits.Ue();
        // slice_type is 0 to 9 and the pps id is 0 to 255; a field that the head bytes cannot
        // supply fails the unit.
        if (u.length < 3 || !firstMb || !sliceType || !pps || *sliceType > 9 || *pps > 255) {
            return unit;
        }
        if (unit.type == 5 && (unit.refIdc == 0 || (*sliceType % 5 != 2 && *sliceType % 5 != 4))) {
            return unit;
        }
        unit.role = Role::Slice;
        unit.pps = *pps;
        unit.firstSliceOfPicture = *firstMb == 0;
        unit.key = unit.type == 5;
        return unit;
    }
    case 6:
        unit.role = u.length >= 3 && Ends(u) ? Role::Prefix : Role::Invalid;
        return unit;
    case 7:
        // An SPS or PPS must be a reference and at most 1024 bytes long.
        unit.role = unit.refIdc != 0 && u.length >= 4 && u.length <= 1024 && Ends(u)
                        ? Role::Prefix
                        : Role::Invalid;
        unit.parameterSet = true;
        return unit;
    case 8:
        unit.role = unit.refIdc != 0 && u.length >= 2 && u.length <= 1024 && Ends(u)
                        ? Role::Prefix
                        : Role::Invalid;
        unit.parameterSet = true;
        return unit;
    case 9:
        // An access unit delimiter is the header plus one byte.
        unit.role = u.length == 2 && Ends(u) ? Role::Prefix : Role::Invalid;
        return unit;
    case 10:
    case 11:
        // End of sequence and end of stream are the bare header byte.
        unit.role = u.length == 1 ? Role::Suffix : Role::Invalid;
        return unit;
    case 12:
        // Filler data starts with a 0xff byte.
        unit.role = u.length >= 2 && u.head.size() >= 2 && u.head[1] == 0xff && Ends(u)
                        ? Role::Suffix
                        : Role::Invalid;
        return unit;
    default:
        return unit;
    }
}

Unit H265Unit(const UnitBytes& u) {
    Unit unit;
    if (u.head.size() < 2 || (u.head[0] & 0x80) != 0) {
        return unit;
    }
    unit.type = (u.head[0] >> 1) & 0x3f;
    // nuh_layer_id spans the last bit of the first byte and the top five bits of the second byte;
    // only layer 0 passes.
    const int layer = ((u.head[0] & 1) << 5) | (u.head[1] >> 3);
    const int temporalIdPlus1 = u.head[1] & 7;
    if (layer != 0 || temporalIdPlus1 == 0) {
        return unit;
    }
    const int type = unit.type;
    // Types 0 to 9 are ordinary slices and types 16 to 21 are IRAP slices.
    if (type <= 9 || (type >= 16 && type <= 21)) {
        if (u.head.size() < 3) {
            return unit;
        }
        BitReader bits(u.head.subspan(2));
        const auto first = bits.Bit();
        if (type >= 16 && !bits.Bit()) { // no_output_of_prior_pics_flag
            return unit;
        }
        const auto pps = bits.Ue();
        // slice_pic_parameter_set_id is 0 to 63.
        if (!first || !pps || *pps > 63) {
            return unit;
        }
        unit.role = Role::Slice;
        unit.pps = *pps;
        unit.firstSliceOfPicture = *first == 1;
        unit.key = type >= 16;
        return unit;
    }
    // VPS, SPS and PPS may be up to 4096 bytes and prefix SEI any length; only the first three
    // count as parameter sets.
    if ((type >= 32 && type <= 34) || type == 39) {
        unit.role = u.length >= 3 && u.length <= (type == 39 ? UINT32_MAX : 4096) && Ends(u)
                        ? Role::Prefix
                        : Role::Invalid;
        unit.parameterSet = type != 39;
    } else if (type == 35) {
        // An access unit delimiter is the two-byte header plus one byte.
        unit.role = u.length == 3 && Ends(u) ? Role::Prefix : Role::Invalid;
    } else if (type == 36 || type == 37) {
        // End of sequence and end of bitstream are the bare two-byte header.
        unit.role = u.length == 2 ? Role::Suffix : Role::Invalid;
    } else if (type == 38 || type == 40) {
        // Filler data and suffix SEI; any other type stays Invalid.
        unit.role = u.length >= 3 && Ends(u) ? Role::Suffix : Role::Invalid;
    }
    return unit;
}

} // namespace

AccessUnit MatchAccessUnit(WindowedReader& bytes, uint64_t offset, uint64_t end,
                           const NalSyntax& syntax) {
    constexpr size_t kMaxParameterSets = 8;
    const size_t n = static_cast<size_t>(syntax.lengthSize);
    const bool h265 = syntax.format == SampleFormat::H265;
    constexpr size_t kHeaderBytes = 8; // enough for the slice header fields checked
    AccessUnit au;
    uint64_t pos = offset;
    bool seenSlice = false;
    Unit first;
    end = std::min(end, bytes.Size());
    // At most 4096 units are walked, and each needs room for its length prefix plus at least one
    // byte.
    for (int units = 0; units < 4096 && pos < end && end - pos > n; ++units) {
        // The length and the unit's first bytes in one read, its last byte
        // only when they make sense: most offsets of a search fail early.
        const auto start =
            bytes.Peek(pos, static_cast<size_t>(std::min<uint64_t>(n + kHeaderBytes, end - pos)));
        if (start.size() <= n) {
            break;
        }
        uint64_t length = 0;
        // The length is read big-endian: with n = 4, bytes 00 00 01 2C give 300.
        for (uint8_t b : start.first(n)) {
            length = (length << 8) | b;
        }
        // An H.265 header is two bytes and an H.264 header one; the unit must also end within end.
        if (length < (h265 ? 2u : 1u) || length > syntax.maxNalBytes || length > end - pos - n) {
            break;
        }
        UnitBytes u;
        u.length = length;
        u.head = start.subspan(n, static_cast<size_t>(std::min<uint64_t>(length, kHeaderBytes)));
        const uint8_t firstByte = u.head[0];
        if ((firstByte & 0x80) != 0) {
            break; // the forbidden bit
        }
        const auto last = bytes.Peek(pos + n + length - 1, 1);
        if (last.empty()) {
            break;
        }
        u.last = last[0];
        // The last byte's read may have moved the window: the head again.
        u.head = bytes.Peek(pos + n, u.head.size());
        if (u.head.empty()) {
            break;
        }
        const Unit unit = h265 ? H265Unit(u) : H264Unit(u);
        if (unit.role == Role::Invalid) {
            break;
        }
        if (unit.role == Role::Slice) {
            // A later slice that starts a picture belongs to the next access unit and is left out
            // of this one's size.
            if (seenSlice && unit.firstSliceOfPicture) {
                break; // the next picture
            }
            if (!seenSlice && !unit.firstSliceOfPicture) {
                return {}; // a picture never starts in its middle
            }
            // The slices of one picture share NAL type, nal_ref_idc and pps id; a mismatch ends
            // the unit here.
            if (seenSlice &&
                (unit.type != first.type || unit.refIdc != first.refIdc || unit.pps != first.pps)) {
                break; // the slices of one picture agree
            }
            if (!seenSlice) {
                first = unit;
                au.firstSlice = {pos + n, length};
            }
            seenSlice = true;
            au.key = au.key || unit.key;
        } else if (unit.role == Role::Prefix && seenSlice) {
            break;
        } else if (unit.parameterSet && au.parameterSets.size() < kMaxParameterSets) {
            au.parameterSets.push_back({pos + n, length});
        }
        pos += n + length;
    }
    if (!seenSlice) {
        return {};
    }
    // The size runs from offset to the end of the last unit taken, length prefixes included.
    au.size = pos - offset;
    return au;
}

} // namespace tavolix::repair
