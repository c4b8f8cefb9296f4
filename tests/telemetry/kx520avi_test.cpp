/*
 * Checks the reader for the AVI layout: a RIFF header, a gps0 chunk of 32-byte records with a
 * little-endian byte size, and a gsen chunk of 3-byte signed samples. Records makes n records
 * whose longitudes rise by one minute each. Avi lays out the header and both chunks, with sizes
 * that default to the real ones unless a case overrides them. Each test runs the reader through
 * ReadFresh and checks the entry, its state, the error text and the trace file.
 */
#include "fixture.h"
#include "telemetry/date_time.h"
#include "telemetry/reader_kx520avi.h"

#include <gtest/gtest.h>

namespace tavolix {
namespace {

using namespace test;

const std::initializer_list<uint8_t> kDate = {0x17, 0x04, 0x01, 0x0C, 0x1E, 0x2D};

Bytes Records(int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) {
        b.Append(GpsRecord32(3735.125, 12700.5 + i, 10, {0x2A, 0x00}, kDate));
    }
    return b;
}

// RIFF header, then "gpsa", the gps0 chunk, "gsea" and the gsen chunk.
Bytes Avi(const Bytes& gps, std::optional<uint32_t> gpsSize, const Bytes& samples,
          std::optional<uint32_t> gsenSize, std::string_view magic = "RIFF") {
    Bytes b;
    b.Raw(magic).LE32(1000).Raw("AVI LIST").Fill(12, 0x22);
    b.Raw("gpsa").Raw("gps0").LE32(gpsSize.value_or(static_cast<uint32_t>(gps.size())));
    b.Append(gps);
    b.Raw("gsea").Raw("gsen").LE32(gsenSize.value_or(static_cast<uint32_t>(samples.size())));
    b.Append(samples);
    return b;
}

// Any start other than the exact "RIFF" bytes, including a file too short to hold them, gives a
// false result but a Complete state. The entry stays empty and no trace file is written.
TEST(KX520AVI, NotRiffEndsCompleteUntouchedWithoutTrace) {
    for (std::string_view magic : {"RIFX", "riff", "RIF"}) {
        TempDir dir;
        Bytes b = magic == "RIF" ? Bytes().Raw("RIF") : Avi(Records(2), {}, Bytes(), {}, magic);
        auto o = ReadFresh(prReadGpsChunksAvi, dir.Write("a.AVI", b), dir.path());
        EXPECT_FALSE(o.result) << magic;
        EXPECT_EQ(o.state, EntryState::Complete) << magic;
        EXPECT_TRUE(o.entry.arrGPSDATA.empty()) << magic;
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "KX520AVI_a.AVI.txt")) << magic;
    }
}

struct AviSizeCase {
    uint32_t dataSize;
    int available; // records present in the file
    size_t expected;
};
class AviGpsSize : public ::testing::TestWithParam<AviSizeCase> {};
// The count follows the gps0 size in whole 32-byte records: 9600 gives 300, 31 gives none. A size
// that is negative as a signed value gives no records and no error. A size beyond the file is cut
// to what is left, and a partial last record still counts. After 3 records, the 21 bytes of gsea,
// gsen, its size and the 9 sample bytes make a fourth.
TEST_P(AviGpsSize, RecordsFollowTheChunkSize) {
    TempDir dir;
    Bytes samples;
    samples.List({1, 2, 3});
    auto o = ReadFresh(
        prReadGpsChunksAvi,
        dir.Write("a.AVI", Avi(Records(GetParam().available), GetParam().dataSize, samples, {})),
        dir.path());
    EXPECT_TRUE(o.error.empty());
    EXPECT_TRUE(o.result);
    EXPECT_EQ(o.state, EntryState::Complete);
    EXPECT_EQ(o.entry.arrGPSDATA.size(), GetParam().expected);
    // A successful read leaves a trace file holding only the closing line.
    EXPECT_EQ(ReadAll(dir.path() / "KX520AVI_a.AVI.txt"), "종료\r\n");
}
INSTANTIATE_TEST_SUITE_P(
    Table, AviGpsSize,
    ::testing::Values(AviSizeCase{9600, 300, 300}, AviSizeCase{9632, 301, 301},
                      AviSizeCase{31, 1, 0}, AviSizeCase{320, 10, 10}, AviSizeCase{0, 3, 0},
                      AviSizeCase{0xFFFFFFE0u, 3, 0},   // negative: no records, no error
                      AviSizeCase{0x7FFFFFFFu, 3, 4},   // bounded: 3 records + the tail
                      AviSizeCase{0x7FFFFFF0u, 0, 1})); // only the gsea/gsen bytes remain

