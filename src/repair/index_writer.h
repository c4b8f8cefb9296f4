#pragma once
// Builds the index (moov) of a repaired recording from the reference's layout
// and the samples a walk recognised.
#include "repair/recording_layout.h"
#include "repair/sample_walker.h"

#include <cstdint>
#include <vector>

namespace tavolix::repair {

// mediaShift is added to every walked offset: where the walked data lies in
// the new file minus where it lay in the walked one.
std::vector<uint8_t> BuildIndex(const RecordingLayout& layout, const WalkResult& walk,
                                int64_t mediaShift);

// The duration of a walked track in seconds.
double TrackSeconds(const TrackLayout& track, const WalkedTrack& walked);

} // namespace tavolix::repair
