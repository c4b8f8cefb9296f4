#include "fixture.h"
#include "telemetry/search.h"

#include <gtest/gtest.h>
#include <random>

namespace tavolix {
namespace {

using test::Bytes;
using test::TempDir;

// The plain definition the search must agree with.
int64_t Naive(const std::vector<uint8_t>& hay, std::string_view pat, int64_t start, bool cs) {
    if (start < 0) {
        start = 0;
    }
    if (pat.empty()) {
        return -1;
    }
    auto low = [](uint8_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
    for (int64_t i = start;
         i + static_cast<int64_t>(pat.size()) <= static_cast<int64_t>(hay.size()); ++i) {
        bool ok = true;
        for (size_t k = 0; k < pat.size() && ok; ++k) {
            uint8_t a = hay[static_cast<size_t>(i) + k], b = static_cast<uint8_t>(pat[k]);
            ok = cs ? a == b : low(a) == low(b);
        }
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

class SearchStreamTable : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchStreamTable, FindsFirstOccurrenceAtOrAfterStart) {
    const auto& c = GetParam();
    Bytes b;
    b.Fill(c.fileSize, 0x00);
    for (const auto& [at, text] : c.placed) {
        std::copy(text.begin(), text.end(), b.data().begin() + static_cast<std::ptrdiff_t>(at));
    }
    TempDir dir;
    FileStream f(dir.Write("f.bin", b));
    EXPECT_EQ(SearchStream(f, c.pattern, c.start, true), c.expected) << c.name;
    EXPECT_EQ(Naive(b.data(), c.pattern, c.start, true), c.expected) << c.name;
    StreamSearcher s(f, c.pattern);
    if (!c.pattern.empty()) {
        EXPECT_EQ(s.Find(c.start), c.expected) << c.name;
    }
}

constexpr size_t kMiB = size_t{1} << 20;

INSTANTIATE_TEST_SUITE_P(
    Table, SearchStreamTable,
    ::testing::Values(
        SearchCase{"at 0", 100, {{0, "gps0"}}, "gps0", 0, 0},
        SearchCase{"negative start", 100, {{3, "gps0"}}, "gps0", -5, 3},
        SearchCase{"start past match", 100, {{3, "gps0"}, {50, "gps0"}}, "gps0", 4, 50},
        SearchCase{"start beyond size-len", 100, {{96, "gps0"}}, "gps0", 97, -1},
        SearchCase{"last possible offset", 100, {{96, "gps0"}}, "gps0", 96, 96},
        SearchCase{"pattern length 0", 100, {}, "", 0, -1},
        SearchCase{"short file", 3, {{0, "gps"}}, "gps0", 0, -1},
        SearchCase{"absent", 5000, {{10, "gpsX"}}, "gps0", 0, -1},
        SearchCase{"across 32767 boundary", 70000, {{32765, "freeGPS"}}, "freeGPS", 0, 32765},
        SearchCase{"across 1 MiB boundary",
                   kMiB + 100,
                   {{kMiB - 3, "freeGPS"}},
                   "freeGPS",
                   0,
                   static_cast<int64_t>(kMiB - 3)},
        // the first read ends at kSearchBlockSize + 6 for a 7-byte pattern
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
                   1,
                   static_cast<int64_t>(2 * kMiB + 7)},
        SearchCase{"overlapping self-prefix", 64, {{10, "aaab"}}, "aab", 0, 11}));

TEST(SearchStream, RandomFilesAgreeWithThePlainDefinition) {
    std::mt19937 rng(7);
    TempDir dir;
    for (int round = 0; round < 30; ++round) {
        std::vector<uint8_t> hay(static_cast<size_t>(rng() % (3 * kMiB)));
        for (auto& c : hay) {
            c = "gpsa0enGSAfre"[rng() % 13];
        }
        auto p = dir.Write("r.bin", hay);
        FileStream f(p);
        for (std::string pat : {"gps0", "gpsa", "freeGPS", "Gps0", "g"}) {
            const int64_t start = static_cast<int64_t>(rng() % (hay.size() + 10)) - 5;
            ASSERT_EQ(SearchStream(f, pat, start, true), Naive(hay, pat, start, true));
            ASSERT_EQ(SearchStream(f, pat, start, false), Naive(hay, pat, start, false));
        }
    }
}

TEST(SearchStream, CaseInsensitiveMatchesLetterCase) {
    TempDir dir;
    Bytes b;
    b.Fill(10).Raw("FREEgps").Fill(10);
    FileStream f(dir.Write("c.bin", b));
    EXPECT_EQ(SearchStream(f, "freeGPS", 0, true), -1);
    EXPECT_EQ(SearchStream(f, "freeGPS", 0, false), 10);
}

TEST(SearchStream, LongPatternsUseLargerBlocks) {
    TempDir dir;
    std::string pat(40000, 'x');
    pat.back() = 'y';
    Bytes b;
    b.Fill(kMiB - 100, 'x').Raw(pat).Fill(10);
    FileStream f(dir.Write("l.bin", b));
    EXPECT_EQ(SearchStream(f, pat, 0, true), static_cast<int64_t>(kMiB - 100));
}

TEST(SearchAnchoredTags, AgreesWithTwoSearches) {
    std::mt19937 rng(11);
    TempDir dir;
    for (int round = 0; round < 40; ++round) {
        std::vector<uint8_t> hay(static_cast<size_t>(rng() % (2 * kMiB + 5000)));
        for (auto& c : hay) {
            c = static_cast<uint8_t>(rng());
        }
        // sprinkle tags at random places, sometimes none
        const char* tags[] = {"gpsa", "gps0", "gsea", "gsen"};
        const int count = static_cast<int>(rng() % 6);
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
            int64_t a = SearchStream(f, pairs[i].anchor, 0, true);
            int64_t g = SearchStream(f, pairs[i].target, a < 0 ? 0 : a, true);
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
            c = "abxyz"[rng() % 5];
        }
        auto p = dir.Write("d.bin", hay);
        FileStream f(p);
        const std::array<AnchoredTag, 2> pairs{AnchoredTag{"abx", "xyz"},
                                               AnchoredTag{"zzz", "bab"}};
        auto got = SearchAnchoredTags(f, pairs);
        for (size_t i = 0; i < 2; ++i) {
            int64_t a = SearchStream(f, pairs[i].anchor, 0, true);
            int64_t g = SearchStream(f, pairs[i].target, a < 0 ? 0 : a, true);
            ASSERT_EQ(got[i].anchor, a);
            ASSERT_EQ(got[i].target, g) << "round " << round;
        }
    }
}

TEST(SearchAnchoredTags, TargetOnlyBeforeAnchorIsNotFound) {
    TempDir dir;
    Bytes b;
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
