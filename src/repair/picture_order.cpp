/*
 * Computes each picture's order count from its first slice header, looking up the picture and
 * sequence sets in the ParameterSets it holds by reference, so the sets must be added before the
 * slices that use them. Next dispatches on the format; both paths read the header only as far as
 * the order-count fields and return an unknown order when any read or lookup fails. State carries
 * from picture to picture, so pictures must come in decoding order. After construction or Restart,
 * no count is given until an H.264 IDR picture or an H.265 random access point.
 */
#include "repair/picture_order.h"

#include "repair/bit_reader.h"

namespace tavolix::repair {

namespace {

// A slice header's fields up to the order count fit in this many bytes.
constexpr size_t kSliceHeaderBytes = 64;

// The most significant part of an order count from its least significant
// bits and those of the picture it follows (H.264 8.2.1.1, H.265 8.3.1).
int64_t CountMsb(int64_t lsb, int64_t prevLsb, int64_t prevMsb, int64_t maxLsb) {
    // Example: maxLsb 256, previous lsb 250 and lsb 4: the gap of 246 is at least 128, so the
    // count wrapped forward and msb grows by 256, giving 260. The reverse step from 4 to 250
    // lowers msb by 256.
    if (lsb < prevLsb && prevLsb - lsb >= maxLsb / 2) {
        return prevMsb + maxLsb;
    }
    if (lsb > prevLsb && lsb - prevLsb > maxLsb / 2) {
        return prevMsb - maxLsb;
    }
    return prevMsb;
}

} // namespace

PictureOrder PictureOrderCounter::Next(std::span<const uint8_t> slice) {
    return sets_.Format() == SampleFormat::H265 ? NextH265(slice) : NextH264(slice);
}

PictureOrder PictureOrderCounter::NextH264(std::span<const uint8_t> slice) {
    PictureOrder order;
    if (slice.size() < 2) {
        return order;
    }
    // nal_unit_type 5 is an IDR slice, and a nonzero nal_ref_idc marks a reference picture.
    const bool idr = (slice[0] & 0x1f) == 5;
    const bool reference = (slice[0] & 0x60) != 0;
    BitReader r(slice.subspan(1), kSliceHeaderBytes);
    const auto firstMb = r.Ue();
    const auto sliceType = r.Ue();
    const auto ppsId = r.Ue();
    const H264Pps* pps = ppsId ? sets_.H264PictureSet(*ppsId) : nullptr;
    const H264Sps* sps = pps ? sets_.H264SequenceSet(pps->spsId) : nullptr;
    // A slice whose sets have not arrived gets no count.
    if (!firstMb || !sliceType || !sps || (sps->separateColourPlane && !r.Skip(2))) {
        return order;
    }
    const auto frameNum = r.Bits(sps->log2MaxFrameNum);
    bool field = false;
    if (!frameNum) {
        return order;
    }
    if (!sps->frameMbsOnly) {
        const auto fieldPic = r.Bit();
        if (!fieldPic || (*fieldPic && !r.Skip(1))) {
            return order;
        }
        field = *fieldPic;
    }
    // idr_pic_id is read only to reach the order-count fields.
    if (idr && !r.Ue()) {
        return order;
    }
    int64_t lsb = 0;
    int64_t delta[2] = {0, 0};
    // The bottom-field delta is present only in frame slices whose picture set announces it.
    const bool bottomDelta = pps->bottomFieldPicOrderInFramePresent && !field;
    if (sps->pocType == 0) {
        const auto bits = r.Bits(sps->log2MaxPocLsb);
        const auto bottom = bottomDelta ? r.Se() : std::optional<int32_t>{0};
        if (!bits || !bottom) {
            return order;
        }
        lsb = *bits;
        delta[1] = *bottom;
    } else if (sps->pocType == 1 && !sps->deltaPicOrderAlwaysZero) {
        const auto first = r.Se();
        const auto second = bottomDelta ? r.Se() : std::optional<int32_t>{0};
        if (!first || !second) {
            return order;
        }
        delta[0] = *first;
        delta[1] = *second;
    }
    if (fresh_ && !idr) {
        return order; // no count can be given before the first IDR picture
    }
    fresh_ = false;
    order.known = true;
    order.startsSequence = idr;
    const int64_t maxFrameNum = int64_t{1} << sps->log2MaxFrameNum;
    int64_t frameNumOffset = 0;
    if (!idr) {
        // A frame_num below the previous one means it wrapped, e.g. with 16 frame numbers, 15 then
        // 0 adds 16 to the offset.
        frameNumOffset = prevFrameNumOffset_ + (prevFrameNum_ > *frameNum ? maxFrameNum : 0);
    }
    int64_t top = 0;
    int64_t bottom = 0;
    switch (sps->pocType) {
    case 0: {
        const int64_t maxLsb = int64_t{1} << sps->log2MaxPocLsb;
        const int64_t msb = idr ? 0 : CountMsb(lsb, prevLsb_, prevMsb_, maxLsb);
        top = msb + lsb;
        bottom = top + delta[1];
        // Only reference and IDR pictures become the base for the next msb.
        if (reference || idr) {
            prevMsb_ = msb;
            prevLsb_ = lsb;
        }
        break;
    }
    case 1: {
        const auto cycle = static_cast<int64_t>(sps->offsetForRefFrame.size());
        // With an empty offset cycle the expected count stays 0, which also keeps the modulo below
        // from dividing by zero. Example: offsets {2, 3} and a reference picture with absFrameNum
        // 5 give two whole cycles of 5, i.e. 10, plus offsets[0], i.e. 12.
        int64_t absFrameNum = cycle != 0 ? frameNumOffset + *frameNum : 0;
        if (!reference && absFrameNum > 0) {
            --absFrameNum;
        }
        int64_t expected = 0;
        if (absFrameNum > 0) {
            int64_t perCycle = 0;
            for (int32_t o : sps->offsetForRefFrame) {
                perCycle += o;
            }
            const int64_t inCycle = (absFrameNum - 1) % cycle;
            expected = (absFrameNum - 1) / cycle * perCycle;
            for (int64_t i = 0; i <= inCycle; ++i) {
                expected += sps->offsetForRefFrame[static_cast<size_t>(i)];
            }
        }
        if (!reference) {
            expected += sps->offsetForNonRefPic;
        }
        top = expected + delta[0];
        bottom = top + sps->offsetForTopToBottomField + delta[1];
        break;
    }
    default:
        // Type 2 follows decoding order: frame_num 3 gives 6 for a reference picture and 5 for a
        // non-reference one.
        top = idr ? 0 : 2 * (frameNumOffset + *frameNum) - (reference ? 0 : 1);
        bottom = top;
        break;
    }
    prevFrameNumOffset_ = frameNumOffset;
    prevFrameNum_ = *frameNum;
    // A field picture is counted by top alone; a frame takes the lower of its two field counts.
    order.count = field ? top : std::min(top, bottom);
    return order;
}

PictureOrder PictureOrderCounter::NextH265(std::span<const uint8_t> slice) {
    PictureOrder order;
    if (slice.size() < 3) {
        return order;
    }
    // The type is bits 1-6 of the first header byte, and the low three bits of the second byte are
    // the temporal id plus one. Types 16 to 23 are random access points, and 19 and 20 are IDR.
    const int type = (slice[0] >> 1) & 0x3f;
    const int temporalId = (slice[1] & 7) - 1;
    const bool irap = type >= 16 && type <= 23;
    const bool idr = type == 19 || type == 20;
    BitReader r(slice.subspan(2), kSliceHeaderBytes);
    const auto first = r.Bit();
    // Only a slice that starts its picture is counted. Random access points carry one extra flag
    // before the picture set id.
    if (!first || !*first || (irap && !r.Skip(1))) {
        return order;
    }
    const auto ppsId = r.Ue();
    const H265Pps* pps = ppsId ? sets_.H265PictureSet(*ppsId) : nullptr;
    const H265Sps* sps = pps ? sets_.H265SequenceSet(pps->spsId) : nullptr;
    if (!sps || !r.Skip(static_cast<size_t>(pps->extraSliceHeaderBits)) || !r.Ue() ||
        (pps->outputFlagPresent && !r.Skip(1)) || (sps->separateColourPlane && !r.Skip(2))) {
        return order;
    }
    // IDR slices carry no lsb, so their count is 0.
    const auto lsb = idr ? std::optional<uint32_t>{0} : r.Bits(sps->log2MaxPocLsb);
    if (!lsb || (fresh_ && !irap)) {
        return order;
    }
    // A random access point after which nothing earlier is needed: an IDR or
    // BLA picture, or a CRA picture that the data starts with.
    const bool restarts = irap && (type <= 20 || fresh_);
    fresh_ = false;
    const int64_t maxLsb = int64_t{1} << sps->log2MaxPocLsb;
    int64_t msb = 0;
    if (!restarts) {
        // Splits prevTid0Count_ into lsb and msb. The mask also works for negative counts, e.g. -3
        // with maxLsb 16 gives lsb 13 and msb -16.
        const int64_t prevLsb = prevTid0Count_ & (maxLsb - 1);
        msb = CountMsb(*lsb, prevLsb, prevTid0Count_ - prevLsb, maxLsb);
    }
    order.count = msb + *lsb;
    order.known = true;
    order.startsSequence = restarts;
    if (irap) {
        // Set at each random access point. Types 8 and 9 that follow a restarting point are then
        // marked undecodable.
        leadingUndecodable_ = restarts;
    }
    const bool skippedLeading = type == 8 || type == 9;
    const bool leading = type >= 6 && type <= 9;
    const bool subLayerNonReference = type <= 14 && type % 2 == 0;
    order.undecodable = skippedLeading && leadingUndecodable_;
    // Only temporal-layer-0 pictures that are neither leading nor sub-layer non-reference become
    // the base for later msb values.
    if (temporalId == 0 && !leading && !subLayerNonReference) {
        prevTid0Count_ = order.count;
    }
    return order;
}

} // namespace tavolix::repair
