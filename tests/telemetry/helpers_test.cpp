/*
 * Checks the shared telemetry helpers: coordinates stored as degrees and minutes converted to
 * degrees, half-even rounding into int32, single-precision bit patterns decoded from hex text,
 * dates encoded as day counts, and the file helpers that size files, read byte ranges and pair a
 * recording with its sidecar text. Each group pins down the edge cases the readers rely on.
 * Non-finite or out-of-range numbers come out as 0, and file access throws for anything that is
 * not a regular file. The tests share no state; each file test makes its own TempDir.
 */
#include "fixture.h"
#include "telemetry/date_time.h"
#include "telemetry/file_helpers.h"
#include "telemetry/numbers.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>

namespace tavolix {
namespace {

using test::TempDir;

TEST(DdmmToDegrees, KeepsTheSignInBothParts) {
    // The digits after the point are minutes times 100, so 37.305 is 37 degrees and 30.5 minutes,
    // 37 + 30.5/60 = 37.508333…. A negative input subtracts the minutes as well, giving -37.508333
    // rather than -36.49.
    EXPECT_NEAR(DdmmToDegrees(37.305), 37.508333333, 1e-9);
    EXPECT_NEAR(DdmmToDegrees(-37.305), -37.508333333, 1e-9);
    EXPECT_DOUBLE_EQ(DdmmToDegrees(0.0), 0.0);
}

struct PositionCase {
    double stored;
    double expected;
};
class PositionConversion : public ::testing::TestWithParam<PositionCase> {};
// Stored values are degrees times 100 plus minutes, so 3735.125 gives 37 + 35.125/60 =
// 37.5854166…, rounded to 37.585417. Infinity, NaN and magnitudes such as 1e30 give 0 instead of a
// coordinate.
TEST_P(PositionConversion, RoundsToMillionths) {
    EXPECT_DOUBLE_EQ(PositionToDegrees(GetParam().stored), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(
    Table, PositionConversion,
    ::testing::Values(PositionCase{3735.125, 37.585417}, PositionCase{12700.5, 127.008333},
                      PositionCase{-3735.125, -37.585417}, PositionCase{-7430.0, -74.5},
                      PositionCase{1200.0, 12.0},
                      // the float32 5000.6 is 5000.60009765625
                      PositionCase{static_cast<double>(5000.6f), 50.010002}, PositionCase{0.0, 0.0},
                      // damaged values give 0
                      PositionCase{std::numeric_limits<double>::infinity(), 0.0},
                      PositionCase{std::numeric_limits<double>::quiet_NaN(), 0.0},
                      PositionCase{1e300, 0.0}, PositionCase{-1e30, 0.0}));

// Exact halves go to the even integer for both signs, while anything past the half, such as
// 2.5000001, rounds up.
TEST(RoundHalfEvenInt32, TiesGoToTheEvenNeighbour) {
    EXPECT_EQ(RoundHalfEvenInt32(2.5), 2);
    EXPECT_EQ(RoundHalfEvenInt32(3.5), 4);
    EXPECT_EQ(RoundHalfEvenInt32(-2.5), -2);
    EXPECT_EQ(RoundHalfEvenInt32(-3.5), -4);
    EXPECT_EQ(RoundHalfEvenInt32(2.5000001), 3);
}

// Values outside the int32 range and non-finite values give 0 instead of wrapping, yet the int32
// maximum itself converts exactly.
TEST(RoundHalfEvenInt32, OutOfRangeAndNonFiniteGiveZero) {
    EXPECT_EQ(RoundHalfEvenInt32(42.5), 42);
    EXPECT_EQ(RoundHalfEvenInt32(43.5), 44);
    EXPECT_EQ(RoundHalfEvenInt32(3e9), 0);
    EXPECT_EQ(RoundHalfEvenInt32(-3e9), 0);
    EXPECT_EQ(RoundHalfEvenInt32(std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(RoundHalfEvenInt32(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(RoundHalfEvenInt32(2147483647.0), 2147483647);
}

struct HexCase {
    const char* text;
    double value;
    bool message;
};
class HexSingle : public ::testing::TestWithParam<HexCase> {};
// The callback must fire exactly once, with the fixed prompt, for any text that is not exactly 8
// hex digits, and the returned value is then 0.
TEST_P(HexSingle, DecodesOrReports) {
    std::string shown;
    int calls = 0;
    const double v = HexTextToSingle(GetParam().text, [&](std::string_view m) {
        shown = m;
        ++calls;
    });
    EXPECT_DOUBLE_EQ(v, GetParam().value);
    EXPECT_EQ(calls, GetParam().message ? 1 : 0);
    if (GetParam().message) {
        EXPECT_EQ(shown, "Enter an 8 digit hexadecimal number");
    }
}
// Hex digits of either case decode. 80000000 is negative zero, which EXPECT_DOUBLE_EQ accepts as
// 0.
INSTANTIATE_TEST_SUITE_P(
    Table, HexSingle,
    ::testing::Values(HexCase{"3F800000", 1.0, false}, HexCase{"C0000000", -2.0, false},
                      HexCase{"00000000", 0.0, false}, HexCase{"80000000", 0.0, false},
                      HexCase{"3f800000", 1.0, false},
                      HexCase{"40490FDB", 3.1415927410125732, false}, HexCase{"12345", 0.0, true},
                      HexCase{"3F80000G", 0.0, true}, HexCase{"13F800000", 0.0, true},
                      HexCase{"", 0.0, true}));

TEST(DecodeSingleBits, ExponentsZeroAnd255HaveNoSpecialMeaning) {
    // exponent 255: M x 2^(128-23), finite
    EXPECT_DOUBLE_EQ(DecodeSingleBits(0x7F800000u), std::ldexp(1.0, 128));
    // exponent 0 with a fraction keeps the leading 1
    EXPECT_DOUBLE_EQ(DecodeSingleBits(0x00000001u), std::ldexp(0x800001, -150));
    // An ordinary bit pattern must give the same value the platform's float has for those bits.
    EXPECT_DOUBLE_EQ(DecodeSingleBits(0x45BAB400u), static_cast<double>(5974.5f));
}

// Each byte becomes two upper-case digits, keeping a leading zero, and an empty span gives an
// empty string.
TEST(BytesToHexText, UpperCaseTwoDigitsPerByte) {
    const uint8_t b[] = {0x0A, 0xFF, 0x00};
    EXPECT_EQ(BytesToHexText(std::span(b, 2)), "0AFF");
    EXPECT_EQ(BytesToHexText(std::span(b, 3)), "0AFF00");
    EXPECT_EQ(BytesToHexText({}), "");
}

TEST(DateTime, EncodesDaysSince1899) {
    // The value counts whole days from the epoch day, which encodes to 0, and the time of day is
    // the fraction: noon adds 0.5, as 36526.5 shows.
    EXPECT_DOUBLE_EQ(*EncodeDateTime(1899, 12, 30, 0, 0, 0), 0.0);
    EXPECT_DOUBLE_EQ(*EncodeDateTime(2000, 1, 1, 12, 0, 0), 36526.5);
    EXPECT_EQ(DateTimeToText(*EncodeDateTime(2023, 4, 1, 12, 30, 45)), "2023-04-01 12:30:45");
    EXPECT_EQ(DateTimeToText(*EncodeDateTime(2024, 2, 29, 23, 59, 59)), "2024-02-29 23:59:59");
    // Each array is year, month, day, hour, minute and second, with one field out of range. This
    // includes day 31 of a 30-day month and day 29 of February in a non-leap year, and each must
    // give an empty optional.
    for (auto bad : {std::array{2023, 0, 1, 0, 0, 0}, std::array{2023, 13, 1, 0, 0, 0},
                     std::array{2023, 4, 31, 0, 0, 0}, std::array{2023, 2, 29, 0, 0, 0},
                     std::array{2023, 1, 1, 24, 0, 0}, std::array{2023, 1, 1, 0, 60, 0},
                     std::array{2023, 1, 1, 0, 0, 60}, std::array{2023, 1, 0, 0, 0, 0}}) {
        EXPECT_FALSE(EncodeDateTime(bad[0], bad[1], bad[2], bad[3], bad[4], bad[5]));
    }
    // Today's value has no fractional part and exceeds a fixed lower bound on the day count.
    const double today = TodayAtMidnight();
    EXPECT_EQ(today, std::trunc(today));
    EXPECT_GT(today, 45000.0);
}

// Reads are clipped to the end of the file, and a start past the end gives an empty vector rather
// than an error. A missing path or a directory throws.
TEST(FileHelpers, SizeAndRanges) {
    TempDir dir;
    auto two = dir.Write("two.bin", std::vector<uint8_t>{0x41, 0x42});
    EXPECT_EQ(FileSizeOf(two), 2);
    EXPECT_EQ(ReadFileRange(two, 0, 4), (std::vector<uint8_t>{0x41, 0x42}));
    EXPECT_EQ(ReadFileRange(two, 1, 2), (std::vector<uint8_t>{0x42}));
    EXPECT_TRUE(ReadFileRange(two, 3, 2).empty());
    EXPECT_TRUE(ReadFileRange(two, 5, 9).empty());
    // an absurd range does not allocate beyond the file
    EXPECT_EQ(ReadFileRange(two, 0, int64_t{1} << 40).size(), 2u);
    EXPECT_THROW(FileSizeOf(dir.path() / "missing"), std::runtime_error);
    EXPECT_THROW(ReadFileRange(dir.path() / "missing", 0, 4), std::runtime_error);
    EXPECT_THROW(FileSizeOf(dir.path()), std::runtime_error);
}

// The FIFO carries a recording's extension, so only the kind of file decides the refusal, not its
// name.
TEST(FileHelpers, OnlyRegularFilesAreOpened) {
    TempDir dir;
    const auto fifo = dir.path() / "fifo.MOV";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // neither a FIFO without writer nor an endless device may block or spin
    EXPECT_THROW(FileSizeOf(fifo), std::runtime_error);
    EXPECT_THROW(FileSizeOf("/dev/zero"), std::runtime_error);
    EXPECT_THROW(ReadFileRange("/dev/zero", 0, 4), std::runtime_error);
}

// The sidecar path replaces the extension with .txt whatever its case. The trace path joins the
// folder with the reader tag, an underscore, the recording's file name and .txt.
TEST(FileHelpers, SidecarAndTracePaths) {
    EXPECT_EQ(SidecarPath("/rec/0101.AVI"), std::filesystem::path("/rec/0101.txt"));
    EXPECT_EQ(SidecarPath("/rec/0101.avi"), std::filesystem::path("/rec/0101.txt"));
    EXPECT_EQ(SidecarPath("ab"), std::filesystem::path(".txt"));
    EXPECT_EQ(TraceFilePath("/p/temp", "KX520MOV", "/cards/0101.MOV"),
              std::filesystem::path("/p/temp/KX520MOV_0101.MOV.txt"));
}

// A sidecar is listed after the recording only when it exists as a regular file, so a folder with
// the sidecar's name leaves the recording alone in the list.
TEST(FileHelpers, FilesReadWithARecordingAreItAndItsSidecar) {
    TempDir dir;
    const auto avi = dir.Write("0101.AVI", std::vector<uint8_t>{1});
    const auto mov = dir.Write("0102.MOV", std::vector<uint8_t>{1});
    dir.Write("0101.txt", std::vector<uint8_t>{'x'});
    std::filesystem::create_directory(dir.path() / "0103.txt"); // a folder is no sidecar
    const auto withFolder = dir.Write("0103.AVI", std::vector<uint8_t>{1});
    EXPECT_EQ(FilesReadWith(avi),
              (std::vector<std::filesystem::path>{avi, dir.path() / "0101.txt"}));
    EXPECT_EQ(FilesReadWith(mov), std::vector<std::filesystem::path>{mov});
    EXPECT_EQ(FilesReadWith(withFolder), std::vector<std::filesystem::path>{withFolder});
}

} // namespace
} // namespace tavolix
