// The one-pass tag search against the plain definition of a search, with the
// data optionally placed across the end of the first read block.
#include "fuzz_file.h"
#include "telemetry/search.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

using namespace tavolix;

namespace {
// This is the reference search. It returns the first full match at or after start, with a negative
// start clamped to 0. An empty pattern, or no match before the end, gives -1.
int64_t Naive(const std::vector<uint8_t>& hay, const std::vector<uint8_t>& pat, int64_t start) {
    start = std::max<int64_t>(0, start);
    if (pat.empty()) {
        return -1;
    }
    for (int64_t i = start;
         i + static_cast<int64_t>(pat.size()) <= static_cast<int64_t>(hay.size()); ++i) {
        if (std::equal(pat.begin(), pat.end(), hay.begin() + i)) {
            return i;
        }
    }
    return -1;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    // Only the low bit of the second byte is used; the first three bytes are dropped from the
    // data.
    const bool nearBoundary = data[1] & 1;
    data += 3;
    size -= 3;
    std::vector<uint8_t> hay;
    // With kSearchBlockSize - 8 zeros in front, a tag at input offset 5 spans hay bytes
    // kSearchBlockSize - 3 through kSearchBlockSize, across the first block's end.
    if (nearBoundary) {
        hay.assign(kSearchBlockSize - 8, 0); // the data straddles the first read's end
    }
    hay.insert(hay.end(), data, data + size);
    const auto file = fuzz::WriteScratch("search.bin", hay.data(), hay.size());
    FileStream f(file);
    auto bytes = [](std::string_view t) { return std::vector<uint8_t>(t.begin(), t.end()); };
    static constexpr std::array<AnchoredTag, 2> kTags{AnchoredTag{"gpsa", "gps0"},
                                                      AnchoredTag{"gsea", "gsen"}};
    const auto got = SearchAnchoredTags(f, kTags);
    for (size_t i = 0; i < kTags.size(); ++i) {
        const int64_t a = Naive(hay, bytes(kTags[i].anchor), 0);
        // The target is sought from the anchor's position, or from 0 when there is no anchor, so a
        // target that lies wholly before its anchor is not the expected answer.
        const int64_t g = Naive(hay, bytes(kTags[i].target), a < 0 ? 0 : a);
        if (got[i].anchor != a || got[i].target != g) {
            __builtin_trap();
        }
    }
    return 0;
}
