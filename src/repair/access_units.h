#pragma once
// Recognises one picture (access unit) of length-prefixed H.264 or H.265 NAL
// units: every length must fit, every unit header must be valid and of a type
// a camera writes, and the first slice must start a picture.
#include "repair/byte_source.h"
#include "repair/recording_layout.h"

#include <cstdint>
#include <vector>

namespace tavolix::repair {

// A NAL unit of an access unit, where its bytes lie (after the length).
struct UnitPlace {
    uint64_t offset = 0;
    uint64_t length = 0;
};

struct AccessUnit {
    uint64_t size = 0; // 0: the bytes at the offset start no picture
    bool key = false;  // an IDR (H.264) or IRAP (H.265) picture
    UnitPlace firstSlice;
    // The parameter sets the picture carries before its slices (a few).
    std::vector<UnitPlace> parameterSets;
};

struct NalSyntax {
    SampleFormat format = SampleFormat::H264;
    int lengthSize = 4;
    uint64_t maxNalBytes = 1 << 20;
};

AccessUnit MatchAccessUnit(WindowedReader& bytes, uint64_t offset, uint64_t end,
                           const NalSyntax& syntax);

} // namespace tavolix::repair
