/*
 * Checks the whole-file tag search against a plain byte-by-byte reference. Naive gives the first
 * offset at or after start where the pattern matches. The table test writes zero-filled files with
 * texts at chosen offsets, many straddling read-block edges, and compares the first anchor that
 * SearchAnchoredTags finds. Two randomized tests compare anchored pairs with two reference
 * searches: first the anchor's first occurrence, then the target's first occurrence at or after
 * it, or from 0 when the anchor is absent. A last test pins that a target found only before its
 * anchor counts as absent.
 */
#include "fixture.h"
#include "telemetry/search.h"

#include <array>
#include <gtest/gtest.h>
#include <random>

namespace tavolix {
namespace {

using test::Bytes;
using test::TempDir;

// The plain definition the search must agree with.
int64_t Naive(const std::vector<uint8_t>& hay, std::string_view pat, int64_t start, bool cs) {
    // A negative start searches from the beginning.
    if (start < 0) {
        start = 0;
    }
    // An empty pattern never matches; it does not match at start.
    if (pat.empty()) {
        return -1;
    }
    // Folds ASCII A-Z to a-z by adding 32 and leaves every other byte as it is; it is used only
    // when cs is false.
    auto low = [](uint8_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
    // The last offset tried is the file size minus the pattern length: for 100 bytes and a 4-byte
    // pattern that is 96, the table's last possible offset. A pattern longer than the file tries
    // no offset at all.
    for (int64_t i = start;
         i + static_cast<int64_t>(pat.size()) <= static_cast<int64_t>(hay.size()); ++i) {
        bool ok = true;
        for (size_t k = 0; k < pat.size() && ok; ++k) {
            uint8_t a = hay[static_cast<size_t>(i) + k], b = static_cast<uint8_t>(pat[k]);
            ok = cs ? a == b : low(a) == low(b);
        }
        // Returning at the first match makes the result the leftmost occurrence.
        if (ok) {
            return i;
        }
    }
    return -1;
}

struct SearchCase {
    const char* name;
    size_t fileSize;
    std::vector<std::pair<size_t, std::string>> placed;
    std::string pattern;
    int64_t start;
    int64_t expected;
};

// What the one-pass search finds for a tag must be its first occurrence in
// the file, wherever the reads' block edges fall.
class FirstOccurrenceTable : public ::testing::TestWithParam<SearchCase> {};

TEST_P(FirstOccurrenceTable, FindsTheFirstOccurrence) {
    const auto& c = GetParam();
    Bytes b;
    // All zeros, so the placed texts are the only bytes these patterns can match.
    b.Fill(c.fileSize, 0x00);
    for (const auto& [at, text] : c.placed) {
        std::copy(text.begin(), text.end(), b.data().begin() + static_cast<std::ptrdiff_t>(at));
    }
    TempDir dir;
    FileStream f(dir.Write("f.bin", b));
    // Anchor and target are the same pattern, and only the anchor's offset is checked.
    const std::array<AnchoredTag, 1> tag{AnchoredTag{c.pattern, c.pattern}};
    EXPECT_EQ(SearchAnchoredTags(f, tag)[0].anchor, c.expected) << c.name;
    // Checks the table itself against the reference, so a wrong expected value also fails here.
    EXPECT_EQ(Naive(b.data(), c.pattern, 0, true), c.expected) << c.name;
}

constexpr size_t kMiB = size_t{1} << 20;

// "aaab" at 10 holds "aab" at 11, not at 10: the match at 10 fails on its third byte, and a search
// that resumed after the failed bytes would miss it. "prefix at block end" puts "fre" so that it
// ends exactly at the 1 MiB mark, a partial match the search must drop. "freeGPS" at 32765 runs to
// 32771, across 32767 and 32768.
INSTANTIATE_TEST_SUITE_P(
    Table, FirstOccurrenceTable,
    ::testing::Values(
        SearchCase{"at 0", 100, {{0, "gps0"}}, "gps0", 0, 0},
        SearchCase{"last possible offset", 100, {{96, "gps0"}}, "gps0", 0, 96},
        SearchCase{"short file", 3, {{0, "gps"}}, "gps0", 0, -1},
        SearchCase{"absent", 5000, {{10, "gpsX"}}, "gps0", 0, -1},
        SearchCase{"across 32767 boundary", 70000, {{32765, "freeGPS"}}, "freeGPS", 0, 32765},
        SearchCase{"across 1 MiB boundary",
                   kMiB + 100,
                   {{kMiB - 3, "freeGPS"}},
                   "freeGPS",
                   0,
                   static_cast<int64_t>(kMiB - 3)},
        SearchCase{"across the first read's end",
                   3 * kSearchBlockSize,
                   {{kSearchBlockSize + 3, "freeGPS"}},
                   "freeGPS",
                   0,
                   static_cast<int64_t>(kSearchBlockSize + 3)},
        SearchCase{"across the second read's end",
                   3 * kSearchBlockSize,
                   {{2 * kSearchBlockSize + 4, "freeGPS"}},
                   "freeGPS",
                   0,
                   static_cast<int64_t>(2 * kSearchBlockSize + 4)},
        SearchCase{"prefix at block end, real one later",
                   2 * kMiB + 50,
                   {{kMiB - 3, "fre"}, {kMiB + 20, "freeGPS"}},
                   "freeGPS",
                   0,
                   static_cast<int64_t>(kMiB + 20)},
        SearchCase{"in second block",
                   3 * kMiB,
                   {{2 * kMiB + 7, "gsen"}},
                   "gsen",
                   0,
                   static_cast<int64_t>(2 * kMiB + 7)},
        SearchCase{"overlapping self-prefix", 64, {{10, "aaab"}}, "aab", 0, 11}));

TEST(SearchAnchoredTags, AgreesWithTwoSearches) {
    std::mt19937 rng(11);
    TempDir dir;
    for (int round = 0; round < 40; ++round) {
        // A fixed seed keeps the rounds repeatable. Lengths run from 0 to 2 MiB plus 4999 bytes,
        // filled with random bytes.
        std::vector<uint8_t> hay(static_cast<size_t>(rng() % (2 * kMiB + 5000)));
        for (auto& c : hay) {
            c = static_cast<uint8_t>(rng());
        }
        // sprinkle tags at random places, sometimes none
        const char* tags[] = {"gpsa", "gps0", "gsea", "gsen"};
        const int count = static_cast<int>(rng() % 6);
        // The size guard keeps hay.size() - 4 positive. Each 4-byte tag then fits at offsets up to
        // size - 5, and it may overwrite an earlier tag.
        for (int i = 0; i < count && hay.size() > 8; ++i) {
            const char* t = tags[rng() % 4];
            size_t at = rng() % (hay.size() - 4);
            std::copy(t, t + 4, hay.begin() + static_cast<std::ptrdiff_t>(at));
        }
        auto p = dir.Write("a.bin", hay);
        FileStream f(p);
        const std::array<AnchoredTag, 2> pairs{AnchoredTag{"gpsa", "gps0"},
                                               AnchoredTag{"gsea", "gsen"}};
        auto got = SearchAnchoredTags(f, pairs);
        for (size_t i = 0; i < 2; ++i) {
            int64_t a = Naive(hay, pairs[i].anchor, 0, true);
            // The reference target is searched from the anchor's offset, or from 0 when the anchor
            // is absent.
            int64_t g = Naive(hay, pairs[i].target, a < 0 ? 0 : a, true);
            ASSERT_EQ(got[i].anchor, a);
            ASSERT_EQ(got[i].target, g) << "round " << round;
        }
    }
}

TEST(SearchAnchoredTags, TagsWithDifferentFirstBytesAgreeToo) {
    std::mt19937 rng(5);
    TempDir dir;
    for (int round = 0; round < 20; ++round) {
        std::vector<uint8_t> hay(static_cast<size_t>(rng() % (2 * kMiB + 100)));
        for (auto& c : hay) {
            // Five letters give frequent matches and near-misses, and the four tags start with
            // different bytes.
            c = "abxyz"[rng() % 5];
        }
        auto p = dir.Write("d.bin", hay);
        FileStream f(p);
        const std::array<AnchoredTag, 2> pairs{AnchoredTag{"abx", "xyz"},
                                               AnchoredTag{"zzz", "bab"}};
        auto got = SearchAnchoredTags(f, pairs);
        for (size_t i = 0; i < 2; ++i) {
            int64_t a = Naive(hay, pairs[i].anchor, 0, true);
            int64_t g = Naive(hay, pairs[i].target, a < 0 ? 0 : a, true);
            ASSERT_EQ(got[i].anchor, a);
            ASSERT_EQ(got[i].target, g) << "round " << round;
        }
    }
}

TEST(SearchAnchoredTags, TargetOnlyBeforeAnchorIsNotFound) {
    TempDir dir;
    Bytes b;
    // gps0 at 0 and gpsa after 1 MiB, so the target occurs only before its anchor.
    b.Raw("gps0").Fill(kMiB).Raw("gpsa").Fill(10);
    FileStream f(dir.Write("b.bin", b));
    const std::array<AnchoredTag, 1> pair{AnchoredTag{"gpsa", "gps0"}};
    EXPECT_EQ(SearchAnchoredTags(f, pair)[0].target, -1);
    Bytes c;
    c.Fill(5).Raw("gps0").Fill(5);
    FileStream g(dir.Write("c.bin", c));
    EXPECT_EQ(SearchAnchoredTags(g, pair)[0].target, 5); // no anchor: from 0
}

} // namespace
} // namespace tavolix
