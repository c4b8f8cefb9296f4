#pragma once
// Byte searches through a file for the telemetry tags.
#include "telemetry/container_layout.h"
#include "telemetry/file_stream.h"
#include "telemetry/tag_scan.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tavolix {

// Bytes read at a time by the searches (plus the pattern length - 1 carried
// over from the previous read): the block of the tag scans.
inline constexpr size_t kSearchBlockSize = kScanBlockSize;

// A tag looked for after the first occurrence of its anchor tag.
struct AnchoredTag {
    std::string_view anchor;
    std::string_view target;
};

struct AnchoredTagResult {
    int64_t anchor = -1; // first occurrence of the anchor, or -1
    int64_t target = -1; // first target at or after the anchor (after 0 without one)
};

// For every pair: the first occurrence A of the anchor in the file, and the
// first occurrence of the target at or after A (after 0 without an anchor),
// found in a single pass through the file which ends as soon as every
// pair is settled. Tags must be 1 to 64 bytes long, at most 16 pairs.
std::vector<AnchoredTagResult> SearchAnchoredTags(const FileStream& stream,
                                                  std::span<const AnchoredTag> tags);

// The same, counting only the tags that lie wholly inside one of the ranges
// (in file order, not overlapping): as if the file held nothing else.
std::vector<AnchoredTagResult> SearchAnchoredTagsIn(const FileStream& stream,
                                                    std::span<const AnchoredTag> tags,
                                                    std::span<const ByteRange> ranges);

} // namespace tavolix
