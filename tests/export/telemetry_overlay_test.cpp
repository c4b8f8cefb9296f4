// The overlay text of a clip from the telemetry, as the window shows it.
#include "export/telemetry_overlay.h"

#include <gtest/gtest.h>

namespace tavolix::exporting {
namespace {

route::FileTelemetry Drive() {
    route::FileTelemetry t;
    t.file = "/card/20230401_123045.MP4";
    t.model = "KX640T";
    for (int i = 0; i < 3; ++i) {
        TGPSDATA g;
        g.dwLat = 37.5;
        g.dwLon = i == 2 ? 0 : 127.25; // a missing longitude takes the one before
        g.usSpeed = 50 + 10 * i;
        g.wYear = 23;
        g.wMonth = 4;
        g.wDay = 1;
        g.wHour = 12;
        g.wMinute = 30;
        g.wSecond = 45 + i;
        t.entry.arrGPSDATA.push_back(g);
    }
    return t;
}

ClipMoment At(double seconds, std::size_t piece = 0) {
    ClipMoment m;
    m.piece = piece;
    m.file = "/card/20230401_123045.MP4";
    m.recordingSeconds = seconds;
    m.recordingDuration = 3;
    return m;
}

TEST(TelemetryOverlay, LinesFollowTheDisplayRules) {
    route::FileTelemetry failed;
    failed.error = "cannot read";
    OverlayFields mph;
    mph.speedUnit = 1;
    mph.position = false;
    OverlayFields comma;
    comma.decimalSeparator = ',';
    comma.dateTime = false;
    OverlayFields defaultPosition;
    defaultPosition.defaultLat = 37.5;
    defaultPosition.defaultLon = 127.25;
    defaultPosition.dateTime = false;
    struct Case {
        OverlayFields fields;
        ClipMoment moment;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        // A picture in [s, s+1) seconds of its recording shows the fix of
        // second s: the one of 12:30:46 from 1.0 s to just before 2.0 s.
        {{}, At(1.6), {"2023-04-01 12:30:46", "60 km/h   37.500000, 127.250000"}},
        {{}, At(1.0), {"2023-04-01 12:30:46", "60 km/h   37.500000, 127.250000"}},
        {{}, At(1.4), {"2023-04-01 12:30:46", "60 km/h   37.500000, 127.250000"}},
        {{}, At(0.96), {"2023-04-01 12:30:45", "50 km/h   37.500000, 127.250000"}},
        {{}, At(2.0), {"2023-04-01 12:30:47", "70 km/h   37.500000, 127.250000"}},
        {mph, At(1.6), {"2023-04-01 12:30:46", "37 mph"}},
        {comma, At(1.6), {"60 km/h   37,500000, 127,250000"}},
        {defaultPosition, At(1.6), {"60 km/h   --"}},
        // The first second shows the first fix; past the last second there
        // is nothing to show.
        {{}, At(0.0), {"2023-04-01 12:30:45", "50 km/h   37.500000, 127.250000"}},
        {{}, At(2.96), {"2023-04-01 12:30:47", "70 km/h   37.500000, 127.250000"}},
        {{}, At(3.0), {"--", "-- km/h   --"}},
        // A recording whose telemetry could not be read.
        {{}, At(1.6, 1), {"--", "-- km/h   --"}},
    };
    for (const auto& c : cases) {
        TelemetryOverlayText text(c.fields, {Drive(), failed});
        EXPECT_EQ(text(c.moment), c.lines) << c.moment.recordingSeconds;
    }
}

TEST(TelemetryOverlay, ASpeedComputedFromThePositionsIsMarked) {
    // Stored zero in the middle second while the car moved 22.24 m a second.
    route::FileTelemetry t = Drive();
    for (int i = 0; i < 3; ++i) {
        t.entry.arrGPSDATA[static_cast<std::size_t>(i)].dwLat = 37.5 + 0.0002 * i;
        t.entry.arrGPSDATA[static_cast<std::size_t>(i)].dwLon = 127.25;
    }
    t.entry.arrGPSDATA[1].usSpeed = 0;
    OverlayFields speedOnly;
    speedOnly.dateTime = speedOnly.position = false;
    OverlayFields mph = speedOnly;
    mph.speedUnit = 1;
    struct Case {
        OverlayFields fields;
        double seconds;
        std::string line;
    };
    const std::vector<Case> cases = {
        {speedOnly, 0.5, "50 km/h"},
        {speedOnly, 1.5, "\u224880 km/h"},
        {mph, 1.5, "\u224850 mph"},
        {speedOnly, 2.5, "70 km/h"},
    };
    for (const auto& c : cases) {
        TelemetryOverlayText text(c.fields, {t});
        EXPECT_EQ(text(At(c.seconds)), std::vector<std::string>{c.line}) << c.seconds;
    }
}

TEST(TelemetryOverlay, FieldLists) {
    EXPECT_FALSE(ParseOverlayFields(""));
    EXPECT_FALSE(ParseOverlayFields("speed,altitude"));
    const auto some = ParseOverlayFields("speed,g");
    ASSERT_TRUE(some);
    EXPECT_TRUE(some->speed && some->gValues && !some->dateTime && !some->position);
    const auto all = ParseOverlayFields("all");
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->speed && all->gValues && all->dateTime && all->position);
}

} // namespace
} // namespace tavolix::exporting
