// Fixes as a trip reads them: positions, clocks, distances, and the speed
// computed where the recorder stored none.
#include "drive_records.h"
#include "telemetry/computed_speed.h"
#include "telemetry/gps_fix.h"

#include <gtest/gtest.h>

namespace tavolix {
namespace {

using test::At;

// One degree on the equator, on a meridian and across the date line should all give the same
// distance. Going from 179.5 to -179.5 must be read as 1 degree, not 359. The antipodal case
// expects half the circumference, pi times the radius.
TEST(GpsFix, GreatCircleDistances) {
    struct Case {
        const char* what;
        double lat1, lon1, lat2, lon2, metres, tolerance;
    } cases[] = {
        {"a degree along the equator", 0, 0, 0, 1, 111195.08, 0.01},
        {"a degree along a meridian", 37, 127, 38, 127, 111195.08, 0.01},
        {"across the date line", 0, 179.5, 0, -179.5, 111195.08, 0.01},
        {"London to New York", 51.5007, -0.1246, 40.6892, -74.0445, 5574848.16, 1},
        {"Seoul to Tokyo", 37.5665, 126.978, 35.6586, 139.7454, 1158167.14, 1},
        {"one place", 37.5, 127.0, 37.5, 127.0, 0, 0},
        // Half the globe: the last digits of the angle go, not more.
        {"antipodes", 10, 20, -10, -160, 3.14159265358979 * kEarthMeanRadiusMetres, 1},
    };
    // Each case has its own tolerance. "one place" has none, so equal points must give exactly 0.
    for (const auto& c : cases) {
        EXPECT_NEAR(GreatCircleMetres(c.lat1, c.lon1, c.lat2, c.lon2), c.metres, c.tolerance)
            << c.what;
    }
}

// A zero latitude or a zero longitude counts as no fix. So do values beyond plus or minus 90 and
// 180, and NaN. The bounds 90 and 180 themselves are fixes.
TEST(GpsFix, PositionsThatAreFixes) {
    struct Case {
        double lat, lon;
        bool fix;
    } cases[] = {
        {37.5, 127.0, true}, {-33.9, 151.2, true}, {51.5, -0.12, true}, {0, 127.0, false},
        {37.5, 0, false},    {0, 0, false},        {90.1, 10, false},   {10, -180.5, false},
        {NAN, 10, false},    {90, 180, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsFixPosition(c.lat, c.lon), c.fix) << c.lat << "," << c.lon;
    }
}

// Records come in two forms. One has separate date fields, where a two-digit year such as 23 is
// read as 2023. The other has sUTC, a date-time value built with EncodeDateTime. Impossible days
// or hours, negative or oversized years, and huge or non-finite date-time values give no time
// rather than a wrong one.
TEST(GpsFix, ClockOfARecord) {
    auto fields = [](int y, int mo, int d, int h, int mi, int s) {
        TGPSDATA g;
        g.wYear = y;
        g.wMonth = mo;
        g.wDay = d;
        g.wHour = h;
        g.wMinute = mi;
        g.wSecond = s;
        return g;
    };
    auto days = [](double v) {
        TGPSDATA g;
        g.sUTC = v;
        return g;
    };
    struct Case {
        const char* what;
        TGPSDATA record;
        // Seconds as At gives them, or nullopt for no time.
        std::optional<int64_t> seconds;
    } cases[] = {
        {"two-digit year", fields(23, 4, 1, 12, 30, 5), At(2023, 4, 1, 12, 30, 5)},
        {"four-digit year", fields(2023, 4, 1, 23, 59, 59), At(2023, 4, 1, 23, 59, 59)},
        {"leap day", fields(24, 2, 29, 0, 0, 1), At(2024, 2, 29, 0, 0, 1)},
        {"no date stored", fields(0, 0, 0, 12, 30, 5), std::nullopt},
        {"a day that does not exist", fields(23, 2, 30, 12, 0, 0), std::nullopt},
        {"an hour that does not exist", fields(23, 4, 1, 24, 0, 0), std::nullopt},
        {"a negative year", fields(-1, 4, 1, 12, 0, 0), std::nullopt},
        {"date-time value", days(*EncodeDateTime(2023, 4, 1, 12, 30, 5)),
         At(2023, 4, 1, 12, 30, 5)},
        {"the readers' no-date value", days(*EncodeDateTime(2023, 4, 1, 0, 0, 0)), std::nullopt},
        {"damaged date-time value", days(1e300), std::nullopt},
        {"damaged, negative", days(-1e300), std::nullopt},
        {"not a number", days(NAN), std::nullopt},
        {"a year beyond 9999", fields(2147483647, 1, 1, 0, 0, 0), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FixTimeSeconds(c.record), c.seconds) << c.what;
    }
}

// Accepts a space between date and time, with or without seconds; missing seconds read as 0.
// Rejects a 'T' separator, a trailing colon, a sign, an empty text, and 29 February of a common
// year.
TEST(GpsFix, DateTextOfTheListing) {
    struct Case {
        const char* text;
        std::optional<int64_t> seconds;
    } cases[] = {
        {"2023-04-01 15:00:00", At(2023, 4, 1, 15, 0, 0)},
        {"2023-04-01 16:01", At(2023, 4, 1, 16, 1, 0)},
        {"2023-12-31 23:59:58", At(2023, 12, 31, 23, 59, 58)},
        {"2023-02-29 10:00", std::nullopt},
        {"2023-04-01T15:00:00", std::nullopt},
        {"2023-04-01 15:00:", std::nullopt},
        {"2023-04-01 +5:00", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateTextSeconds(c.text), c.seconds) << c.text;
    }
}

// Ten fixes moving north at a steady rate. A stored 50 is kept. Zero, a negative value, or 300 is
// replaced by the speed from the positions. Of the computed speeds, 0.5 m/s (1.8 km/h) reads as a
// standing car and 1000 m/s (3600 km/h) as a receiver jump; both give 0 and are not marked
// computed. 1.5 m/s gives 5.4 km/h.
TEST(ComputedSpeed, StoredOrFromThePositions) {
    // 10 m a second is 36 km/h.
    struct Case {
        const char* what;
        int storedKmh;
        double metresPerSecond;
        double kmh; // every second but the ends
        bool computed;
    } cases[] = {
        {"stored speed kept", 50, 10, 50, false},
        {"zero while moving", 0, 10, 36, true},
        {"no speed stored (300 and more) while moving", 300, 10, 36, true},
        {"negative while moving", -5, 10, 36, true},
        {"zero while standing", 0, 0, 0, false},
        {"zero while the fix wanders round a standing car", 0, 0.5, 0, false},
        {"zero while creeping", 0, 1.5, 5.4, true},
        {"a jump of the receiver is no speed", 0, 1000, 0, false},
    };
    for (const auto& c : cases) {
        test::FixRun run;
        run.seconds = 10;
        run.storedKmh = c.storedKmh;
        run.northMetresPerSecond = c.metresPerSecond;
        // One speed per fix, checked before indexing.
        const auto speeds = SpeedsOf(test::Fixes(run));
        ASSERT_EQ(speeds.size(), 10u);
        for (std::size_t i = 0; i < speeds.size(); ++i) {
            EXPECT_NEAR(speeds[i].kmh, c.kmh, 1e-6) << c.what << " at " << i;
            EXPECT_EQ(speeds[i].computed, c.computed) << c.what << " at " << i;
        }
    }
}

// Twelve fixes at 10 m/s with no stored speed, so every speed is either computed or 0.
TEST(ComputedSpeed, GapsInTheFixes) {
    test::FixRun run;
    run.seconds = 12;
    run.storedKmh = 0;
    auto gps = test::Fixes(run);
    // Seconds 3 and 8 to 10 have no position (8 s and 11 s are 3 s apart).
    for (int i : {3, 8, 9, 10}) {
        // A zero position is no fix, as the IsFixPosition cases show.
        gps[static_cast<std::size_t>(i)].dwLat = 0;
        gps[static_cast<std::size_t>(i)].dwLon = 0;
    }
    const auto speeds = SpeedsOf(gps);
    EXPECT_NEAR(speeds[2].kmh, 36, 1e-6); // from 1 and 4, across the gap
    EXPECT_TRUE(speeds[2].computed);
    EXPECT_EQ(speeds[3].kmh, 0); // no position, no speed
    EXPECT_FALSE(speeds[3].computed);
    // Fix 8 has no position, so only the step from fix 6 counts.
    EXPECT_NEAR(speeds[7].kmh, 36, 1e-6); // from 6 alone
    // Fix 7 lies 4 s before fix 11, whereas the 3 s from fix 1 to fix 4 was accepted.
    EXPECT_EQ(speeds[11].kmh, 0);         // its fix before is too far back
    EXPECT_FALSE(speeds[11].computed);
    EXPECT_NEAR(speeds[0].kmh, 36, 1e-6); // the first from the next alone
}

// Speeds are converted from km/h into the unit; an unknown unit such as 7 leaves km/h. Distances
// are converted from metres: 12345 m is 12.345 km, 1609.344 m is a mile, and 1852 m is a nautical
// mile.
TEST(ComputedSpeed, Units) {
    EXPECT_NEAR(SpeedInUnit(100, kSpeedUnitKmh), 100, 1e-9);
    EXPECT_NEAR(SpeedInUnit(100, kSpeedUnitMph), 62.1371, 1e-9);
    EXPECT_NEAR(SpeedInUnit(100, kSpeedUnitKnots), 53.9957, 1e-9);
    EXPECT_NEAR(SpeedInUnit(100, 7), 100, 1e-9);
    EXPECT_NEAR(DistanceInUnit(12345, kSpeedUnitKmh), 12.345, 1e-9);
    EXPECT_NEAR(DistanceInUnit(1609.344, kSpeedUnitMph), 1.0, 1e-5);
    EXPECT_NEAR(DistanceInUnit(1852, kSpeedUnitKnots), 1.0, 1e-4);
}

} // namespace
} // namespace tavolix
