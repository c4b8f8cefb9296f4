/*
 * Checks the KX310P (MOV) and KX640T (MP4) readers of freeGPS blocks on files built byte by byte.
 * The tests cover how many records and samples come out, how fields, coordinates and speeds are
 * converted, the G-sensor graph, short and missing files, the trace file and the cap on blocks.
 * Each test writes into its own TempDir and reads through ReadFresh or a fresh catalogue, so every
 * entry starts New.
 */
#include "fixture.h"
#include "telemetry/freegps_block.h"
#include "telemetry/reader_kx310p.h"
#include "telemetry/reader_kx640t.h"

#include <gtest/gtest.h>

namespace tavolix {
namespace {

using namespace test;

// A 20-byte ftyp box (size 20, the type and brand, 8 zero bytes), then each block preceded by
// `gap` zero bytes, then one more gap; with the default gap the first marker sits at offset 70.
Bytes File(const std::vector<Block>& blocks, size_t gap = 50) {
    Bytes b;
    b.BE32(20).Raw("ftypqt  ").Fill(8);
    for (const auto& k : blocks) {
        b.Fill(gap, 0x00).Append(FreeGpsBytes(k));
    }
    b.Fill(gap, 0x00);
    return b;
}

// Sets x of the first samples in order from xs, leaving y and z at zero.
Block WithX(std::initializer_list<int32_t> xs) {
    Block k;
    int i = 0;
    for (int32_t x : xs) {
        k.samples[i++][0] = x;
    }
    return k;
}

TEST(FreeGps, KBlocksGiveKRecordsAnd5KSamples) {
    TempDir dir;
    std::vector<Block> blocks(7);
    for (int i = 0; i < 7; ++i) {
        blocks[i].s = i;
        for (int k = 0; k < 5; ++k) {
            blocks[i].samples[k][0] = i * 5 + k;
            blocks[i].samples[k][1] = -(i * 5 + k);
            blocks[i].samples[k][2] = 1000;
        }
    }
    // Both readers must give one record and five samples per block: 7 blocks give 7 records and 35
    // samples, and the graph and sensor count follow the samples in block order.
    for (auto reader : {prReadFreeGpsMov, prReadFreeGpsMp4}) {
        auto o = ReadFresh(reader, dir.Write("a.bin", File(blocks)));
        ASSERT_EQ(o.entry.arrGPSDATA.size(), 7u);
        ASSERT_EQ(o.entry.arrGSENDATA.size(), 35u);
        EXPECT_EQ(o.entry.arrGSENGraph.size(), 35u);
        EXPECT_EQ(o.count, 35);
        EXPECT_EQ(o.entry.arrGPSDATA[6].wSecond, 6);
        EXPECT_EQ(o.entry.arrGSENDATA[34].x, 34);
        EXPECT_EQ(o.entry.arrGSENDATA[34].y, -34);
        EXPECT_EQ(o.entry.arrGSENDATA[34].z, 1000);
        EXPECT_EQ(o.state, EntryState::Complete);
    }
}

TEST(FreeGps, FieldsAreStoredAsTheyAre) {
    TempDir dir;
    Block k;
    // An hour of 25 comes back unchanged, so the reader copies the date fields without checking
    // them.
    k.h = 25;
    k.y = 23;
    k.mo = 4;
    k.d = 1;
    auto o = ReadFresh(prReadFreeGpsMov, dir.Write("a.MOV", File({k})));
    ASSERT_EQ(o.entry.arrGPSDATA.size(), 1u);
    const auto& g = o.entry.arrGPSDATA[0];
    EXPECT_EQ(g.wHour, 25);
    EXPECT_EQ(g.wMinute, 30);
    EXPECT_EQ(g.wSecond, 45);
    EXPECT_EQ(g.wYear, 23);
    EXPECT_EQ(g.wMonth, 4);
    EXPECT_EQ(g.wDay, 1);
    // Degrees and minutes become decimal degrees kept to six places: 37 + 35.125/60 =
    // 37.5854166... is expected as 37.585417, and 127 + 0.5/60 as 127.008333.
    EXPECT_DOUBLE_EQ(g.dwLat, 37.585417);
    EXPECT_DOUBLE_EQ(g.dwLon, 127.008333);
    // 42.5 stores 42, while the table below has 43.5 giving 44, so halves go to the even number.
    EXPECT_EQ(g.usSpeed, 42);
    EXPECT_EQ(g.sUTC, 0.0);
    EXPECT_EQ(g.lAltitude, 0.0);
}

// One longitude case: movLon is what KX310P stores, mp4Record says whether KX640T adds a record at
// all, and mp4Lon is what it stores then.
struct LonCase {
    float lat;
    float lon;
    float speed;
    double movLon;  // KX310P: stored longitude
    bool mp4Record; // KX640T: a GPS record is added
    double mp4Lon;
    int32_t speedOut;
};
class FreeGpsLongitude : public ::testing::TestWithParam<LonCase> {};
TEST_P(FreeGpsLongitude, ModelRules) {
    const auto& c = GetParam();
    TempDir dir;
    Block k;
    k.lat = c.lat;
    k.lon = c.lon;
    k.speed = c.speed;
    auto mov = ReadFresh(prReadFreeGpsMov, dir.Write("a.MOV", File({k})));
    ASSERT_EQ(mov.entry.arrGPSDATA.size(), 1u);
    EXPECT_DOUBLE_EQ(mov.entry.arrGPSDATA[0].dwLon, c.movLon);
    EXPECT_EQ(mov.entry.arrGPSDATA[0].usSpeed, c.speedOut);
    auto mp4 = ReadFresh(prReadFreeGpsMp4, dir.Write("a.MP4", File({k})));
    ASSERT_EQ(mp4.entry.arrGPSDATA.size(), c.mp4Record ? 1u : 0u);
    EXPECT_EQ(mp4.entry.arrGSENDATA.size(), 5u);
    if (c.mp4Record) {
        EXPECT_DOUBLE_EQ(mp4.entry.arrGPSDATA[0].dwLon, c.mp4Lon);
    }
}
// KX310P keeps a record in every row but stores longitude 0 for 1200.0, for negative values and
// when latitude is 0. KX640T adds no record for 1200.0, 5000.0, -5000.0 or 0, yet keeps -7430.0 as
// -74.5 and keeps the latitude-0 row. The float 5000.6 is 5000.60009765625, so 50 +
// 0.60009765625/60 rounds to 50.010002.
INSTANTIATE_TEST_SUITE_P(
    Table, FreeGpsLongitude,
    ::testing::Values(LonCase{3735.125f, 12700.5f, 42.5f, 127.008333, true, 127.008333, 42},
                      LonCase{3735.125f, 1200.0f, 43.5f, 0.0, false, 0, 44},
                      LonCase{3735.125f, -7430.0f, 0.0f, 0.0, true, -74.5, 0},
                      LonCase{3735.125f, 5000.0f, 1.0f, 50.0, false, 0, 1},
                      LonCase{3735.125f, -5000.0f, 1.0f, 0.0, false, 0, 1},
                      LonCase{3735.125f, 5000.6f, 1.0f, 50.010002, true, 50.010002, 1},
                      LonCase{3735.125f, 0.0f, 1.0f, 0.0, false, 0, 1},
                      // latitude 0: KX310P stores no longitude, KX640T keeps it
                      LonCase{0.0f, 12700.5f, 1.0f, 0.0, true, 127.008333, 1}));

TEST(FreeGps, NonFiniteAndHugeFloatsGiveZero) {
    TempDir dir;
    Bytes b = File({Block{}});
    // overwrite latitude, longitude and speed with exponent-255 patterns
    const size_t m = 20 + 50; // after the ftyp box and the gap
    for (size_t off : {72u, 76u, 80u}) {
        b.data()[m + off] = 0x00;
        b.data()[m + off + 1] = 0x00;
        b.data()[m + off + 2] = 0x80;
        b.data()[m + off + 3] = 0x7F;
    }
    // The MP4 reader keeps the five samples without a record, and the MOV reader keeps a record
    // with latitude and speed at zero; neither reports an error.
    auto o = ReadFresh(prReadFreeGpsMp4, dir.Write("a.MP4", b));
    EXPECT_TRUE(o.error.empty());
    ASSERT_EQ(o.entry.arrGSENDATA.size(), 5u);
    EXPECT_TRUE(o.entry.arrGPSDATA.empty()); // longitude 0 adds no record
    auto v = ReadFresh(prReadFreeGpsMov, dir.Write("a.MOV", b));
    ASSERT_EQ(v.entry.arrGPSDATA.size(), 1u);
    EXPECT_EQ(v.entry.arrGPSDATA[0].dwLat, 0.0);
    EXPECT_EQ(v.entry.arrGPSDATA[0].usSpeed, 0);
    EXPECT_EQ(v.state, EntryState::Complete);
}

TEST(FreeGps, GraphDivisors) {
    TempDir dir;
    // The same x values give different graphs from the two readers, so each applies its own
    // divisor: the second sample, 16, gives 2 for KX310P and 1 for KX640T.
    auto file = dir.Write("a.bin", File({WithX({0, 16, 48, 40, -40})}));
    EXPECT_EQ(Xs(ReadFresh(prReadFreeGpsMov, file).entry.arrGSENGraph),
              (std::vector<int32_t>{2, 2, 6, -1, -11}));
    EXPECT_EQ(Xs(ReadFresh(prReadFreeGpsMp4, file).entry.arrGSENGraph),
              (std::vector<int32_t>{1, 1, 4, 0, -8}));
}

TEST(FreeGps, GraphDifferencesWrapIn32Bits) {
    TempDir dir;
    // INT32_MAX followed by INT32_MIN puts the sample-to-sample difference at the edge of int32,
    // and the first two graph values must still both be 0.
    auto file = dir.Write("a.bin", File({WithX({INT32_MAX, INT32_MIN, 0, 0, 0})}));
    auto o = ReadFresh(prReadFreeGpsMov, file);
    // INT32_MIN - INT32_MAX wraps to 1
    EXPECT_EQ(o.entry.arrGSENGraph[0].x, 0);
    EXPECT_EQ(o.entry.arrGSENGraph[1].x, 0);
}

TEST(FreeGps, ABlockCutShortKeepsThePreviousBytes) {
    TempDir dir;
    Block first;
    first.samples[4][2] = 77;
    Block second;
    second.s = 46;
    // With gap 10, the second marker comes 10 zero bytes after the first block's 148.
    Bytes b = File({first}, 10);
    Bytes cut = FreeGpsBytes(second);
    cut.data().resize(100); // ends inside the first G-sensor sample
    b.Append(cut);
    auto o = ReadFresh(prReadFreeGpsMov, dir.Write("a.MOV", b));
    ASSERT_EQ(o.entry.arrGPSDATA.size(), 2u);
    EXPECT_EQ(o.entry.arrGPSDATA[1].wSecond, 46);
    EXPECT_EQ(o.entry.arrGSENDATA.size(), 10u);
    // Index 9 is the second block's fifth sample, which lies past the end of the file, yet it
    // holds 77, the first block's fifth z; bytes that are missing keep what the previous block
    // left.
    EXPECT_EQ(o.entry.arrGSENDATA[9].z, 77);

    Bytes only;
    only.Raw("freeGPS").Fill(50, 0x01); // a first block cut short reads zeros
    auto z = ReadFresh(prReadFreeGpsMov, dir.Write("b.MOV", only));
    ASSERT_EQ(z.entry.arrGPSDATA.size(), 1u);
    EXPECT_EQ(z.entry.arrGSENDATA[4], TGSensorData{});
}

TEST(FreeGps, WithoutBlocksTheGpsRecordsAreEmptied) {
    TempDir dir;
    Bytes b;
    // The text is one character short of the marker, so the file holds no block.
    b.Fill(300, 0x10).Raw("freeGP");
    auto file = dir.Write("a.MP4", b);
    TelemetryArrays arrays;
    arrays.gps.resize(3);
    arrays.gsensor.resize(10);
    arrays.graph.resize(10);
    arrays.sensorCount = 10;
    // Called directly, the decoder empties the GPS records but leaves the samples and the sensor
    // count as they were.
    DecodeFreeGpsMp4(file, arrays);
    EXPECT_TRUE(arrays.gps.empty());
    EXPECT_EQ(arrays.gsensor.size(), 10u);
    EXPECT_EQ(arrays.sensorCount, 10);

    auto o = ReadFresh(prReadFreeGpsMp4, file, dir.path());
    EXPECT_EQ(o.state, EntryState::Complete);
    EXPECT_EQ(ReadAll(dir.path() / "KX640T_a.MP4.txt"), "종료\r\n");
}

TEST(FreeGps, Kx640tTraceGetsALinePerCallAndKx310pNone) {
    TempDir dir;
    auto file = dir.Write("FILE0001.MP4", File({Block{}}));
    ReadFresh(prReadFreeGpsMp4, file, dir.path());
    ReadFresh(prReadFreeGpsMp4, file, dir.path());
    // The trace file is appended to, not replaced, so two calls leave two lines.
    EXPECT_EQ(ReadAll(dir.path() / "KX640T_FILE0001.MP4.txt"), "종료\r\n종료\r\n");
    auto mov = dir.Write("FILE0001.MOV", File({Block{}}));
    ReadFresh(prReadFreeGpsMov, mov, dir.path());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "KX310P_FILE0001.MOV.txt"));
    // an unopenable file writes no line
    ReadFresh(prReadFreeGpsMp4, dir.path() / "gone.MP4", dir.path());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "KX640T_gone.MP4.txt"));
}

