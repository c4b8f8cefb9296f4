/*
 * Checks the reader for the MOV layout. A big-endian atom size follows the "gpsa" tag and includes
 * 8 header bytes before the "gps0" payload of 32-byte records. A "gsea" atom holds "gsen", four
 * bytes that are not read as samples, then 3-byte signed samples. Mov and Records build such files
 * in memory. Most tests go through ReadFresh, while one calls DecodeGpsAtomsMov on hand-filled
 * TelemetryArrays to see what the decoder leaves untouched. The cases cover the record limit,
 * field decoding, date fallbacks, the graph derived from the samples, and sizes that are negative
 * or run past the file.
 */
#include "fixture.h"
#include "telemetry/date_time.h"
#include "telemetry/reader_kx520mov.h"

#include <gtest/gtest.h>

namespace tavolix {
namespace {

using namespace test;

const std::initializer_list<uint8_t> kDate = {0x17, 0x04, 0x01, 0x0C, 0x1E, 0x2D};

// A MOV-like file: some leading bytes, the GPS atom after "gpsa" and the
// G-sensor atom after "gsea". Sizes are the atom sizes including the header.
Bytes Mov(const Bytes& gpsPayload, std::optional<uint32_t> gpsSize, const Bytes& samples,
          std::optional<uint32_t> gsenSize, bool withGsen = true) {
    Bytes b;
    b.BE32(20).Raw("ftypqt  ").Fill(8, 0x11);
    b.Raw("gpsa").BE32(gpsSize.value_or(static_cast<uint32_t>(gpsPayload.size() + 8)));
    b.Raw("gps0").Append(gpsPayload);
    if (withGsen) {
        b.Raw("gsea").BE32(gsenSize.value_or(static_cast<uint32_t>(samples.size() + 8)));
        b.Raw("gsen").LE32(0xDEADBEEF).Append(samples);
    }
    return b;
}

Bytes Records(int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) {
        b.Append(GpsRecord32(3735.125 + i, 12700.5, 10, {0x2A, 0x00}, kDate));
    }
    return b;
}

struct SizeCase {
    uint32_t atomSize;
    size_t expectedRecords;
    bool accepted;
};
class MovGpsSize : public ::testing::TestWithParam<SizeCase> {};
// An atom size up to 9608, which is 8 header bytes plus 300 × 32, is accepted and floors to whole
// records, so 9607 gives 299. 9609 is rejected although it would also floor to 300, as are sizes
// below 8 and a size negative as a signed value. A rejection still ends Complete and writes the
// trace, but gives a false result.
TEST_P(MovGpsSize, AcceptsAtMost300Records) {
    TempDir dir;
    Bytes samples;
    samples.List({1, 2, 3, 4, 5, 6});
    auto file = dir.Write("0101.MOV", Mov(Records(301), GetParam().atomSize, samples, {}));
    auto o = ReadFresh(prReadGpsAtomsMov, file, dir.path());
    EXPECT_EQ(o.result, GetParam().accepted);
    EXPECT_EQ(o.state, EntryState::Complete);
    EXPECT_EQ(o.entry.arrGPSDATA.size(), GetParam().expectedRecords);
    // a rejected atom stops the reading: no samples either
    EXPECT_EQ(o.entry.arrGSENDATA.size(), GetParam().accepted ? 2u : 0u);
    EXPECT_EQ(ReadAll(dir.path() / "KX520MOV_0101.MOV.txt"), "종료\r\n");
}
INSTANTIATE_TEST_SUITE_P(Table, MovGpsSize,
                         ::testing::Values(SizeCase{9608, 300, true}, SizeCase{9607, 299, true},
                                           SizeCase{9609, 0, false}, SizeCase{8, 0, true},
                                           SizeCase{7, 0, false}, SizeCase{0x80000000u, 0, false}));

// This GpsRecord32 call also sets direction, valid flag, version and reserved byte, which are
// copied as they stand. Speed bytes are little-endian, so 00 01 is 256.
TEST(KX520MOV, DecodesEveryFieldOfARecord) {
    TempDir dir;
    Bytes gps;
    gps.Append(GpsRecord32(3735.125, 12700.5, 100, {0x2A, 0x00}, kDate, 7, 'A', 3, 9));
    gps.Append(GpsRecord32(-3735.125, -12700.5, -5, {0x2A, 0xFF}, kDate));
    gps.Append(GpsRecord32(0, 0, 0, {0x00, 0x01}, kDate));
    gps.Append(GpsRecord32(0, 0, 0, {0x2A, 0x00}, {0xFF, 4, 1, 12, 30, 45}));
    auto o = ReadFresh(prReadGpsAtomsMov, dir.Write("a.MOV", Mov(gps, {}, Bytes(), 8)));
    ASSERT_EQ(o.entry.arrGPSDATA.size(), 4u);
    const auto& r = o.entry.arrGPSDATA;
    EXPECT_DOUBLE_EQ(r[0].dwLat, 37.585417);
    EXPECT_DOUBLE_EQ(r[0].dwLon, 127.008333);
    EXPECT_DOUBLE_EQ(r[0].lAltitude, 100);
    EXPECT_EQ(r[0].usSpeed, 42);
    EXPECT_EQ(DateTimeToText(r[0].sUTC), "2023-04-01 12:30:45");
    EXPECT_EQ(r[0].byDirection, 7);
    EXPECT_EQ(r[0].byValid, 'A');
    EXPECT_EQ(r[0].byVersion, 3);
    EXPECT_EQ(r[0].byReserved, 9);
    // The MOV reader fills sUTC but leaves wHour at 0.
    EXPECT_EQ(r[0].wHour, 0);
    // A negative altitude and a high speed byte of FF both come out as 0, while the signs of the
    // coordinates are kept.
    EXPECT_DOUBLE_EQ(r[1].dwLat, -37.585417);
    EXPECT_DOUBLE_EQ(r[1].dwLon, -127.008333);
    EXPECT_DOUBLE_EQ(r[1].lAltitude, 0);
    EXPECT_EQ(r[1].usSpeed, 0);
    EXPECT_EQ(r[2].usSpeed, 256);
    // low speed byte 0 and year byte FF give today at 00:00
    EXPECT_DOUBLE_EQ(r[2].sUTC, TodayAtMidnight());
    EXPECT_DOUBLE_EQ(r[3].sUTC, TodayAtMidnight());
    EXPECT_TRUE(o.error.empty());
}

// Month 13, day 31 of a 30-day month and hour 24 each fall back to today's midnight. The rest of
// the record, such as the speed, is still read, and later records and the samples are unaffected.
TEST(KX520MOV, AnImpossibleDateGetsTheNoDateValueAndReadingGoesOn) {
    TempDir dir;
    Bytes gps;
    gps.Append(GpsRecord32(3735.125, 12700.5, 1, {0x2A, 0x00}, {0x17, 13, 1, 0, 0, 0}));
    gps.Append(GpsRecord32(3735.125, 12700.5, 1, {0x2A, 0x00}, {0x17, 4, 31, 0, 0, 0}));
    gps.Append(GpsRecord32(3735.125, 12700.5, 1, {0x2A, 0x00}, {0x17, 4, 1, 24, 0, 0}));
    gps.Append(GpsRecord32(3735.125, 12700.5, 1, {0x2B, 0x00}, kDate));
    Bytes samples;
    samples.List({1, 1, 1, 2, 2, 2});
    auto o = ReadFresh(prReadGpsAtomsMov, dir.Write("a.MOV", Mov(gps, {}, samples, {})));
    EXPECT_TRUE(o.error.empty());
    ASSERT_EQ(o.entry.arrGPSDATA.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(o.entry.arrGPSDATA[i].sUTC, TodayAtMidnight()) << i;
        EXPECT_EQ(o.entry.arrGPSDATA[i].usSpeed, 42);
    }
    EXPECT_EQ(DateTimeToText(o.entry.arrGPSDATA[3].sUTC), "2023-04-01 12:30:45");
    EXPECT_EQ(o.entry.arrGPSDATA[3].usSpeed, 43);
    EXPECT_EQ(o.entry.arrGSENDATA.size(), 2u);
}

// Sample bytes are signed, so 7F is 127 and 80 is -128, and the count equals the number of
// samples.
TEST(KX520MOV, SamplesAreSignedBytesAndFeedTheGraph) {
    TempDir dir;
    Bytes samples;
    samples.List({0x7F, 0x80, 0x00});
    for (int8_t x : {10, 30, 25, -20}) {
        samples.List({static_cast<uint8_t>(x), 0, 0});
    }
    auto o = ReadFresh(prReadGpsAtomsMov, dir.Write("a.MOV", Mov(Records(1), {}, samples, {})));
    ASSERT_EQ(o.entry.arrGSENDATA.size(), 5u);
    EXPECT_EQ(o.entry.arrGSENDATA[0].x, 127);
    EXPECT_EQ(o.entry.arrGSENDATA[0].y, -128);
    EXPECT_EQ(o.entry.arrGSENDATA[0].z, 0);
    EXPECT_EQ(o.count, 5);

    // The x values 0, 10, 30, 25, -20 must give the graph 5, 10, 30, -5, -50, whose first entry is
    // (10 - 0) / 2.
    Bytes graph;
    for (int8_t x : {0, 10, 30, 25, -20}) {
        graph.List({static_cast<uint8_t>(x), 0, 0});
    }
    auto g = ReadFresh(prReadGpsAtomsMov, dir.Write("b.MOV", Mov(Records(1), {}, graph, {})));
    EXPECT_EQ(Xs(g.entry.arrGSENGraph), (std::vector<int32_t>{5, 10, 30, -5, -50}));
}

// Here "gps0" comes before "gpsa", and the filler after "gpsa" holds no records, so nothing is
// decoded. Finding no atom still gives a true result.
TEST(KX520MOV, Gps0OnlyBeforeGpsaIsNotFound) {
    TempDir dir;
    Bytes b;
    b.BE32(8 + 32).Raw("gps0").Append(Records(1)).Raw("gpsa").Fill(16);
    auto o = ReadFresh(prReadGpsAtomsMov, dir.Write("a.MOV", b));
    EXPECT_TRUE(o.entry.arrGPSDATA.empty());
    EXPECT_EQ(o.state, EntryState::Complete);
    EXPECT_TRUE(o.result);
}

// The arrays are filled beforehand so the test can tell cleared from untouched. Without a gsen
// atom the G-sensor array is cleared, while the graph and sensor count keep what they were given.
TEST(KX520MOV, WithoutGsenTheGraphAndCountStay) {
    TempDir dir;
    auto file = dir.Write("a.MOV", Mov(Records(3), {}, Bytes(), {}, false));
    TelemetryArrays arrays;
    arrays.gsensor.resize(4);
    arrays.graph.resize(7);
    arrays.sensorCount = 7;
    auto report = DecodeGpsAtomsMov(file, arrays);
    EXPECT_TRUE(report.result);
    EXPECT_EQ(arrays.gps.size(), 3u);
    EXPECT_TRUE(arrays.gsensor.empty());
    EXPECT_EQ(arrays.graph.size(), 7u);
    EXPECT_EQ(arrays.sensorCount, 7);
}

struct GsenSizeCase {
    uint32_t atomSize;
    size_t trailing; // bytes after the samples
    size_t expected;
};
class MovGsenSize : public ::testing::TestWithParam<GsenSizeCase> {};
// The sample count is the atom size less 8, divided by 3: 20 gives 4, and 23 gives 5 by reading
// one sample from the bytes after the atom. A size under 8, or negative as a signed value, gives
// none. A size past the file is cut to what is left, and a partial last sample counts, so 12
// sample bytes plus 4 trailing give 6. Data, graph and count always agree.
TEST_P(MovGsenSize, CountIsBoundedByTheFile) {
    TempDir dir;
    Bytes samples;
    for (int i = 0; i < 4; ++i) {
        samples.List({static_cast<uint8_t>(i), 1, 2});
    }
    Bytes file = Mov(Records(1), {}, samples, GetParam().atomSize);
    file.Fill(GetParam().trailing, 0x05);
    auto o = ReadFresh(prReadGpsAtomsMov, dir.Write("a.MOV", file));
    EXPECT_TRUE(o.error.empty());
    EXPECT_EQ(o.state, EntryState::Complete);
    EXPECT_EQ(o.entry.arrGSENDATA.size(), GetParam().expected);
    EXPECT_EQ(o.entry.arrGSENGraph.size(), GetParam().expected);
    EXPECT_EQ(o.count, static_cast<int32_t>(GetParam().expected));
}
INSTANTIATE_TEST_SUITE_P(
    Table, MovGsenSize,
    ::testing::Values(GsenSizeCase{8, 0, 0},           // header only
                      GsenSizeCase{20, 0, 4},          // exactly four samples
                      GsenSizeCase{5, 0, 0},           // negative count
                      GsenSizeCase{0xFFFFFFF0u, 0, 0}, // negative size
                      GsenSizeCase{0x7FFFFFFFu, 0, 4}, // absurd size: what the file holds
                      GsenSizeCase{0x7FFFFFFFu, 4, 6}, // the trailing bytes count too
                      GsenSizeCase{23, 4, 5}));        // may take bytes after the atom

// The atom claims two 32-byte records, but the file ends 16 bytes into the second. Its position is
// still decoded, 100 and 200 giving 1 and 2 degrees.
TEST(KX520MOV, RecordsCutShortRepeatThePreviousBytes) {
    TempDir dir;
    Bytes b;
    b.Raw("gpsa").BE32(8 + 64).Raw("gps0");
    b.Append(GpsRecord32(3735.125, 12700.5, 1, {0x2A, 0x00}, kDate));
    b.F64(100.0).F64(200.0); // the second record ends after its position
    auto o = ReadFresh(prReadGpsAtomsMov, dir.Write("a.MOV", b));
    ASSERT_EQ(o.entry.arrGPSDATA.size(), 2u);
    EXPECT_DOUBLE_EQ(o.entry.arrGPSDATA[1].dwLat, 1.0);
    EXPECT_DOUBLE_EQ(o.entry.arrGPSDATA[1].dwLon, 2.0);
    EXPECT_EQ(o.entry.arrGPSDATA[1].usSpeed, 42); // from the previous record
    EXPECT_DOUBLE_EQ(o.entry.arrGPSDATA[1].lAltitude, 1);
}

// A single sample gives one graph entry with every field zero.
TEST(KX520MOV, OneSampleHasAZeroGraph) {
    TempDir dir;
    Bytes s;
    s.List({9, 9, 9});
    auto o = ReadFresh(prReadGpsAtomsMov, dir.Write("a.MOV", Mov(Records(1), {}, s, {})));
    ASSERT_EQ(o.entry.arrGSENGraph.size(), 1u);
    EXPECT_EQ(o.entry.arrGSENGraph[0], TGSensorData{});
}

// Unlike the AVI reader, an unopenable MOV file still ends Complete and carries the error; no
// trace file is written.
TEST(KX520MOV, AMissingFileEndsCompleteWithTheError) {
    TempDir dir;
    auto o = ReadFresh(prReadGpsAtomsMov, dir.path() / "gone.MOV", dir.path());
    EXPECT_FALSE(o.error.empty());
    EXPECT_EQ(o.state, EntryState::Complete);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "KX520MOV_gone.MOV.txt"));
}

// With "gps0" as the very first bytes, nothing precedes the tag, so the reading is rejected.
TEST(KX520MOV, GpsAtomAtTheVeryStartHasNoSizeField) {
    TempDir dir;
    Bytes b;
    b.Raw("gps0").Append(Records(2));
    auto o = ReadFresh(prReadGpsAtomsMov, dir.Write("a.MOV", b));
    EXPECT_FALSE(o.result); // size reads as 0: payload -8
    EXPECT_EQ(o.state, EntryState::Complete);
}

} // namespace
} // namespace tavolix