// There is no gpsa tag in this file, so gps0 is found on its own. Its size bytes 40 01 00 00, read
// little-endian, are 320, which is ten records.
TEST(KX520AVI, SizeBytesAreLittleEndianData) {
    TempDir dir;
    Bytes b;
    b.Raw("RIFF").LE32(0).Raw("gps0").List({0x40, 0x01, 0x00, 0x00}).Append(Records(10));
    auto o = ReadFresh(prReadGpsChunksAvi, dir.Write("a.AVI", b));
    ASSERT_EQ(o.entry.arrGPSDATA.size(), 10u);
    EXPECT_DOUBLE_EQ(o.entry.arrGPSDATA[9].dwLon, 127.158333); // 12709.5
    EXPECT_EQ(DateTimeToText(o.entry.arrGPSDATA[0].sUTC), "2023-04-01 12:30:45");
}

// The gsen size 30 covers ten 3-byte samples, and each byte is signed, so 0xFF reads as -1.
TEST(KX520AVI, GsenSamplesStartRightAfterTheSize) {
    TempDir dir;
    Bytes samples;
    for (int i = 0; i < 10; ++i) {
        samples.List({static_cast<uint8_t>(i * 10), 0xFF, 0x01});
    }
    auto o = ReadFresh(prReadGpsChunksAvi, dir.Write("a.AVI", Avi(Records(1), {}, samples, 30)));
    ASSERT_EQ(o.entry.arrGSENDATA.size(), 10u);
    EXPECT_EQ(o.entry.arrGSENDATA[0].x, 0);
    EXPECT_EQ(o.entry.arrGSENDATA[0].y, -1);
    EXPECT_EQ(o.entry.arrGSENDATA[0].z, 1);
    EXPECT_EQ(o.entry.arrGSENDATA[9].x, 90);
    EXPECT_EQ(o.count, 10);
    // 0,10,20,...: first (10-0) div 2, then two-step rises of 20
    EXPECT_EQ(Xs(o.entry.arrGSENGraph)[0], 5);
    EXPECT_EQ(Xs(o.entry.arrGSENGraph)[1], 10);
    EXPECT_EQ(Xs(o.entry.arrGSENGraph)[2], 20);
}

// A RIFF file with neither tag is still a success: Complete, with empty arrays and a trace file
// written.
TEST(KX520AVI, RiffWithoutTagsEndsCompleteAndEmpty) {
    TempDir dir;
    Bytes b;
    b.Raw("RIFF").LE32(4).Raw("AVI ").Fill(100, 0x33);
    auto o = ReadFresh(prReadGpsChunksAvi, dir.Write("a.AVI", b), dir.path());
    EXPECT_TRUE(o.result);
    EXPECT_EQ(o.state, EntryState::Complete);
    EXPECT_TRUE(o.entry.arrGPSDATA.empty());
    EXPECT_TRUE(o.entry.arrGSENDATA.empty());
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "KX520AVI_a.AVI.txt"));
}

// A gsen size far past the file yields the 2 samples actually present. 0xFFFFFFFD, negative as a
// signed size, yields none, and neither case sets an error.
TEST(KX520AVI, AbsurdGsenSizeIsBoundedByTheFile) {
    TempDir dir;
    Bytes samples;
    samples.List({1, 2, 3, 4, 5, 6});
    auto o =
        ReadFresh(prReadGpsChunksAvi, dir.Write("a.AVI", Avi(Records(1), {}, samples, 0x7FFFFFFF)));
    EXPECT_TRUE(o.error.empty());
    EXPECT_EQ(o.entry.arrGSENDATA.size(), 2u);
    auto n =
        ReadFresh(prReadGpsChunksAvi, dir.Write("b.AVI", Avi(Records(1), {}, samples, 0xFFFFFFFD)));
    EXPECT_TRUE(n.error.empty());
    EXPECT_TRUE(n.entry.arrGSENDATA.empty());
    EXPECT_EQ(n.state, EntryState::Complete);
}

// Unlike the MOV reader, a file that cannot be opened leaves the state New, with the error set.
TEST(KX520AVI, AMissingFileLeavesTheEntryNew) {
    TempDir dir;
    auto o = ReadFresh(prReadGpsChunksAvi, dir.path() / "gone.AVI", dir.path());
    EXPECT_FALSE(o.error.empty());
    EXPECT_EQ(o.state, EntryState::New);
}

} // namespace
} // namespace tavolix