TEST(FreeGps, TraceFailureReachesTheCallerAfterTheEntryIsComplete) {
    TempDir dir;
    auto file = dir.Write("a.MP4", File({Block{}}));
    TelemetryCatalogue cat;
    cat.Append(Entry(file));
    // The reader is called without ReadFresh so that whatever it throws reaches EXPECT_THROW; the
    // checks below show the entry was finished before the trace write failed.
    EXPECT_THROW(prReadFreeGpsMp4(file, 0, ReaderContext{cat, dir.path() / "no-such-folder", {}}),
                 std::runtime_error);
    EXPECT_EQ(cat.State(0), EntryState::Complete);
    EXPECT_EQ(cat.Snapshot(0)->arrGPSDATA.size(), 1u);
}

TEST(FreeGps, AMissingFileEndsCompleteWithTheError) {
    TempDir dir;
    // The read error is caught by ReadFresh, and the entry is still marked Complete, so a missing
    // file is not left New.
    auto o = ReadFresh(prReadFreeGpsMov, dir.path() / "gone.MOV");
    EXPECT_FALSE(o.error.empty());
    EXPECT_EQ(o.state, EntryState::Complete);
}

TEST(FreeGps, AFileFullOfMarkersIsCapped) {
    TempDir dir;
    Bytes b;
    // Each pass writes ten markers back to back (70 bytes), and kMaxFreeGpsBlocks/10 + 10 passes
    // give at least 91 more markers than the cap, so the cap alone stops the reading.
    for (int64_t i = 0; i < kMaxFreeGpsBlocks / 10 + 10; ++i) {
        b.Raw("freeGPSfreeGPSfreeGPSfreeGPSfreeGPSfreeGPSfreeGPSfreeGPSfreeGPSfreeGPS");
    }
    auto o = ReadFresh(prReadFreeGpsMov, dir.Write("a.MOV", b));
    EXPECT_EQ(static_cast<int64_t>(o.entry.arrGPSDATA.size()), kMaxFreeGpsBlocks);
    EXPECT_EQ(o.state, EntryState::Complete);
}

} // namespace
} // namespace tavolix
