#pragma once
// One pass through chosen byte ranges of a file for a few short tags at
// once: large reads and a vectorised filter on each tag's first two bytes,
// so a search runs at the speed the file can be read.
#include "telemetry/container_layout.h"
#include "telemetry/file_stream.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace tavolix {

// Bytes read at a time by a scan (plus the longest tag's length - 1 carried
// over), the piece a stop request waits for.
inline constexpr size_t kScanBlockSize = size_t{1} << 18;
inline constexpr size_t kMaxScanTags = 32;
inline constexpr size_t kMaxScanTagLength = 64;

// Called for each offset, in increasing order, at which at least one tag
// starts and lies wholly inside one range; bit i of mask is set when tags[i]
// is there. Returning false ends the scan.
using TagHitFunction = std::function<bool(int64_t offset, uint32_t mask)>;

// ranges: in file order, not overlapping. Tags: 1 to kMaxScanTagLength bytes,
// at most kMaxScanTags. Throws std::invalid_argument for other tags.
void ScanForTags(const FileStream& f, std::span<const ByteRange> ranges,
                 std::span<const std::string_view> tags, const TagHitFunction& onHit);

// The first target at or after the first anchor (the first target anywhere
// when there is no anchor), followed through the hits of a scan.
class AnchoredMatch {
public:
    void See(int64_t offset, bool anchorHere, bool targetHere);
    // Nothing later in the file can change the result.
    bool Settled() const { return anchor_ >= 0 && targetAfterAnchor_ >= 0; }
    int64_t Anchor() const { return anchor_; }
    int64_t Target() const { return anchor_ >= 0 ? targetAfterAnchor_ : firstTarget_; }

private:
    int64_t anchor_ = -1;
    int64_t firstTarget_ = -1;
    int64_t targetAfterAnchor_ = -1;
};

} // namespace tavolix
