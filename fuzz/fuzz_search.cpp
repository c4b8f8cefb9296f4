// SearchStream, StreamSearcher and SearchAnchoredTags against the plain
// definition of a search, with the data optionally placed across the end of
// the first read block.
#include "fuzz_file.h"
#include "telemetry/search.h"

#include <array>
#include <vector>

using namespace tavolix;

namespace {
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
    const size_t patLen = data[0] % 9;
    const bool nearBoundary = data[1] & 1;
    const int64_t start = static_cast<int8_t>(data[2]);
    data += 3;
    size -= 3;
    if (patLen > size) {
        return 0;
    }
    std::vector<uint8_t> pat(data, data + patLen);
    std::vector<uint8_t> hay;
    if (nearBoundary) {
        hay.assign(kSearchBlockSize - 8, 0); // the data straddles the first read's end
    }
    hay.insert(hay.end(), data + patLen, data + size);
    const auto file = fuzz::WriteScratch("search.bin", hay.data(), hay.size());
    FileStream f(file);
    const int64_t from = nearBoundary ? start + static_cast<int64_t>(kSearchBlockSize) - 8 : start;
    const int64_t expected = Naive(hay, pat, from);
    if (SearchStream(f, pat.data(), from, static_cast<int64_t>(pat.size()), true) != expected) {
        __builtin_trap();
    }
    if (!pat.empty()) {
        StreamSearcher s(f,
                         std::string_view(reinterpret_cast<const char*>(pat.data()), pat.size()));
        if (s.Find(from) != expected) {
            __builtin_trap();
        }
        // a second, later search reuses the block
        const int64_t next = expected < 0 ? -1 : Naive(hay, pat, expected + 1);
        if (expected >= 0 && s.Find(expected + 1) != next) {
            __builtin_trap();
        }
    }
    static constexpr std::array<AnchoredTag, 2> kTags{AnchoredTag{"gpsa", "gps0"},
                                                      AnchoredTag{"gsea", "gsen"}};
    const auto got = SearchAnchoredTags(f, kTags);
    for (size_t i = 0; i < kTags.size(); ++i) {
        const int64_t a = SearchStream(f, kTags[i].anchor, 0, true);
        const int64_t g = SearchStream(f, kTags[i].target, a < 0 ? 0 : a, true);
        if (got[i].anchor != a || got[i].target != g) {
            __builtin_trap();
        }
    }
    return 0;
}
