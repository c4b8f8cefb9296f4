#pragma once
// Walks the media data of a recording that lost its index and recognises, in
// file order, the samples of each track of a reference layout and the atoms
// a camera writes between them (telemetry, padding). Bytes that are neither
// (damage) are passed over to the next place where recognised items start
// again; the walk ends where none follows (the cut). Every loop is bounded by
// the data.
#include "repair/byte_source.h"
#include "repair/parameter_sets.h"
#include "repair/picture_order.h"
#include "repair/recording_layout.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tavolix::repair {

struct WalkedChunk {
    uint64_t offset = 0; // in the walked source
    uint32_t samples = 0;
};

struct WalkedTrack {
    uint64_t sampleCount = 0;
    std::vector<uint32_t> sampleSizes;   // one per sample; empty for PCM (fixed size)
    std::vector<uint64_t> sampleOffsets; // likewise
    std::vector<uint32_t> keySamples;    // 1-based numbers of the key pictures
    std::vector<WalkedChunk> chunks;
    // Pictures: the order count of each, in decoding (file) order.
    std::vector<PictureOrder> order;
    // The clock of parameter sets the stream carries in its own data.
    std::optional<StreamClock> ownClock;
    // Pictures passed over after damage until the next key picture, as they
    // refer to pictures the damage took.
    uint64_t picturesWithoutReference = 0;
};

// A stretch of bytes between recognised items that is none.
struct DamagedStretch {
    uint64_t offset = 0;
    uint64_t bytes = 0;
    std::vector<uint64_t> samplesBefore; // of each track
};

struct WalkResult {
    std::vector<WalkedTrack> tracks; // as many as the layout's
    uint64_t end = 0;                // first byte after the last recognised item
    bool cancelled = false;
    std::vector<DamagedStretch> damaged;
    uint64_t recognisedBytes = 0; // of samples and atoms
    uint64_t telemetryBlocks = 0; // atoms of telemetry among the media data
};

struct WalkControl {
    // Called about every few megabytes with the offset reached.
    std::function<void(uint64_t offset)> progress;
    const std::atomic<bool>* cancel = nullptr;
    // Stops (as if at the end of the data) once this offset is passed: a trial walk.
    uint64_t stopAfter = UINT64_MAX;
    // The data ends where the camera stopped writing, not at a cut: a last
    // chunk of sound that reaches the end is whole, whatever its size.
    bool endsWhole = false;
};

// Walks [begin, end) of source. Throws std::runtime_error when a track's
// decoder cannot be set up.
WalkResult WalkSamples(ByteSource& source, uint64_t begin, uint64_t end,
                       const RecordingLayout& layout, const WalkControl& control = {});

// The samples of a walked track that begin before a file offset.
uint64_t SamplesBefore(const WalkedTrack& walked, uint64_t offset);
// The file offset of a walked sample, counted from 0 (PCM: of the chunk
// holding it); UINT64_MAX past the last.
uint64_t OffsetOf(const WalkedTrack& walked, uint64_t sample);

} // namespace tavolix::repair
