/*
 * Checks the telemetry display helpers against fixed tables: the time text and fix index for a
 * picture time in microseconds, the speed shown in each unit with its LED text, the rules for
 * showing a position, and number texts with a chosen decimal separator. ShowTelemetryAt combines
 * these for one GPS array and file name. The tests trace how it fills gaps in the array, how it
 * treats the file name and how it stops at the fix count.
 */
#include "playback/telemetry_display.h"

#include <gtest/gtest.h>

using namespace tavolix;

// The fix index is the whole second of the time, so 5'020'000 µs and 5'600'000 µs both give fix 5.
// Times before zero read as zero, and the hours are not capped at two digits: 360'000 s gives
// "100:00:00.000".
TEST(TelemetryDisplay, TimeTextAndSampleAreThoseOfThePicture) {
    struct Case {
        std::int64_t apts;
        const char* text;
        std::int64_t sample;
    } cases[] = {
        {1'200'000, "00:00:01.200", 1},
        {5'020'000, "00:00:05.020", 5},
        {5'600'000, "00:00:05.600", 5},
        {6'933'333, "00:00:06.933", 6},
        {999'999, "00:00:00.999", 0},
        {1'000'000, "00:00:01.000", 1},
        {3'725'250'000, "01:02:05.250", 3725},
        {360'000'000'000, "100:00:00.000", 360'000},
        {0, "00:00:00.000", 0},
        // before the start (a seek's rounding): the start, never negative
        {-500'000, "00:00:00.000", 0},
        {-1, "00:00:00.000", 0},
        {kNoTimeUs, "N/A", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TelemetryTimeText(c.apts), c.text) << c.apts;
        // The no-time marker has only its "N/A" text checked; no index is asserted for it.
        if (c.apts != kNoTimeUs) {
            EXPECT_EQ(TelemetrySampleIndex(c.apts), c.sample) << c.apts;
        }
    }
}

// In the table, 300 shows 0 in units 0 and 1, and 350 shows 0 in unit 3, while 299 in unit 3 shows
// nothing at all. The LED text pads to three digits after any minus sign, so -5 becomes "-005".
TEST(TelemetryDisplay, SpeedUnitsRoundHalfToEvenAndLimit) {
    struct Case {
        int speed, unit;
        std::optional<int> shown;
    } cases[] = {
        {299, 1, 186},          {300, 1, 0}, {300, 0, 0}, {41, 2, 22}, {100, 0, 100},
        {299, 3, std::nullopt}, {350, 3, 0}, {0, 1, 0},   {4, 1, 2},   {5, 2, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShownSpeed(c.speed, c.unit), c.shown) << c.speed << " unit " << c.unit;
    }
    EXPECT_EQ(SpeedLedText(7), "007");
    EXPECT_EQ(SpeedLedText(186), "186");
    EXPECT_EQ(SpeedLedText(-5), "-005");
}

// Zero and out-of-range coordinates are hidden. A longitude of exactly ±50 is hidden while
// 50.000001 is shown, and a latitude equal to the passed default 10.0 is hidden.
TEST(TelemetryDisplay, PositionRules) {
    struct Case {
        double lat, lon;
        bool shown;
    } cases[] = {
        {37.5, 127.0, true},     {40.7, -74.0, true},
        {35.6, 139.7, true},     {52.5, 13.4, false},
        {0, 127.0, false},       {37.5, 0, false},
        {91, 127, false},        {37.5, 181, false},
        {37.5, 50.0, false},     {37.5, -50.0, false},
        {37.5, 50.000001, true}, {10.0, 127.0, false}, // equals the default latitude
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PositionShowable(c.lat, c.lon, 10.0, 20.0), c.shown) << c.lat << "," << c.lon;
    }
}

// Fix 5 has a zero latitude, so at 5.6 s the view takes 37.004 from fix 4 and also writes it back
// into the array. The speed of 45 is fix 5's 40 + 5.
TEST(TelemetryDisplay, ShowTelemetryFillsGapsAndChecksTheFile) {
    std::vector<TGPSDATA> gps(6);
    for (int i = 0; i < 6; ++i) {
        gps[i].dwLat = 37.0 + i * 0.001;
        gps[i].dwLon = 127.0 + i * 0.001;
        gps[i].usSpeed = 40 + i;
    }
    gps[5].dwLat = 0;
    TelemetryView v = ShowTelemetryAt(5'600'000, &gps, "/card/x.mp4", 0, 0, 0);
    EXPECT_EQ(v.sample, 5);
    EXPECT_EQ(v.speed, 45);
    EXPECT_TRUE(v.showPosition);
    EXPECT_DOUBLE_EQ(v.lat, 37.004);
    EXPECT_DOUBLE_EQ(gps[5].dwLat, 37.004); // the array keeps the filled value
    EXPECT_EQ(v.timeText, "00:00:05.600");

    // A ".jpg" name still gets the time text, but no speed and no position.
    TelemetryView other = ShowTelemetryAt(2'600'000, &gps, "/card/x.jpg", 0, 0, 0);
    EXPECT_FALSE(other.speed);
    EXPECT_FALSE(other.showPosition);
    EXPECT_EQ(other.timeText, "00:00:02.600");

    TelemetryView past = ShowTelemetryAt(60'600'000, &gps, "/card/x.AVI", 0, 0, 0);
    EXPECT_FALSE(past.speed);
    // The last picture of second 5 still shows fix 5; the first of second 6
    // is past these six fixes.
    EXPECT_EQ(ShowTelemetryAt(5'999'999, &gps, "/card/x.AVI", 0, 0, 0).speed, 45);
    // Second 6 is one past the last of the six fixes, so no speed is shown for it.
    EXPECT_FALSE(ShowTelemetryAt(6'000'000, &gps, "/card/x.AVI", 0, 0, 0).speed);
    EXPECT_EQ(ShowTelemetryAt(0, &gps, "/card/x.AVI", 0, 0, 0).speed, 40);
    TelemetryView none = ShowTelemetryAt(1'600'000, nullptr, "/card/x.MOV", 0, 0, 0);
    EXPECT_FALSE(none.speed);
}

TEST(TelemetryDisplay, NumberTexts) {
    EXPECT_EQ(FormatG(2.0, '.'), "2.000");
    EXPECT_EQ(FormatG(-0.0833, ','), "-0,083");
    EXPECT_EQ(FormatG(-0.0001, '.'), "0.000");
    EXPECT_EQ(FormatCoordinate(37.585417, '.'), "37.585417");
    EXPECT_EQ(FormatCoordinate(-74.0445, ','), "-74,044500");
}
