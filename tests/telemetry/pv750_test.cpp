/*
 * Checks the sidecar-text reader and the line parser it uses. A recording's .txt neighbour holds
 * comma-separated lines, and ParseSidecarLine turns one into a GPS record plus a G-sensor sample.
 * SplitSidecarLine, ParseSidecarInteger and ParseSidecarDecimal are checked on their own first.
 * Whole files then go through ReadFresh to check record counts and the graph. They also check how
 * bad lines end, as well as empty, unreadable, FIFO and very long sidecars.
 */
#include "fixture.h"
#include "telemetry/reader_pv750.h"
#include "telemetry/sidecar_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tavolix {
namespace {

using namespace test;

using namespace std::string_literals;
// The sixteen fields are hour, minute, second, then latitude at field 5 and longitude at field 7
// counting from 0, speed at 8, year, month and day at 10 to 12, and the x, y, z sample at 13 to
// 15. Fields 3, 4, 6 and 9 hold u.
const std::string kLine = "12,30,45,u,u,3735.125,u,12700.5,42.5,u,23,4,1,-5,10,100";

// The speed 42.5 becomes 42, as rounding half to even gives (43.5 gives 44 below). The year stays
// the two-digit 23, and sUTC is left at 0.
TEST(SidecarLine, TheDocumentedLine) {
    auto fix = ParseSidecarLine(kLine);
    ASSERT_TRUE(fix);
    EXPECT_EQ(fix->gps.wHour, 12);
    EXPECT_EQ(fix->gps.wMinute, 30);
    EXPECT_EQ(fix->gps.wSecond, 45);
    EXPECT_DOUBLE_EQ(fix->gps.dwLat, 37.585417);
    EXPECT_DOUBLE_EQ(fix->gps.dwLon, 127.008333);
    EXPECT_EQ(fix->gps.usSpeed, 42);
    EXPECT_EQ(fix->gps.wYear, 23);
    EXPECT_EQ(fix->gps.wMonth, 4);
    EXPECT_EQ(fix->gps.wDay, 1);
    EXPECT_EQ(fix->sample.x, -5);
    EXPECT_EQ(fix->sample.y, 10);
    EXPECT_EQ(fix->sample.z, 100);
    EXPECT_EQ(fix->gps.sUTC, 0.0);
}

struct SplitCase {
    std::string line;
    std::vector<std::string> fields;
};
class SidecarSplit : public ::testing::TestWithParam<SplitCase> {};
// Empty fields are dropped, CR separates like a comma, and spaces stay. A quoted field keeps its
// quotes and the commas inside it, and an empty line gives no fields.
TEST_P(SidecarSplit, Fields) {
    EXPECT_EQ(SplitSidecarLine(GetParam().line), GetParam().fields);
}
using namespace std::string_literals;
INSTANTIATE_TEST_SUITE_P(
    Table, SidecarSplit,
    ::testing::Values(SplitCase{"a,b,,c", {"a", "b", "c"}}, SplitCase{",,a,,", {"a"}},
                      SplitCase{"a,\0,b"s, {"a", "0", "b"}},
                      SplitCase{"a,\0,\0,b"s, {"a", "0"}}, // only the first NUL is replaced
                      SplitCase{"a,b\0,c"s, {"a", "b"}},   // a NUL ends the line
                      SplitCase{"a,\"b,c\",d", {"a", "\"b,c\"", "d"}},
                      SplitCase{"a,'b,\"c',d", {"a", "'b,\"c'", "d"}},
                      SplitCase{" a , b", {" a ", " b"}}, SplitCase{"a\rb\r", {"a", "b"}},
                      SplitCase{"", {}}));

struct IntCase {
    std::string text;
    std::optional<int32_t> value;
};
class SidecarInteger : public ::testing::TestWithParam<IntCase> {};
// Leading blanks and a sign are allowed. Trailing text, a decimal point, a lone sign or a value
// outside int32 give nullopt, while INT32_MIN itself parses.
TEST_P(SidecarInteger, Parses) {
    EXPECT_EQ(ParseSidecarInteger(GetParam().text), GetParam().value);
}
INSTANTIATE_TEST_SUITE_P(Table, SidecarInteger,
                         ::testing::Values(IntCase{"12", 12}, IntCase{"  -5", -5}, IntCase{"+7", 7},
                                           IntCase{"0", 0}, IntCase{"5 ", std::nullopt},
                                           IntCase{"1.0", std::nullopt}, IntCase{"x", std::nullopt},
                                           IntCase{"", std::nullopt}, IntCase{"-", std::nullopt},
                                           IntCase{"2147483648", std::nullopt},
                                           IntCase{"-2147483648", INT32_MIN}));

// Blanks on both sides are allowed. An overflowing exponent gives 0 rather than failing, while
// nan, inf, a decimal comma and empty text fail.
TEST(SidecarDecimal, Parses) {
    EXPECT_EQ(ParseSidecarDecimal("42.5"), 42.5);
    EXPECT_EQ(ParseSidecarDecimal(" -3.25 "), -3.25);
    EXPECT_EQ(ParseSidecarDecimal("1e2"), 100.0);
    EXPECT_EQ(ParseSidecarDecimal("1e999"), 0.0); // out of range
    EXPECT_FALSE(ParseSidecarDecimal("nan"));
    EXPECT_FALSE(ParseSidecarDecimal("inf"));
    EXPECT_FALSE(ParseSidecarDecimal("4,5"));
    EXPECT_FALSE(ParseSidecarDecimal("abc"));
    EXPECT_FALSE(ParseSidecarDecimal(""));
}

// Because empty fields are dropped, one empty field shifts every later value left. Field 5 now
// holds "8", 8 minutes, so 8/60 = 0.133333 degrees, and the seventeenth field fills z. The same
// shift on a sixteen-field line is rejected.
TEST(SidecarLine, EmptyFieldShiftsAndNulReadsZero) {
    auto shifted = ParseSidecarLine("12,30,45,,9,3735.125,8,12700.5,42.5,7,23,4,1,-5,10,100,200");
    ASSERT_TRUE(shifted);
    EXPECT_DOUBLE_EQ(shifted->gps.dwLat, 0.133333); // field 5 is now "8"
    EXPECT_DOUBLE_EQ(shifted->gps.dwLon, 0.708333); // field 7 is now "42.5"
    EXPECT_EQ(shifted->gps.usSpeed, 7);
    EXPECT_EQ(shifted->gps.wYear, 4);
    EXPECT_EQ(shifted->gps.wDay, -5);
    EXPECT_EQ(shifted->sample.z, 200);
    EXPECT_FALSE(ParseSidecarLine("12,30,45,,u,3735.125,u,12700.5,42.5,u,23,4,1,-5,10,100"));

    // The NUL field reads as "0", so x is 0 and the fields after it still parse.
    auto nul = ParseSidecarLine("12,30,45,u,u,3735.125,u,12700.5,42.5,u,23,4,1,\0,10,100"s);
    ASSERT_TRUE(nul);
    EXPECT_EQ(nul->sample.x, 0);
    EXPECT_EQ(nul->sample.y, 10);
}

// The recording holds only four bytes; the records come from 0101.txt, one record and one sample
// per line.
TEST(PV750, ReadsTheSidecarBesideTheRecording) {
    TempDir dir;
    auto avi = dir.Write("0101.AVI", Bytes().Raw("RIFF"));
    dir.WriteText("0101.txt",
                  kLine + "\r\n" + "12,30,46,u,u,3735.125,u,12700.5,43.5,u,23,4,1,0,0,0\r\n");
    auto o = ReadFresh(prReadSidecarText, avi, dir.path());
    EXPECT_TRUE(o.error.empty());
    ASSERT_EQ(o.entry.arrGPSDATA.size(), 2u);
    EXPECT_EQ(o.entry.arrGPSDATA[1].usSpeed, 44);
    EXPECT_EQ(o.entry.arrGSENDATA.size(), 2u);
    EXPECT_EQ(o.count, 2);
    EXPECT_EQ(o.state, EntryState::Complete);
    EXPECT_EQ(ReadAll(dir.path() / "PV750_0101.AVI.txt"), "종료\r\n");
}

// Builds a sixteen-field line that parses, with the given x, zero y and z, ended by LF instead of
// CRLF.
std::string LineWithX(int x) {
    return "1,2,3,u,u,3735.125,u,12700.5,1,u,23,4,1," + std::to_string(x) + ",0,0\n";
}

struct GraphCase {
    std::vector<int> xs;
    std::vector<int32_t> graph;
};
class PV750Graph : public ::testing::TestWithParam<GraphCase> {};
// The first graph entry is the difference of the first two raw x values divided by 32: 160/32 = 5,
// and 100/32 = 3.125 gives 3. One line gives a single 0, and no lines give an empty graph.
TEST_P(PV750Graph, DividesBy16AndFirstBy32) {
    TempDir dir;
    std::string text;
    for (int x : GetParam().xs) {
        text += LineWithX(x);
    }
    dir.WriteText("a.txt", text);
    auto o = ReadFresh(prReadSidecarText, dir.path() / "a.AVI");
    EXPECT_EQ(Xs(o.entry.arrGSENGraph), GetParam().graph);
}
INSTANTIATE_TEST_SUITE_P(Table, PV750Graph,
                         ::testing::Values(GraphCase{{0, 160, 480, 400, -400},
                                                     {5, 10, 30, -5, -55}},
                                           GraphCase{{0, 100, 30, 110}, {3, 6, -4, 0}},
                                           GraphCase{{50}, {0}}, GraphCase{{}, {}}));

// Every line, even a blank one, adds a record. A line that does not parse, here garbage, the blank
// line and a latitude of abc, adds a default TGPSDATA, so six lines give six records and a count
// of 6.
TEST(PV750, ALineThatDoesNotParseKeepsItsSecond) {
    TempDir dir;
    dir.WriteText("a.txt", LineWithX(16) + "garbage,line\n" + "\n" + LineWithX(48) +
                               "1,2,3,u,u,abc,u,12700.5,1,u,23,4,1,5,5,5\n" + LineWithX(64));
    auto o = ReadFresh(prReadSidecarText, dir.path() / "a.AVI");
    EXPECT_TRUE(o.error.empty());
    ASSERT_EQ(o.entry.arrGPSDATA.size(), 6u);
    EXPECT_EQ(o.entry.arrGPSDATA[1], TGPSDATA{});
    EXPECT_EQ(o.entry.arrGPSDATA[2], TGPSDATA{});
    EXPECT_DOUBLE_EQ(o.entry.arrGPSDATA[3].dwLat, 37.585417);
    EXPECT_EQ(o.entry.arrGPSDATA[4], TGPSDATA{});
    EXPECT_DOUBLE_EQ(o.entry.arrGPSDATA[5].dwLat, 37.585417);
    // the sample of a bad line repeats the one before it
    EXPECT_EQ(Xs(o.entry.arrGSENDATA), (std::vector<int32_t>{16, 16, 16, 48, 48, 64}));
    EXPECT_EQ(o.count, 6);
}

// Without a sidecar the result is still true and the state Complete, with no records and no trace
// file.
TEST(PV750, NoSidecarEndsCompleteWithoutTrace) {
    TempDir dir;
    auto o = ReadFresh(prReadSidecarText, dir.path() / "0101.AVI", dir.path());
    EXPECT_TRUE(o.result);
    EXPECT_EQ(o.state, EntryState::Complete);
    EXPECT_TRUE(o.entry.arrGPSDATA.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "PV750_0101.AVI.txt"));
}

