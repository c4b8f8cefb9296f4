/*
 * Scans chosen byte ranges of a file for up to 32 short tags in a single pass. ScanForTags reads
 * each range in blocks, each carrying the longest tag's length minus one bytes from the previous
 * block, so a tag across a block edge is still seen whole. A Scanner filters candidate starts by
 * each tag's first one or two bytes, with SSE2 or AVX2 on x86 and a byte loop elsewhere. It then
 * compares every tag at each candidate and reports the offset with a tag mask to the callback.
 * AnchoredMatch turns those hits into anchor and target positions.
 */
#include "telemetry/tag_scan.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVOLIX_X86_VECTORS 1
#endif

namespace tavolix {

namespace {

// A candidate start: the first byte of a tag, and its second when it has one.
struct FirstBytes {
    // A one-byte tag has b1 0 and two false, so its filter matches on b0 alone.
    uint8_t b0 = 0;
    uint8_t b1 = 0;
    bool two = false;
    bool operator==(const FirstBytes&) const = default;
};

// Holds the tag span and the callback by reference, so it must not outlive them; ScanForTags keeps
// it for one scan only.
class Scanner {
public:
    Scanner(std::span<const std::string_view> tags, const TagHitFunction& onHit)
        : tags_(tags), onHit_(onHit) {
        // The limit of 32 matches the 32-bit hit mask, in which tag t sets bit t.
        if (tags.empty() || tags.size() > kMaxScanTags) {
            throw std::invalid_argument("ScanForTags: 1 to 32 tags");
        }
        for (const auto& t : tags) {
            if (t.empty() || t.size() > kMaxScanTagLength) {
                throw std::invalid_argument("ScanForTags: tags must be 1 to 64 bytes");
            }
            maxLen_ = std::max(maxLen_, t.size());
            FirstBytes fb{static_cast<uint8_t>(t[0]),
                          t.size() > 1 ? static_cast<uint8_t>(t[1]) : uint8_t{0}, t.size() > 1};
            // Tags sharing their first two bytes share one filter, so "gps0" and "gpsa" cost one
            // comparison per vector; Verify still tells them apart.
            if (std::find(filters_.begin(), filters_.end(), fb) == filters_.end()) {
                filters_.push_back(fb);
            }
        }
#ifdef TAVOLIX_X86_VECTORS
        // The member initialiser ran while filters_ was still empty (all_of over nothing gives
        // true), so the value is taken again here from the filled list.
        pairsOnly_ = std::all_of(filters_.begin(), filters_.end(),
                                 [](const FirstBytes& f) { return f.two; });
#endif
    }

    // Reports the hits starting in [0, starts) of buf[0, n); false: stop.
    bool Block(const uint8_t* p, size_t n, size_t starts, int64_t base) const {
        // The vector pass advances i to the first start it did not cover. The byte loop then does
        // the rest, including the tail that is too near n for a full vector load.
        size_t i = 0;
#ifdef TAVOLIX_X86_VECTORS
        // With more than kVectorFilters distinct filters the fixed register arrays cannot hold
        // them, so the byte loop tries every start.
        if (filters_.size() <= kVectorFilters) {
            const bool ok = avx2_ && pairsOnly_ ? BlockAvx2Pairs(p, n, starts, base, i)
                            : avx2_             ? BlockAvx2(p, n, starts, base, i)
                                                : BlockSse2(p, n, starts, base, i);
            if (!ok) {
                return false;
            }
        }
#endif
        // The break after the first matching filter keeps this to one Verify per start. Verify
        // tests every tag itself, so without the break the same offset could be reported twice.
        for (; i < starts; ++i) {
            for (const auto& fb : filters_) {
                // A two-byte filter at the last byte of the buffer has no second byte to compare,
                // so it is passed over.
                if (p[i] == fb.b0 && (!fb.two || (i + 1 < n && p[i + 1] == fb.b1))) {
                    if (!Verify(p, n, i, base)) {
                        return false;
                    }
                    break;
                }
            }
        }
        return true;
    }

    size_t MaxLen() const {
        return maxLen_;
    }

private:
    static constexpr size_t kVectorFilters = 6;

#ifdef TAVOLIX_X86_VECTORS
    // Candidates of 16 starts at a time; i: the first start not yet tried.
    bool BlockSse2(const uint8_t* p, size_t n, size_t starts, int64_t base, size_t& i) const {
        __m128i b0[kVectorFilters];
        __m128i b1[kVectorFilters];
        for (size_t k = 0; k < filters_.size(); ++k) {
            b0[k] = _mm_set1_epi8(static_cast<char>(filters_[k].b0));
            b1[k] = _mm_set1_epi8(static_cast<char>(filters_[k].b1));
        }
        const __m128i ones = _mm_set1_epi8(-1);
        // v1 reads 17 bytes from i: stay 17 bytes inside the buffer.
        for (; i + 17 <= n && i < starts; i += 16) {
            const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
            __m128i m = _mm_setzero_si128();
            for (size_t k = 0; k < filters_.size(); ++k) {
                // A one-byte filter uses all-ones for the second comparison, so only its first
                // byte decides.
                const __m128i second = filters_[k].two ? _mm_cmpeq_epi8(v1, b1[k]) : ones;
                m = _mm_or_si128(m, _mm_and_si128(_mm_cmpeq_epi8(v0, b0[k]), second));
            }
            // Bit j of the movemask is set when start i+j matched some filter.
            if (!Candidates(static_cast<uint32_t>(_mm_movemask_epi8(m)), p, n, starts, base, i)) {
                return false;
            }
        }
        return true;
    }

