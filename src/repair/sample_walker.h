#pragma once
// Walks the media data of a recording that lost its index and recognises the
// samples of each track of a reference layout, in file order, until the first
// bytes that belong to no track (the cut). Every loop is bounded by the data.
#include "repair/byte_source.h"
#include "repair/recording_layout.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavolix::repair {

struct WalkedChunk {
    uint64_t offset = 0; // in the walked source
    uint32_t samples = 0;
};

struct WalkedTrack {
    uint64_t sampleCount = 0;
    std::vector<uint32_t> sampleSizes; // one per sample; empty for PCM (fixed size)
    std::vector<uint32_t> keySamples;  // 1-based numbers of the key pictures
    std::vector<WalkedChunk> chunks;
};

struct WalkResult {
    std::vector<WalkedTrack> tracks; // as many as the layout's
    uint64_t end = 0;                // first byte after the last recognised sample
    bool cancelled = false;
    std::string stopReason; // why the walk ended before the end of the data, empty if it did not
};

struct WalkControl {
    // Called about every few megabytes with the offset reached.
    std::function<void(uint64_t offset)> progress;
    const std::atomic<bool>* cancel = nullptr;
    // Stops (as if at the end of the data) once this offset is passed: a trial walk.
    uint64_t stopAfter = UINT64_MAX;
};

// Walks [begin, end) of source. Throws std::runtime_error when a track's
// decoder cannot be set up.
WalkResult WalkSamples(ByteSource& source, uint64_t begin, uint64_t end,
                       const RecordingLayout& layout, const WalkControl& control = {});

} // namespace tavolix::repair
