/*
 * Finds, for each anchor/target tag pair, the first anchor and the first target at or after it, in
 * a single ScanForTags pass. The whole-file search passes one range covering the file to the
 * ranged search. The ranged search turns each pair into two tag texts and keeps one AnchoredMatch
 * per pair. It stops the scan once every match is settled.
 */
#include "telemetry/search.h"

#include "telemetry/tag_scan.h"

#include <array>
#include <stdexcept>

namespace tavolix {

std::vector<AnchoredTagResult> SearchAnchoredTags(const FileStream& stream,
                                                  std::span<const AnchoredTag> tags) {
    const std::array<ByteRange, 1> whole{ByteRange{0, stream.Size()}};
    return SearchAnchoredTagsIn(stream, tags, whole);
}

std::vector<AnchoredTagResult> SearchAnchoredTagsIn(const FileStream& stream,
                                                    std::span<const AnchoredTag> tags,
                                                    std::span<const ByteRange> ranges) {
    // Each pair takes two of the scanner's tag slots, so kMaxScanTags / 2 pairs is the limit.
    if (tags.size() > kMaxScanTags / 2) {
        throw std::invalid_argument("SearchAnchoredTags: at most 16 pairs");
    }
    std::vector<std::string_view> texts;
    for (const auto& t : tags) {
        if (t.anchor.empty() || t.target.empty() || t.anchor.size() > 64 || t.target.size() > 64) {
            throw std::invalid_argument("SearchAnchoredTags: tags must be 1 to 64 bytes");
        }
        // Pair i sits at tag indices 2i (anchor) and 2i+1 (target), which the mask bits below read
        // back.
        texts.push_back(t.anchor);
        texts.push_back(t.target);
    }
    std::vector<AnchoredMatch> matches(tags.size());
    // With no pairs the scan is skipped, because ScanForTags rejects an empty tag list; the result
    // is then an empty vector.
    if (!tags.empty()) {
        ScanForTags(stream, ranges, texts, [&](int64_t offset, uint32_t mask) {
            bool settled = true;
            for (size_t i = 0; i < matches.size(); ++i) {
                matches[i].See(offset, (mask >> (2 * i) & 1) != 0, (mask >> (2 * i + 1) & 1) != 0);
                settled = settled && matches[i].Settled();
            }
            // Returning false asks ScanForTags to stop, which happens once every pair is settled;
            // otherwise the scan runs to the end of the ranges.
            return !settled;
        });
    }
    std::vector<AnchoredTagResult> out(tags.size());
    for (size_t i = 0; i < tags.size(); ++i) {
        out[i].anchor = matches[i].Anchor();
        out[i].target = matches[i].Target();
    }
    return out;
}

} // namespace tavolix