    // The same, 32 starts at a time, where the processor has AVX2.
    __attribute__((target("avx2"))) bool BlockAvx2(const uint8_t* p, size_t n, size_t starts,
                                                   int64_t base, size_t& i) const {
        __m256i b0[kVectorFilters];
        __m256i b1[kVectorFilters];
        for (size_t k = 0; k < filters_.size(); ++k) {
            b0[k] = _mm256_set1_epi8(static_cast<char>(filters_[k].b0));
            b1[k] = _mm256_set1_epi8(static_cast<char>(filters_[k].b1));
        }
        const __m256i ones = _mm256_set1_epi8(-1);
        // At least 33 bytes must remain from i, because v1 loads 32 bytes starting at i+1.
        for (; i + 33 <= n && i < starts; i += 32) {
            const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
            const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 1));
            __m256i m = _mm256_setzero_si256();
            for (size_t k = 0; k < filters_.size(); ++k) {
                const __m256i second = filters_[k].two ? _mm256_cmpeq_epi8(v1, b1[k]) : ones;
                m = _mm256_or_si256(m, _mm256_and_si256(_mm256_cmpeq_epi8(v0, b0[k]), second));
            }
            if (!Candidates(static_cast<uint32_t>(_mm256_movemask_epi8(m)), p, n, starts, base,
                            i)) {
                return false;
            }
        }
        return true;
    }

    // Every tag two bytes or longer (the telemetry tags): the filter count
    // fixed at compile time, 64 starts at a time.
    bool BlockAvx2Pairs(const uint8_t* p, size_t n, size_t starts, int64_t base, size_t& i) const {
        // Turns the run-time filter count into a template argument so the filter loop has a fixed
        // length. Counts above six never get here, because Block checks kVectorFilters first.
        switch (filters_.size()) {
        case 1:
            return PairsAvx2<1>(p, n, starts, base, i);
        case 2:
            return PairsAvx2<2>(p, n, starts, base, i);
        case 3:
            return PairsAvx2<3>(p, n, starts, base, i);
        case 4:
            return PairsAvx2<4>(p, n, starts, base, i);
        case 5:
            return PairsAvx2<5>(p, n, starts, base, i);
        default:
            return PairsAvx2<6>(p, n, starts, base, i);
        }
    }

    template <size_t N>
    __attribute__((target("avx2"))) bool PairsAvx2(const uint8_t* p, size_t n, size_t starts,
                                                   int64_t base, size_t& i) const {
        __m256i b0[N];
        __m256i b1[N];
        for (size_t k = 0; k < N; ++k) {
            b0[k] = _mm256_set1_epi8(static_cast<char>(filters_[k].b0));
            b1[k] = _mm256_set1_epi8(static_cast<char>(filters_[k].b1));
        }
        // Each step covers 64 starts as two 32-byte halves, a at i and c at i+32. The second-byte
        // load c1 ends at byte i+64, hence i+65 <= n.
        for (; i + 65 <= n && i < starts; i += 64) {
            const auto* q = reinterpret_cast<const __m256i*>(p + i);
            const __m256i a0 = _mm256_loadu_si256(q);
            const __m256i c0 = _mm256_loadu_si256(q + 1);
            const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 1));
            const __m256i c1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 33));
            // Filter 0 seeds both masks; N is at least 1 because the constructor rejects an empty
            // tag list.
            __m256i ma =
                _mm256_and_si256(_mm256_cmpeq_epi8(a0, b0[0]), _mm256_cmpeq_epi8(a1, b1[0]));
            __m256i mc =
                _mm256_and_si256(_mm256_cmpeq_epi8(c0, b0[0]), _mm256_cmpeq_epi8(c1, b1[0]));
            for (size_t k = 1; k < N; ++k) {
                ma = _mm256_or_si256(ma, _mm256_and_si256(_mm256_cmpeq_epi8(a0, b0[k]),
                                                          _mm256_cmpeq_epi8(a1, b1[k])));
                mc = _mm256_or_si256(mc, _mm256_and_si256(_mm256_cmpeq_epi8(c0, b0[k]),
                                                          _mm256_cmpeq_epi8(c1, b1[k])));
            }
            // testz is non-zero when no byte matched in either half, so such steps skip the
            // movemask and bit scan.
            if (_mm256_testz_si256(_mm256_or_si256(ma, mc), _mm256_or_si256(ma, mc)) != 0) {
                continue;
            }
            // The low 32 bits are starts i..i+31 from ma; the high 32 bits are starts i+32..i+63
            // from mc.
            const uint64_t mask =
                static_cast<uint32_t>(_mm256_movemask_epi8(ma)) |
                static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(mc))) << 32;
            if (!Candidates(mask, p, n, starts, base, i)) {
                return false;
            }
        }
        return true;
    }
