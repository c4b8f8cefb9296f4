/*
 * Checks TRouteDrawer against a FakeMapView that records what it is asked to draw. Each test feeds
 * prDrawRoute one second at a time, passing that second's fix and the whole fix vector. The call
 * for second s centres on fix s, puts the circle on fix s+1 and keeps fix s+1 in Points() slot s,
 * so the line runs one second ahead.
 */
#include "fake_map_view.h"
#include "map/route_drawer.h"

#include <gtest/gtest.h>

using namespace tavolix;
using namespace tavolix::test;

namespace {
// Fixes step 0.0001 degrees in both latitude and longitude per second; Route(5) from the default
// 37.0, 127.0 ends at 37.0004, 127.0004.
std::vector<TGPSDATA> Route(int n, double lat0 = 37.0, double lon0 = 127.0) {
    std::vector<TGPSDATA> gps(n);
    for (int i = 0; i < n; ++i) {
        gps[i].dwLat = lat0 + i * 0.0001;
        gps[i].dwLon = lon0 + i * 0.0001;
    }
    return gps;
}
MapCoordinate At(const std::vector<TGPSDATA>& gps, int i) {
    return {gps[i].dwLat, gps[i].dwLon};
}
} // namespace

TEST(RouteDrawer, FollowsTheSampleAndRunsOneSecondAhead) {
    FakeMapView map;
    TRouteDrawer drawer;
    auto gps = Route(5);
    for (int s = 0; s < 3; ++s) {
        drawer.prDrawRoute(map, s, gps[s].dwLat, gps[s].dwLon, gps);
    }
    // After seconds 0 to 2 the centre is fix 2, while the circle and the line's last point are fix
    // 3.
    EXPECT_EQ(map.center, At(gps, 2));
    ASSERT_EQ(map.circles.size(), 1u);
    EXPECT_EQ(map.circles[0], At(gps, 3));
    ASSERT_EQ(drawer.Points().size(), 3u);
    EXPECT_EQ(drawer.Points()[2], At(gps, 3));
    ASSERT_EQ(map.lines.size(), 1u); // one line, extended
    EXPECT_EQ(map.lines.begin()->second, drawer.Points());
    EXPECT_EQ(map.lastStyle.stroke, (MapColour{0, 255, 43}));
    EXPECT_EQ(map.lastStyle.strokeWidth, 3);
    EXPECT_FALSE(map.closed);
    EXPECT_EQ(map.lastRadius, 5.0);
    EXPECT_EQ(map.lastCircle.fill, (MapColour{0, 0, 255}));
    EXPECT_EQ(map.lastCircle.stroke, (MapColour{172, 172, 255}));
    EXPECT_EQ(map.lastCircle.strokeWidth, 5);
    EXPECT_EQ(map.depth, 0);
}

// Second 2 of three fixes has no fix ahead, so only the centre moves: no circle and no line.
TEST(RouteDrawer, LastSampleOnlyCentres) {
    FakeMapView map;
    TRouteDrawer drawer;
    auto gps = Route(3);
    drawer.prDrawRoute(map, 2, gps[2].dwLat, gps[2].dwLon, gps);
    EXPECT_EQ(map.center, At(gps, 2));
    EXPECT_TRUE(map.circles.empty());
    EXPECT_TRUE(map.lines.empty());
}

TEST(RouteDrawer, MissingNextFixTakesThisOneAlsoInTheArray) {
    FakeMapView map;
    TRouteDrawer drawer;
    auto gps = Route(4);
    // A zero fix in slot 2 counts as missing: drawing second 1 copies fix 1 into slot 2 of the
    // caller's own vector, and the circle sits on fix 1.
    gps[2].dwLat = 0;
    gps[2].dwLon = 0;
    drawer.prDrawRoute(map, 1, gps[1].dwLat, gps[1].dwLon, gps);
    EXPECT_EQ(gps[2].dwLat, gps[1].dwLat);
    EXPECT_EQ(gps[2].dwLon, gps[1].dwLon);
    EXPECT_EQ(map.circles.at(0), At(gps, 1));
}

TEST(RouteDrawer, FirstShownSampleLaterKeepsEarlierSlots) {
    FakeMapView map;
    TRouteDrawer drawer;
    auto first = Route(10, 35.0, 139.0);
    for (int s = 0; s < 8; ++s) {
        drawer.prDrawRoute(map, s, first[s].dwLat, first[s].dwLon, first);
    }
    auto second = Route(10, 40.0, -74.0);
    // Second 3 of another file overwrites slot 3 and cuts Points() to four entries, so slots 0 to
    // 2 keep the first file's fixes and a second line appears.
    drawer.prDrawRoute(map, 3, second[3].dwLat, second[3].dwLon, second);
    // Slots 0..2 still hold the first file's points; the lines of the first file stay.
    ASSERT_EQ(drawer.Points().size(), 4u);
    EXPECT_EQ(drawer.Points()[0], At(first, 1));
    EXPECT_EQ(drawer.Points()[3], At(second, 4));
    EXPECT_EQ(map.lines.size(), 2u);
    // Sample 0 of a file starts its route again.
    drawer.prDrawRoute(map, 0, second[0].dwLat, second[0].dwLon, second);
    ASSERT_EQ(map.lines.size(), 1u);
    // Second 0 drops both old lines and starts one holding only fix 1.
    EXPECT_EQ(map.lines.begin()->second, std::vector<MapCoordinate>{At(second, 1)});
}

TEST(RouteDrawer, SeekingBackKeepsThePictureWithoutNewLines) {
    FakeMapView map;
    TRouteDrawer drawer;
    auto gps = Route(20);
    for (int s = 0; s < 15; ++s) {
        drawer.prDrawRoute(map, s, gps[s].dwLat, gps[s].dwLon, gps);
    }
    const auto before = map.lines;
    for (int s = 5; s < 10; ++s) {
        drawer.prDrawRoute(map, s, gps[s].dwLat, gps[s].dwLon, gps);
    }
    EXPECT_EQ(map.lines, before); // the longer line already covers these
    for (int s = 10; s < 19; ++s) {
        drawer.prDrawRoute(map, s, gps[s].dwLat, gps[s].dwLon, gps);
    }
    // Continuing from 10 to 18 extends the one line to fixes 1 to 19, which is 19 points.
    ASSERT_EQ(map.lines.size(), 1u);
    EXPECT_EQ(map.lines.begin()->second.size(), 19u);
}

TEST(RouteDrawer, AnHourOfRouteSendsEachPointOnce) {
    FakeMapView map;
    TRouteDrawer drawer;
    auto gps = Route(3601);
    for (int s = 0; s < 3600; ++s) {
        drawer.prDrawRoute(map, s, gps[s].dwLat, gps[s].dwLon, gps);
    }
    EXPECT_EQ(map.lines.size(), 1u);
    // Each second sends only its new point, so 3600 seconds make 3600 points sent.
    EXPECT_EQ(map.pointsSent, 3600u);
}

TEST(RouteDrawer, NewCatalogueClearsLinesOnly) {
    FakeMapView map;
    TRouteDrawer drawer;
    auto gps = Route(5);
    drawer.prDrawRoute(map, 0, gps[0].dwLat, gps[0].dwLon, gps);
    drawer.prDrawRoute(map, 1, gps[1].dwLat, gps[1].dwLon, gps);
    // NewCatalogue drops the lines from the map but leaves the position circle and the drawer's
    // Points() as they were.
    drawer.NewCatalogue(map);
    EXPECT_TRUE(map.lines.empty());
    EXPECT_EQ(map.circles.size(), 1u);
    EXPECT_EQ(drawer.Points().size(), 2u);
}
