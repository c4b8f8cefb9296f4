#pragma once
// The times of the samples a walk found. Sound samples follow one another at
// the reference's sample duration. Pictures are shown in the order of their
// order counts, each at its own place: a picture's composition time follows
// from its count, whatever pattern of reordering the encoder chose. Across
// damage the tracks resume together: the samples written next to each other
// after it were made at about the same moment.
#include "repair/recording_layout.h"
#include "repair/sample_walker.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace tavolix::repair {

struct TrackTiming {
    std::vector<std::pair<uint32_t, uint32_t>> durations;          // runs of (count, duration)
    std::vector<std::pair<uint32_t, uint32_t>> compositionOffsets; // runs; empty: none
    bool editList = false;
    uint64_t startDelay = 0;   // media units shown empty before the first sample
    int64_t editMediaTime = 0; // the media time shown first
    uint64_t presentation = 0; // media units shown from editMediaTime on
    uint64_t mediaDuration = 0;
};

// One timing per track of the layout, in its time scale.
std::vector<TrackTiming> TimeTracks(const RecordingLayout& layout, const WalkResult& walk);

// The seconds a timing shows, from the start of the recording.
double TimingSeconds(const TrackLayout& track, const TrackTiming& timing);

} // namespace tavolix::repair