// An empty sidecar ends Complete with a zero count. A folder with the sidecar's name exists but
// cannot be read, which sets the error yet still ends Complete.
TEST(PV750, EmptySidecarAndUnreadableSidecar) {
    TempDir dir;
    dir.WriteText("a.txt", "");
    auto o = ReadFresh(prReadSidecarText, dir.path() / "a.AVI");
    EXPECT_EQ(o.state, EntryState::Complete);
    EXPECT_EQ(o.count, 0);
    EXPECT_TRUE(o.entry.arrGSENDATA.empty());

    std::filesystem::create_directory(dir.path() / "b.txt"); // exists, cannot be read
    auto b = ReadFresh(prReadSidecarText, dir.path() / "b.AVI");
    EXPECT_FALSE(b.error.empty());
    EXPECT_EQ(b.state, EntryState::Complete);
}

// A FIFO in the sidecar's place is reported as an error instead of blocking the read.
TEST(PV750, ASidecarThatIsAFifoIsAnErrorNotAHang) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir.path() / "f.txt").c_str(), 0600), 0);
    auto o = ReadFresh(prReadSidecarText, dir.path() / "f.AVI");
    EXPECT_FALSE(o.error.empty());
    EXPECT_EQ(o.state, EntryState::Complete);
}

// Three megabytes with no line break is read as one line that cannot parse, giving one default
// record.
TEST(PV750, ALongLineWithoutBreaksStaysCheap) {
    TempDir dir;
    std::string text(3 * 1024 * 1024, 'x');
    dir.WriteText("a.txt", text);
    auto o = ReadFresh(prReadSidecarText, dir.path() / "a.AVI");
    EXPECT_EQ(o.entry.arrGPSDATA.size(), 1u);
    EXPECT_EQ(o.state, EntryState::Complete);
}

} // namespace
} // namespace tavolix
