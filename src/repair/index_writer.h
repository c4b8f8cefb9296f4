#pragma once
// Builds the index (moov) of a repaired recording from the reference's layout,
// the samples a walk recognised and their times.
#include "repair/recording_layout.h"
#include "repair/sample_walker.h"
#include "repair/track_timing.h"

#include <cstdint>
#include <vector>

namespace tavolix::repair {

// timings: one per track (TimeTracks). mediaShift is added to every walked
// offset: where the walked data lies in the new file minus where it lay in
// the walked one.
std::vector<uint8_t> BuildIndex(const RecordingLayout& layout, const WalkResult& walk,
                                const std::vector<TrackTiming>& timings, int64_t mediaShift);

} // namespace tavolix::repair
