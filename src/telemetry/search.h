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

// The absolute offset of the first occurrence of the patternLength bytes at
// pattern that begins at or after startPos (a negative startPos counts as 0),
// or -1 when there is none, when patternLength <= 0, or when fewer than
// patternLength bytes follow startPos. caseSensitive = false compares ASCII
// letters without regard to case. Memory use is one read block, independent
// of the file's size.
int64_t SearchStream(const FileStream& stream, const void* pattern, int64_t startPos,
                     int64_t patternLength, bool caseSensitive);

// Convenience overload for text patterns.
int64_t SearchStream(const FileStream& stream, std::string_view pattern, int64_t startPos,
                     bool caseSensitive = true);

// Repeated forward searches for one pattern through one file, giving what
// SearchStream(stream, pattern, startPos, true) gives, but reusing the block
// already read when the next search starts inside it.
class StreamSearcher {
public:
    StreamSearcher(const FileStream& stream, std::string_view pattern);
    int64_t Find(int64_t startPos);

private:
    const FileStream& stream_;
    std::vector<unsigned char> pattern_;
    std::vector<unsigned char> buf_;
    int64_t bufPos_ = 0;
    size_t bufLen_ = 0;
    bool haveBlock_ = false;
};

// A tag looked for after the first occurrence of its anchor tag.
struct AnchoredTag {
    std::string_view anchor;
    std::string_view target;
};

struct AnchoredTagResult {
    int64_t anchor = -1; // first occurrence of the anchor, or -1
    int64_t target = -1; // first target at or after the anchor (after 0 without one)
};

// For every pair gives exactly what the two calls
//   A = SearchStream(anchor, 0); G = SearchStream(target, A < 0 ? 0 : A)
// give, but in a single pass through the file, which ends as soon as every
// pair is settled. Tags must be 1 to 64 bytes long, at most 16 pairs.
std::vector<AnchoredTagResult> SearchAnchoredTags(const FileStream& stream,
                                                  std::span<const AnchoredTag> tags);

// The same, counting only the tags that lie wholly inside one of the ranges
// (in file order, not overlapping): as if the file held nothing else.
std::vector<AnchoredTagResult> SearchAnchoredTagsIn(const FileStream& stream,
                                                    std::span<const AnchoredTag> tags,
                                                    std::span<const ByteRange> ranges);

} // namespace tavolix
