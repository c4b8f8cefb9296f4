#pragma once
// The picture order count of each picture, from its first slice header and
// the parameter sets in effect: the order in which pictures are shown, which
// an encoder that reorders pictures (B-frames) chooses picture by picture.
#include "repair/parameter_sets.h"

#include <cstdint>
#include <span>

namespace tavolix::repair {

struct PictureOrder {
    int64_t count = 0; // the picture order count
    // The count starts afresh here (an IDR picture, an H.265 random access
    // point that refers to nothing before it): every earlier picture is
    // shown before this one and every later one.
    bool startsSequence = false;
    // An H.265 picture that refers to pictures before the random access point
    // the data starts with: it cannot be decoded.
    bool undecodable = false;
    bool known = false; // the slice header could be read
};

class PictureOrderCounter {
public:
    explicit PictureOrderCounter(const ParameterSets& sets) : sets_(sets) {}

    // The next picture, in decoding order. slice: its first slice's NAL unit,
    // header included (its first few dozen bytes suffice).
    PictureOrder Next(std::span<const uint8_t> slice);
    // The data broke off: the next picture must start a sequence.
    void Restart() { fresh_ = true; }

private:
    PictureOrder NextH264(std::span<const uint8_t> slice);
    PictureOrder NextH265(std::span<const uint8_t> slice);

    const ParameterSets& sets_;
    bool fresh_ = true;
    // H.264
    int64_t prevMsb_ = 0;
    int64_t prevLsb_ = 0;
    int64_t prevFrameNumOffset_ = 0;
    int64_t prevFrameNum_ = 0;
    // H.265
    int64_t prevTid0Count_ = 0;
    bool leadingUndecodable_ = false;
};

} // namespace tavolix::repair