#endif

    bool Candidates(uint64_t mask, const uint8_t* p, size_t n, size_t starts, int64_t base,
                    size_t i) const {
        // ctz picks the lowest set bit, so candidates are verified in increasing order, and mask
        // &= mask - 1 clears that bit. For example, mask 0b1010 at i = 64 verifies 65 and then 67.
        while (mask != 0) {
            const size_t at = i + static_cast<size_t>(__builtin_ctzll(mask));
            mask &= mask - 1;
            // Candidates at or past starts belong to the overlap that the next block tries, so no
            // offset is reported twice.
            if (at < starts && !Verify(p, n, at, base)) {
                return false;
            }
        }
        return true;
    }

    // Builds the mask of every tag that lies wholly in the buffer at this start. A filter hit with
    // no whole tag gives mask 0, which is neither reported nor stops the scan.
    bool Verify(const uint8_t* p, size_t n, size_t at, int64_t base) const {
        uint32_t mask = 0;
        for (size_t t = 0; t < tags_.size(); ++t) {
            const auto& tag = tags_[t];
            // In a block that is not the last, any start below starts has room for the longest
            // tag. Only in a range's last block can a tag run past n, and such a tag would cross
            // the range end, so it is not counted.
            if (at + tag.size() <= n && std::memcmp(p + at, tag.data(), tag.size()) == 0) {
                mask |= uint32_t{1} << t;
            }
        }
        // The callback's false is returned up through Candidates and Block, and ScanForTags then
        // stops reading.
        return mask == 0 || onHit_(base + static_cast<int64_t>(at), mask);
    }

    std::span<const std::string_view> tags_;
    const TagHitFunction& onHit_;
    std::vector<FirstBytes> filters_;
    size_t maxLen_ = 1;
#ifdef TAVOLIX_X86_VECTORS
    // Checked at run time, so one build runs with or without AVX2; the AVX2 functions carry target
    // attributes for this.
    bool avx2_ = __builtin_cpu_supports("avx2");
    bool pairsOnly_ =
        std::all_of(filters_.begin(), filters_.end(), [](const FirstBytes& f) { return f.two; });
#endif
};

} // namespace

void ScanForTags(const FileStream& f, std::span<const ByteRange> ranges,
                 std::span<const std::string_view> tags, const TagHitFunction& onHit) {
    const Scanner scanner(tags, onHit);
    // For example, with 4-byte tags the overlap is 3. Each full block then reads kScanBlockSize +
    // 3 bytes and tries kScanBlockSize starts, and its last 3 bytes are read again at the front of
    // the next block.
    const size_t overlap = scanner.MaxLen() - 1;
    std::vector<uint8_t> buf;
    for (const ByteRange& r : ranges) {
        // A negative range begin is clamped to 0, and an empty or inverted range reads nothing.
        int64_t pos = std::max<int64_t>(0, r.begin);
        while (pos < r.end) {
            const size_t want =
                static_cast<size_t>(std::min<int64_t>(kScanBlockSize + overlap, r.end - pos));
            if (buf.size() < want) {
                buf.resize(want);
            }
            const size_t n = f.ReadAt(pos, buf.data(), want);
            // The last block of a range tries every start; the others leave
            // the starts of their overlap to the next block.
            const bool last = n < want || pos + static_cast<int64_t>(n) >= r.end || n <= overlap;
            const size_t starts = last ? n : n - overlap;
            if (!scanner.Block(buf.data(), n, starts, pos)) {
                return;
            }
            if (last) {
                break;
            }
            // Advancing by starts rather than n makes the next block begin at the first start not
            // yet tried, where the overlap began.
            pos += static_cast<int64_t>(starts);
        }
    }
}

void AnchoredMatch::See(int64_t offset, bool anchorHere, bool targetHere) {
    // Only the first anchor is kept.
    if (anchorHere && anchor_ < 0) {
        anchor_ = offset;
    }
    if (targetHere) {
        // The first target anywhere is what Target() returns when no anchor is ever seen.
        if (firstTarget_ < 0) {
            firstTarget_ = offset;
        }
        // A target at the anchor's own offset counts. Hits arrive in increasing order, so the
        // first one kept is the earliest. For example, with targets at 10 and 50 and the anchor at
        // 30, firstTarget_ is 10 and Target() gives 50.
        if (anchor_ >= 0 && offset >= anchor_ && targetAfterAnchor_ < 0) {
            targetAfterAnchor_ = offset;
        }
    }
}

} // namespace tavolix
