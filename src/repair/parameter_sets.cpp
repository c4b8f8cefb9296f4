/*
 * Parses H.264 and H.265 parameter sets bit by bit with BitReader, keeping only the fields that
 * picture order and timing need and skipping the rest in the order the standards lay them out.
 * ParameterSets::Add takes units from the stream, and AddConfiguration splits an avcC or hvcC
 * record into units. Both go through AddUnit, which dispatches on the NAL type to a parser and
 * stores the result by id with Keep. A field that cannot be read or is out of range fails the
 * whole set, except past an H.265 SPS's order-count size, where only the clock is lost.
 */
#include "repair/parameter_sets.h"

#include "repair/bit_reader.h"
#include "telemetry/mov_atoms.h"

#include <algorithm>

namespace tavolix::repair {

namespace {

// Parameter sets are small; anything longer is not one.
constexpr size_t kMaxParameterSetBytes = 4096;
// Upper bounds on ids; a larger id marks a set as broken or misread and rejects it.
constexpr uint32_t kMaxSpsId = 31;
constexpr uint32_t kMaxPpsId = 255;

// Reads num_units_in_tick and time_scale as two 32-bit fields. A zero in either gives no clock, so
// a clock kept by these parsers never has a zero divisor.
std::optional<StreamClock> ReadClock(BitReader& r) {
    const auto units = r.Bits(32);
    const auto scale = r.Bits(32);
    if (!units || !scale || *units == 0 || *scale == 0) {
        return std::nullopt;
    }
    return StreamClock{*units, *scale};
}

// The start of a VUI up to its timing information, which H.264 and H.265
// share but for H.265's three flags and display window (extended).
std::optional<StreamClock> ReadVuiClock(BitReader& r, bool h265) {
    // Each presence flag decides whether the fields after it are there. A flag or field that
    // cannot be read ends the parse with no clock.
    const auto aspect = r.Bit();
    if (!aspect) {
        return std::nullopt;
    }
    if (*aspect) {
        const auto idc = r.Bits(8);
        // aspect_ratio_idc 255 is followed by a 16-bit SAR width and height, which are skipped
        // together.
        if (!idc || (*idc == 255 && !r.Skip(32))) {
            return std::nullopt;
        }
    }
    const auto overscan = r.Bit();
    // overscan_info_present_flag, followed when set by overscan_appropriate_flag.
    if (!overscan || (*overscan && !r.Skip(1))) {
        return std::nullopt;
    }
    const auto signalType = r.Bit();
    if (!signalType) {
        return std::nullopt;
    }
    if (*signalType) {
        const auto format = r.Bits(4); // video_format, video_full_range_flag
        const auto colour = r.Bit();
        // With a colour description present, the primaries, transfer characteristics and matrix
        // coefficients take 8 bits each.
        if (!format || !colour || (*colour && !r.Skip(24))) {
            return std::nullopt;
        }
    }
    const auto chromaLoc = r.Bit();
    // chroma_sample_loc_type for the top and bottom fields, both Exp-Golomb.
    if (!chromaLoc || (*chromaLoc && (!r.Ue() || !r.Ue()))) {
        return std::nullopt;
    }
    if (h265) {
        // neutral_chroma_indication, field_seq, frame_field_info_present
        if (!r.Skip(3)) {
            return std::nullopt;
        }
        const auto window = r.Bit();
        // default_display_window: four Exp-Golomb offsets.
        if (!window || (*window && (!r.Ue() || !r.Ue() || !r.Ue() || !r.Ue()))) {
            return std::nullopt;
        }
    }
    const auto timing = r.Bit();
    // Without timing information there is no clock. Callers still keep the set, with its clock
    // left empty.
    if (!timing || !*timing) {
        return std::nullopt;
    }
    return ReadClock(r);
}

// Advances past one scaling list without keeping it. Once next becomes 0 the remaining entries
// repeat the last value and carry no deltas, so no further bits are read; e.g. a delta of -8 from
// 8 gives next 0 and ends the reading for this list.
bool SkipH264ScalingList(BitReader& r, int size) {
    int last = 8;
    int next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) {
            const auto delta = r.Se();
            if (!delta) {
                return false;
            }
            // Adding 256 before the modulo wraps a small negative sum, e.g. last 8 and delta -10
            // give 254 rather than -2.
            next = (last + *delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
    return true;
}

// chroma_format_idc, and for 4:4:4 separate_colour_plane_flag.
std::optional<uint32_t> ReadChromaFormat(BitReader& r, bool& separateColourPlane) {
    // Values above 3 reject the set. Only 4:4:4 (3) carries the separate-plane flag; for other
    // formats it counts as 0.
    const auto chroma = r.Ue();
    if (!chroma || *chroma > 3) {
        return std::nullopt;
    }
    const auto separate = *chroma == 3 ? r.Bit() : std::optional<uint32_t>{0};
    if (!separate) {
        return std::nullopt;
    }
    separateColourPlane = *separate == 1;
    return chroma;
}

// The profile_idc values whose SPS carries chroma format, bit depth and scaling matrix fields
// before log2_max_frame_num. For other profiles those fields are absent.
bool IsHighProfile(uint32_t profile) {
    for (uint32_t p : {100u, 110u, 122u, 244u, 44u, 83u, 86u, 118u, 128u, 138u, 139u, 134u, 135u}) {
        if (profile == p) {
            return true;
        }
    }
    return false;
}

std::optional<std::pair<uint32_t, H264Sps>> ParseH264Sps(BitReader& r) {
    H264Sps sps;
    const auto profile = r.Bits(8);
    // Skips the constraint flags and level_idc, 16 bits after profile_idc.
    if (!profile || !r.Skip(16)) {
        return std::nullopt;
    }
    const auto id = r.Ue();
    if (!id || *id > kMaxSpsId) {
        return std::nullopt;
    }
    if (IsHighProfile(*profile)) {
        const auto chroma = ReadChromaFormat(r, sps.separateColourPlane);
        if (!chroma) {
            return std::nullopt;
        }
        if (!r.Ue() || !r.Ue() || !r.Skip(1)) { // bit depths, qpprime_y_zero_transform_bypass
            return std::nullopt;
        }
        const auto matrices = r.Bit();
        if (!matrices) {
            return std::nullopt;
        }
        // Eight scaling lists, or twelve for 4:4:4. The first six are 4x4 (16 entries) and the
        // rest are 8x8 (64).
        for (int i = 0; *matrices && i < (*chroma != 3 ? 8 : 12); ++i) {
            const auto present = r.Bit();
            if (!present || (*present && !SkipH264ScalingList(r, i < 6 ? 16 : 64))) {
                return std::nullopt;
            }
        }
    }
    const auto frameNum = r.Ue();
    const auto pocType = r.Ue();
    // Capping these fields keeps the stored widths between 4 and 16 bits and the order-count type
    // between 0 and 2.
    if (!frameNum || *frameNum > 12 || !pocType || *pocType > 2) {
        return std::nullopt;
    }
    sps.log2MaxFrameNum = static_cast<int>(*frameNum) + 4;
    sps.pocType = static_cast<int>(*pocType);
    if (sps.pocType == 0) {
        const auto lsb = r.Ue();
        if (!lsb || *lsb > 12) {
            return std::nullopt;
        }
        sps.log2MaxPocLsb = static_cast<int>(*lsb) + 4;
    } else if (sps.pocType == 1) {
        const auto alwaysZero = r.Bit();
        const auto nonRef = r.Se();
        const auto topToBottom = r.Se();
        const auto cycle = r.Ue();
        if (!alwaysZero || !nonRef || !topToBottom || !cycle || *cycle > 255) {
            return std::nullopt;
        }
        sps.deltaPicOrderAlwaysZero = *alwaysZero;
        sps.offsetForNonRefPic = *nonRef;
        sps.offsetForTopToBottomField = *topToBottom;
        for (uint32_t i = 0; i < *cycle; ++i) {
            const auto offset = r.Se();
            if (!offset) {
                return std::nullopt;
            }
            sps.offsetForRefFrame.push_back(*offset);
        }
    }
    // max_num_ref_frames, gaps_in_frame_num_value_allowed, the size in macroblocks
    if (!r.Ue() || !r.Skip(1) || !r.Ue() || !r.Ue()) {
        return std::nullopt;
    }
    const auto frameMbsOnly = r.Bit();
    // Without frame_mbs_only, the mb_adaptive_frame_field flag follows. The direct_8x8_inference
    // flag is skipped in both cases.
    if (!frameMbsOnly || (!*frameMbsOnly && !r.Skip(1)) || !r.Skip(1)) {
        return std::nullopt;
    }
    sps.frameMbsOnly = *frameMbsOnly;
    const auto cropping = r.Bit();
    if (!cropping || (*cropping && (!r.Ue() || !r.Ue() || !r.Ue() || !r.Ue()))) {
        return std::nullopt;
    }
    const auto vui = r.Bit();
    // A VUI flag that cannot be read leaves the set without a clock, but the set is still
    // accepted.
    if (vui && *vui) {
        sps.clock = ReadVuiClock(r, false);
    }
    return std::pair{*id, sps};
}

// Reads only the first four fields of a picture set. entropy_coding_mode is checked only for
// presence; the last flag says whether slice headers carry a bottom-field order delta.
std::optional<std::pair<uint32_t, H264Pps>> ParseH264Pps(BitReader& r) {
    const auto id = r.Ue();
    const auto spsId = r.Ue();
    const auto entropy = r.Bit();
    const auto bottom = r.Bit();
    if (!id || *id > kMaxPpsId || !spsId || *spsId > kMaxSpsId || !entropy || !bottom) {
        return std::nullopt;
    }
    return std::pair{*id, H264Pps{*spsId, *bottom == 1}};
}

// Skips profile_tier_level with its general part present: 96 bits, then two flags per sub-layer,
// then 2-bit padding up to eight slots when there are sub-layers, then the 88-bit profile and
// 8-bit level each flag announces. Example: maxSubLayersMinus1 2 reads 4 flag bits and skips
// 2*(8-2)=12 padding bits.
bool SkipProfileTierLevel(BitReader& r, uint32_t maxSubLayersMinus1) {
    if (!r.Skip(96)) { // the general profile, tier and level
        return false;
    }
    std::vector<std::pair<bool, bool>> present;
    for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
        const auto profile = r.Bit();
        const auto level = r.Bit();
        if (!profile || !level) {
            return false;
        }
        present.emplace_back(*profile, *level);
    }
    if (maxSubLayersMinus1 > 0 && !r.Skip(2 * (8 - maxSubLayersMinus1))) {
        return false;
    }
    for (const auto& [profile, level] : present) {
        if ((profile && !r.Skip(88)) || (level && !r.Skip(8))) {
            return false;
        }
    }
    return true;
}

// Skips scaling_list_data for sizeId 0 to 3, with six matrices each except sizeId 3, which steps
// by 3 and so has two. A cleared mode flag carries only a matrix id delta. Otherwise explicit
// coefficients follow, with a DC value first for sizeId 2 and 3.
bool SkipH265ScalingListData(BitReader& r) {
    for (int sizeId = 0; sizeId < 4; ++sizeId) {
        for (int matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1) {
            const auto predicted = r.Bit();
            if (!predicted) {
                return false;
            }
            if (!*predicted) {
                if (!r.Ue()) {
                    return false;
                }
                continue;
            }
            // 1 << (4 + 2*sizeId) is 16, 64, 256 and 1024, clamped to 64: 16 coefficients for 4x4
            // and 64 for every larger size.
            const int coefficients = std::min(64, 1 << (4 + (sizeId << 1)));
            if (sizeId > 1 && !r.Se()) {
                return false;
            }
            for (int i = 0; i < coefficients; ++i) {
                if (!r.Se()) {
                    return false;
                }
            }
        }
    }
    return true;
}

// The short-term reference picture sets of an SPS: only their sizes matter,
// as each set may be predicted from the one before it.
bool SkipShortTermRefPicSets(BitReader& r, uint32_t count) {
    // deltaPocs holds each set's picture count. A predicted set flags one entry more than the set
    // before it has, so it reads deltaPocs[idx-1] + 1 flags.
    std::vector<uint32_t> deltaPocs;
    for (uint32_t idx = 0; idx < count; ++idx) {
        bool predicted = false;
        if (idx != 0) {
            const auto flag = r.Bit();
            if (!flag) {
                return false;
            }
            predicted = *flag;
        }
        if (predicted) {
            if (!r.Skip(1) || !r.Ue()) { // delta_rps_sign, abs_delta_rps_minus1
                return false;
            }
            uint32_t used = 0;
            // Each entry has used_by_curr_pic; use_delta_flag is present only when that flag is 0.
            // The entries kept give this set's size.
            for (uint32_t j = 0; j <= deltaPocs[idx - 1]; ++j) {
                const auto byCurrent = r.Bit();
                if (!byCurrent) {
                    return false;
                }
                bool useDelta = true;
                if (!*byCurrent) {
                    const auto flag = r.Bit();
                    if (!flag) {
                        return false;
                    }
                    useDelta = *flag;
                }
                used += useDelta ? 1 : 0;
            }
            deltaPocs.push_back(used);
        } else {
            const auto negative = r.Ue();
            const auto positive = r.Ue();
            // More than 16 negative or 16 positive pictures rejects the set, which also bounds the
            // loop below.
            if (!negative || !positive || *negative > 16 || *positive > 16) {
                return false;
            }
            for (uint32_t i = 0; i < *negative + *positive; ++i) {
                // delta_poc_minus1 and used_by_curr_pic for each picture.
                if (!r.Ue() || !r.Skip(1)) {
                    return false;
                }
            }
            deltaPocs.push_back(*negative + *positive);
        }
    }
    return true;
}

// The fields of an H.265 SPS between the size of the order count and the
// VUI flag.
bool SkipH265SpsToVui(BitReader& r, uint32_t subLayers, int log2MaxPocLsb) {
    const auto ordering = r.Bit();
    if (!ordering) {
        return false;
    }
    // Sub-layer ordering info: three Exp-Golomb values for every sub-layer when present, else once
    // for the highest sub-layer.
    for (uint32_t i = *ordering ? 0 : subLayers; i <= subLayers; ++i) {
        if (!r.Ue() || !r.Ue() || !r.Ue()) {
            return false;
        }
    }
    for (int i = 0; i < 6; ++i) { // coding and transform block sizes, hierarchy depths
        if (!r.Ue()) {
            return false;
        }
    }
    const auto scaling = r.Bit();
    // sps_scaling_list_data_present_flag is read only when scaling lists are enabled.
    const auto scalingData = scaling && *scaling ? r.Bit() : std::optional<uint32_t>{0};
    if (!scaling || !scalingData || (*scalingData && !SkipH265ScalingListData(r)) ||
        !r.Skip(2)) { // amp, sample adaptive offset
        return false;
    }
    const auto pcm = r.Bit();
    // PCM: two 4-bit sample depths, two block sizes and the loop filter flag.
    if (!pcm || (*pcm && (!r.Skip(8) || !r.Ue() || !r.Ue() || !r.Skip(1)))) {
        return false;
    }
    const auto sets = r.Ue();
    // More than 64 short-term sets rejects the SPS.
    if (!sets || *sets > 64 || !SkipShortTermRefPicSets(r, *sets)) {
        return false;
    }
    const auto longTerm = r.Bit();
    // Each long-term picture has an lsb of log2MaxPocLsb bits plus a used flag; e.g. an lsb width
    // of 8 and 2 pictures skip 18 bits.
    const auto count = longTerm && *longTerm ? r.Ue() : std::optional<uint32_t>{0};
    return longTerm && count && *count <= 32 &&
           r.Skip(*count * (static_cast<size_t>(log2MaxPocLsb) + 1)) &&
           r.Skip(2); // temporal motion vector prediction, strong intra smoothing
}

std::optional<std::pair<uint32_t, H265Sps>> ParseH265Sps(BitReader& r) {
    H265Sps sps;
    const auto vps = r.Bits(4);
    const auto subLayers = r.Bits(3);
    // VPS id and max_sub_layers_minus1, then the temporal nesting flag and profile_tier_level.
    if (!vps || !subLayers || !r.Skip(1) || !SkipProfileTierLevel(r, *subLayers)) {
        return std::nullopt;
    }
    const auto id = r.Ue();
    // An id above 15 rejects the set. The chroma format is read only for the separate-plane flag,
    // which is stored into sps.
    if (!id || *id > 15 || !ReadChromaFormat(r, sps.separateColourPlane)) {
        return std::nullopt;
    }
    if (!r.Ue() || !r.Ue()) { // the picture size
        return std::nullopt;
    }
    const auto window = r.Bit();
    if (!window || (*window && (!r.Ue() || !r.Ue() || !r.Ue() || !r.Ue()))) {
        return std::nullopt;
    }
    const auto lumaDepth = r.Ue();
    const auto chromaDepth = r.Ue();
    const auto lsb = r.Ue();
    // The bit depths are checked only for presence; an lsb size above 12 rejects the set.
    if (!lumaDepth || !chromaDepth || !lsb || *lsb > 12) {
        return std::nullopt;
    }
    sps.log2MaxPocLsb = static_cast<int>(*lsb) + 4;
    // The rest is read for the clock only: a set whose clock cannot be read
    // still serves the picture order.
    if (SkipH265SpsToVui(r, *subLayers, sps.log2MaxPocLsb)) {
        const auto vui = r.Bit();
        if (vui && *vui) {
            sps.clock = ReadVuiClock(r, true);
        }
    }
    return std::pair{*id, sps};
}

std::optional<StreamClock> ParseH265VpsClock(BitReader& r) {
    // Skips the VPS id, the two base-layer flags and max_layers_minus1. The 1+16 bits below are
    // the temporal nesting flag and 16 reserved bits.
    if (!r.Skip(4 + 2 + 6)) { // id, base layer flags, max_layers_minus1
        return std::nullopt;
    }
    const auto subLayers = r.Bits(3);
    if (!subLayers || !r.Skip(1 + 16) || !SkipProfileTierLevel(r, *subLayers)) {
        return std::nullopt;
    }
    const auto ordering = r.Bit();
    if (!ordering) {
        return std::nullopt;
    }
    for (uint32_t i = *ordering ? 0 : *subLayers; i <= *subLayers; ++i) {
        if (!r.Ue() || !r.Ue() || !r.Ue()) {
            return std::nullopt;
        }
    }
    const auto maxLayerId = r.Bits(6);
    const auto layerSets = r.Ue();
    // One layer_id_included_flag per layer set and layer id, e.g. 2 sets with maxLayerId 0 skip 2
    // bits. The caps keep the product small.
    if (!maxLayerId || !layerSets || *layerSets > 1023 ||
        !r.Skip(size_t{*layerSets} * (*maxLayerId + 1))) {
        return std::nullopt;
    }
    const auto timing = r.Bit();
    if (!timing || !*timing) {
        return std::nullopt;
    }
    return ReadClock(r);
}

// A picture set gives the slice header fields ahead of the lsb: output flag presence and the count
// of extra slice header bits.
std::optional<std::pair<uint32_t, H265Pps>> ParseH265Pps(BitReader& r) {
    const auto id = r.Ue();
    const auto spsId = r.Ue();
    const auto dependent = r.Bit();
    const auto output = r.Bit();
    const auto extra = r.Bits(3);
    if (!id || *id > 63 || !spsId || *spsId > 15 || !dependent || !output || !extra) {
        return std::nullopt;
    }
    return std::pair{*id, H265Pps{*spsId, *output == 1, static_cast<int>(*extra)}};
}

// Keeps a set that parsed under its id, a later one replacing an earlier; a
// sequence set's clock becomes the stream's.
template <typename Set>
bool Keep(std::map<uint32_t, Set>& sets, std::optional<std::pair<uint32_t, Set>> parsed,
          std::optional<StreamClock>& clock) {
    if (!parsed) {
        return false;
    }
    // Only sequence sets have a clock member. For picture sets this block is not compiled, and the
    // clock is left as it was.
    if constexpr (requires { parsed->second.clock; }) {
        if (parsed->second.clock) {
            // A set without a clock leaves the last known clock in place.
            clock = parsed->second.clock;
        }
    }
    // Assigning to an existing key reuses its map element, so pointers returned earlier stay valid
    // and then see the new set's fields.
    sets[parsed->first] = std::move(parsed->second);
    return true;
}

template <typename Map> const typename Map::mapped_type* Lookup(const Map& map, uint32_t id) {
    const auto it = map.find(id);
    // Null when no set of that id has been kept.
    return it == map.end() ? nullptr : &it->second;
}

} // namespace

bool ParameterSets::Add(std::span<const uint8_t> nal) {
    return AddUnit(nal, true);
}

bool ParameterSets::AddUnit(std::span<const uint8_t> nal, bool inBand) {
    // In-band units update only inBandClock_; configuration units update only configurationClock_.
    std::optional<StreamClock>& clock = inBand ? inBandClock_ : configurationClock_;
    if (format_ == SampleFormat::H264 && nal.size() >= 2) {
        // The reader starts after the one-byte NAL header. The type is the low five bits: 7 is a
        // sequence set and 8 a picture set.
        BitReader r(nal.subspan(1), kMaxParameterSetBytes);
        switch (nal[0] & 0x1f) {
        case 7:
            return Keep(h264Sps_, ParseH264Sps(r), clock);
        case 8:
            return Keep(h264Pps_, ParseH264Pps(r), clock);
        default:
            return false;
        }
    }
    // An H.264 unit shorter than two bytes also ends here, since the format is not H.265.
    if (format_ != SampleFormat::H265 || nal.size() < 3) {
        return false;
    }
    // The H.265 header is two bytes, and its type is bits 1-6 of the first byte: 32 is a video
    // set, 33 a sequence set and 34 a picture set.
    BitReader r(nal.subspan(2), kMaxParameterSetBytes);
    switch ((nal[0] >> 1) & 0x3f) {
    case 32:
        if (const auto vpsClock = ParseH265VpsClock(r)) {
            clock = vpsClock;
        }
        // A video set counts as added even when its clock cannot be read; it stores nothing but
        // the clock.
        return true;
    case 33:
        return Keep(h265Sps_, ParseH265Sps(r), clock);
    case 34:
        return Keep(h265Pps_, ParseH265Pps(r), clock);
    default:
        return false;
    }
}

void ParameterSets::AddConfiguration(std::span<const uint8_t> record) {
    // Cuts the next unit at `at`: a two-byte length read by Be16, then that many bytes. A
    // truncated length or body moves `at` to the end and yields an empty span, which AddUnit
    // rejects, so no later unit is added.
    const auto unit = [&](size_t& at) -> std::span<const uint8_t> {
        if (at + 2 > record.size()) {
            at = record.size();
            return {};
        }
        const size_t length = Be16(record.data() + at);
        at += 2;
        // Written as length > size - at, which cannot wrap because at <= size here.
        if (length > record.size() - at) {
            at = record.size();
            return {};
        }
        const auto nal = record.subspan(at, length);
        at += length;
        return nal;
    };
    if (format_ == SampleFormat::H264) {
        // avcC: 5 bytes, the SPS count, the SPSs, the PPS count, the PPSs.
        if (record.size() < 6 || record[0] != 1) {
            return;
        }
        size_t at = 6;
        for (int i = 0, n = record[5] & 0x1f; i < n; ++i) {
            AddUnit(unit(at), false);
        }
        // The picture-set count byte follows the sequence sets, if the record reaches that far.
        if (at < record.size()) {
            const int n = record[at++];
            for (int i = 0; i < n; ++i) {
                AddUnit(unit(at), false);
            }
        }
        return;
    }
    // hvcC: 22 bytes, the count of arrays, each a type byte, a count and its units.
    if (format_ != SampleFormat::H265 || record.size() < 23 || record[0] != 1) {
        return;
    }
    size_t at = 23;
    // Byte 22 counts the arrays. Each array header is a type byte, which is ignored because
    // AddUnit reads each unit's own type, and a two-byte unit count at +1.
    for (int a = 0, arrays = record[22]; a < arrays && at + 3 <= record.size(); ++a) {
        const uint32_t count = Be16(record.data() + at + 1);
        at += 3;
        for (uint32_t i = 0; i < count && at < record.size(); ++i) {
            AddUnit(unit(at), false);
        }
    }
}

// Each lookup returns null for an id no set of that kind has been kept under.
const H264Pps* ParameterSets::H264PictureSet(uint32_t id) const {
    return Lookup(h264Pps_, id);
}
const H264Sps* ParameterSets::H264SequenceSet(uint32_t id) const {
    return Lookup(h264Sps_, id);
}
const H265Pps* ParameterSets::H265PictureSet(uint32_t id) const {
    return Lookup(h265Pps_, id);
}
const H265Sps* ParameterSets::H265SequenceSet(uint32_t id) const {
    return Lookup(h265Sps_, id);
}

// Example: H.264 at 1001 units per tick and a scale of 60000 gives 2*1001/60000 ≈ 0.0334 s, and
// H.265 at 1001 and 30000 gives the same. A zero time scale gives 0.
double PictureSeconds(SampleFormat format, const StreamClock& clock) {
    const double ticks = format == SampleFormat::H264 ? 2.0 : 1.0;
    return clock.timeScale ? ticks * clock.unitsInTick / clock.timeScale : 0.0;
}

} // namespace tavolix::repair
