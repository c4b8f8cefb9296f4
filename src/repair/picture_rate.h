#pragma once
// Whether the reference's pictures last as long as the damaged recording's.
// The recording's own timing information says how long they last when its
// stream carries parameter sets; otherwise its sound does: a camera writes
// sound and pictures side by side as it records them, so the sound written
// before each chunk measures the pictures written before it.
#include "repair/recording_layout.h"
#include "repair/sample_walker.h"

namespace tavolix::repair {

struct RateVerdict {
    bool disagrees = false;
    double recordingRate = 0; // pictures a second the recording shows; 0 when unknown
    double referenceRate = 0;
};

RateVerdict CheckPictureRate(const RecordingLayout& layout, const WalkResult& walk);

} // namespace tavolix::repair
