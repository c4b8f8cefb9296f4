// How a trip is drawn, without a browser: colour bands, marks, the page's
// calls and the words in every language.
#include "fake_map_view.h"
#include "map/trip_drawing.h"
#include "map/trip_texts.h"
#include "sample_trip.h"
#include "settings/app_config.h"
#include "settings/lang_tables.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace tavolix {
namespace {

// Reads the last bracketed list of a page call as numbers, e.g.
// "tavolixMap.tripPoints(7,0,[1,2.5]);" gives 1 and 2.5; empty brackets give an empty vector
// because getline finds no item.
std::vector<double> Numbers(const std::string& call) {
    const auto open = call.find_last_of('[');
    const auto close = call.find(']', open);
    std::vector<double> out;
    std::stringstream in(call.substr(open + 1, close - open - 1));
    std::string item;
    while (std::getline(in, item, ',')) {
        out.push_back(std::stod(item));
    }
    return out;
}

// km/h edges step by 20 up to 140, so 19.9 is band 0, 20 is band 1, and anything from 140 up, even
// 400, is the top band 7. In mph the edges are tens of mph: 10 mph is 16.09 km/h, so 15 km/h stays
// in band 0 and 16.1 moves up. 10 knots is 18.52 km/h, which splits 18.0 from 18.6. Unknown unit 9
// bands like km/h.
TEST(TripDrawing, SpeedBandsInTheUsersUnit) {
    struct Case {
        double kmh;
        int unit;
        std::size_t band;
    } cases[] = {
        {0, kSpeedUnitKmh, 0},       {19.9, kSpeedUnitKmh, 0},   {20, kSpeedUnitKmh, 1},
        {139.9, kSpeedUnitKmh, 6},   {140, kSpeedUnitKmh, 7},    {400, kSpeedUnitKmh, 7},
        {15, kSpeedUnitMph, 0},      {16.1, kSpeedUnitMph, 1},   {113, kSpeedUnitMph, 7},
        {18.0, kSpeedUnitKnots, 0},  {18.6, kSpeedUnitKnots, 1}, {130, kSpeedUnitKnots, 7},
        {50, 9, SpeedBandOf(50, 0)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpeedBandOf(c.kmh, c.unit), c.band) << c.kmh << " km/h in unit " << c.unit;
    }
    // Each of the three units has one edge fewer than there are bands.
    for (int unit : {0, 1, 2}) {
        EXPECT_EQ(SpeedBandEdges(unit).size(), kSpeedBandCount - 1);
    }
}

TEST(TripDrawing, TextsBecomeSafeJavaScript) {
    struct Case {
        std::string text, js;
    } cases[] = {
        {"FILE0001.MOV", "\"FILE0001.MOV\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nbreak\ttab\x01", "\"line\\nbreak\\ttab\\u0001\""},
        {"</script>", "\"\\u003c/script>\""},
        {"録画ファイル：", "\"録画ファイル：\""},
        {"not UTF-8 \xff\"", "\"not UTF-8 \xff\\\"\""},
        {"sep \xe2\x80\xa8 \xe2\x80\xa9", "\"sep \\u2028 \\u2029\""},
        {"cut \xe2\x80", "\"cut \xe2\x80\""},
        {"", "\"\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsString(c.text), c.js) << c.text;
    }
    // JsDecimal rounds to the given places and drops trailing zeros and a bare point, so 40.0 at
    // one place is "40". A result that rounds to negative zero, NaN or infinity gives "0".
    EXPECT_EQ(JsDecimal(37.1234567, 6), "37.123457");
    EXPECT_EQ(JsDecimal(40.0, 1), "40");
    EXPECT_EQ(JsDecimal(-126.5, 6), "-126.5");
    EXPECT_EQ(JsDecimal(-0.0000001, 6), "0");
    EXPECT_EQ(JsDecimal(NAN, 6), "0");
    EXPECT_EQ(JsDecimal(INFINITY, 1), "0");
}

TEST(TripDrawing, PageCallsCarryEveryPointOnce) {
    const test::SampleTrip s = test::MakeSampleTrip();
    const Trip& trip = s.trip;
    // Three recordings of 60 fixes each make 180 points.
    ASSERT_EQ(trip.points.size(), 180u);

    // Drawing 7 in mph: the call carries the km/h-to-mph factor, the band edges in mph and the
    // names passed through JsString.
    const std::string begin = TripBeginCall(trip, 7, true, kSpeedUnitMph);
    EXPECT_NE(begin.find("draw:7,fit:true,unit:1,factor:0.621371"), std::string::npos) << begin;
    EXPECT_NE(begin.find("edges:[10,20,30,40,50,60,70]"), std::string::npos) << begin;
    EXPECT_NE(begin.find("names:[\"0.MOV\",\"1.MOV\",\"2 \\\"\\u003c/script>\\\" \xff.MOV\"]"),
              std::string::npos)
        << begin;
    EXPECT_NE(begin.find("count:180"), std::string::npos) << begin;

    std::vector<double> all;
    // Pieces of 70 starting at 0, 70 and 140 hold 70, 70 and 40 points, eight numbers each.
    for (std::size_t from = 0; from < 180; from += 70) {
        const std::string call = TripPointsCall(trip, 7, kSpeedUnitMph, from, 70);
        EXPECT_EQ(call.rfind("tavolixMap.tripPoints(7," + std::to_string(from) + ",[", 0), 0u);
        const auto n = Numbers(call);
        EXPECT_EQ(n.size(), std::min<std::size_t>(70, 180 - from) * 8);
        all.insert(all.end(), n.begin(), n.end());
    }
    ASSERT_EQ(all.size(), 180u * 8);
    for (std::size_t k = 0; k < 180; ++k) {
        const TripPoint& p = trip.points[k];
        // The eight numbers per point are: latitude, longitude, speed still in km/h whatever the
        // unit, band in the chosen unit, computed flag, row counted from the trip's first row,
        // second in the recording, and time.
        const double* v = &all[k * 8];
        EXPECT_NEAR(v[0], p.lat, 5e-7);
        EXPECT_NEAR(v[1], p.lon, 5e-7);
        EXPECT_NEAR(v[2], p.speed.kmh, 0.05);
        EXPECT_EQ(v[3], static_cast<double>(SpeedBandOf(p.speed.kmh, kSpeedUnitMph)));
        EXPECT_EQ(v[4], p.speed.computed ? 1 : 0);
        EXPECT_EQ(v[5], p.row - trip.firstRow);
        EXPECT_EQ(v[6], p.second);
        EXPECT_EQ(v[7], static_cast<double>(*p.time));
    }
    // The second recording stored no speed: computed, 36 km/h.
    EXPECT_EQ(all[90 * 8 + 4], 1);
    EXPECT_NEAR(all[90 * 8 + 2], 36, 0.2);
    // A piece starting at 180, the end, carries an empty list. The end call lists the point
    // indices where recordings 1 and 2 begin.
    EXPECT_EQ(TripPointsCall(trip, 7, 0, 180, 70), "tavolixMap.tripPoints(7,180,[]);");
    EXPECT_EQ(TripEndCall(trip, 7), "tavolixMap.tripEnd(7,[60,120]);");
}

TEST(TripDrawing, EventsHaveAPlaceAndAPlayTarget) {
    const test::SampleTrip s = test::MakeSampleTrip();
    // The braking falls between 40 and 41.4 seconds of row 0, and the impact belongs to the last
    // row. Each mark takes its point's position, the row's start plus whole seconds as its time,
    // and a play target three seconds earlier.
    const auto marks = EventMarks(s.trip);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].kind, EventKind::HardBraking);
    EXPECT_EQ(marks[0].row, 0);
    EXPECT_GE(marks[0].second, 40);
    EXPECT_LT(marks[0].second, 41.4);
    const TripPoint& at = s.trip.points[*s.trip.events[0].point];
    EXPECT_EQ(marks[0].lat, at.lat);
    EXPECT_EQ(marks[0].lon, at.lon);
    EXPECT_EQ(marks[0].time, test::kSampleTripStart + static_cast<int64_t>(marks[0].second));
    EXPECT_EQ(marks[0].play, (PlayTarget{0, marks[0].second - 3}));
    EXPECT_EQ(marks[1].kind, EventKind::ImpactRecording);
    EXPECT_EQ(marks[1].row, 2);
    EXPECT_EQ(marks[1].play, (PlayTarget{2, marks[1].second - 3}));

    const std::string call = EventMarksCall(marks);
    // The call lists each mark as an array led by its kind's number: 0 for the braking first, 4
    // for the impact.
    EXPECT_EQ(call.rfind("tavolixMap.showEvents([[0,", 0), 0u) << call;
    EXPECT_NE(call.find("],[4,"), std::string::npos) << call;

    // Events of a recording without fixes have no place on the map.
    Trip bare = s.trip;
    // An event whose point is unset is left out of the marks.
    bare.events[0].point.reset();
    EXPECT_EQ(EventMarks(bare).size(), 1u);
}

// The trip holds rows 3 to 6. A shown range sharing any row with it, even only row 3, is the same
// trip grown. Ranges 0 to 2 and 7 to 9 miss it, and 0 to -1 holds no rows.
TEST(TripDrawing, AnotherTripOrTheSameOneGrown) {
    Trip t;
    t.firstRow = 3;
    t.lastRow = 6;
    struct Case {
        int shownFirst, shownLast;
        bool another;
    } cases[] = {{3, 6, false}, {3, 4, false}, {5, 9, false}, {0, 3, false},
                 {0, 2, true},  {7, 9, true},  {0, -1, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsAnotherTrip(c.shownFirst, c.shownLast, t), c.another)
            << c.shownFirst << "-" << c.shownLast;
    }
}

TEST(TripDrawing, TheFakeMapKeepsWhatTheWindowGave) {
    const test::SampleTrip s = test::MakeSampleTrip();
    test::FakeMapView map;
    // Calls made through the IMapView interface land in the fake's fields (trip, events, marker
    // row and second, unit), and ClearTrip empties the trip.
    IMapView& view = map;
    view.SetSpeedUnit(2);
    view.ShowTrip(s.trip);
    view.ShowEvents(EventMarks(s.trip));
    view.MoveTripMarker(1, 12.5);
    ASSERT_TRUE(map.trip);
    EXPECT_EQ(map.trip->points.size(), 180u);
    EXPECT_EQ(map.events.size(), 2u);
    EXPECT_EQ(map.marker, (std::pair<int, double>{1, 12.5}));
    EXPECT_EQ(map.speedUnit, 2);
    view.ClearTrip();
    EXPECT_FALSE(map.trip);
}

TEST(TripTexts, SummaryInEveryLanguageAndUnit) {
    const LangTables tables = prLoadLangTables();
    TripSummary s;
    s.start = test::At(2023, 4, 2, 8, 0, 5);
    s.end = test::At(2023, 4, 2, 10, 0, 4);
    s.durationSeconds = 7199;
    s.distanceMetres = 98765;
    s.averageKmh = 49.39;
    s.topKmh = 112.4;
    s.topComputed = true;
    s.events = 3;
    s.recordings = 120;
    // 98765 m is 98.8 km, 61.4 miles or 53.3 nautical miles. 49.39 km/h rounds to 49, or 31 mph
    // and 27 knots. The computed top of 112.4 km/h gives 112, 70 and 61 with its note, and 7199 s
    // is 1:59:59.
    struct Case {
        const TLangTable* table;
        int unit;
        std::vector<std::string> lines;
    } cases[] = {
        {&tables.eng,
         kSpeedUnitKmh,
         {"Trip", "Start: 2023-04-02 08:00:05", "End: 2023-04-02 10:00:04", "Duration: 1:59:59",
          "Distance: 98.8 km", "Average speed: 49 km/h",
          "Top speed: 112 km/h (computed from positions)", "Events: 3", "Recordings: 120"}},
        {&tables.jap,
         kSpeedUnitMph,
         {"走行", "開始：2023-04-02 08:00:05", "終了：2023-04-02 10:00:04", "所要時間：1:59:59",
          "距離：61.4 マイル", "平均速度：31 mi/h", "最高速度：70 mi/h（位置から算出）",
          "イベント：3", "録画数：120"}},
        {&tables.kor,
         kSpeedUnitKnots,
         {"주행", "시작: 2023-04-02 08:00:05", "종료: 2023-04-02 10:00:04", "소요 시간: 1:59:59",
          "거리: 53.3 해리", "평균 속도: 27 노트", "최고 속도: 61 노트 (위치로 계산)", "이벤트: 3",
          "녹화 수: 120"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TripSummaryLines(s, c.unit, *c.table), c.lines);
    }
    // An empty summary shows -- for the start and a zero duration.
    TripSummary none;
    const auto lines = TripSummaryLines(none, kSpeedUnitKmh, tables.eng);
    EXPECT_EQ(lines[1], "Start: --");
    EXPECT_EQ(lines[3], "Duration: 0:00:00");
}

TEST(TripTexts, EveryWordOfThePageInEveryLanguage) {
    const LangTables tables = prLoadLangTables();
    for (const TLangTable* table : {&tables.eng, &tables.jap, &tables.kor}) {
        const TripMapTexts t = TripMapTextsFrom(*table);
        for (const std::string* s :
             {&t.timeLabel, &t.speedLabel, &t.recordingLabel, &t.computedSpeed, &t.playFromHere,
              &t.legendSpeed, &t.legendComputed, &t.legendJoin, &t.playFromBefore}) {
            EXPECT_FALSE(s->empty());
        }
        for (const auto& s : t.speedUnits) {
            EXPECT_FALSE(s.empty());
        }
        // Event names 0 to 6 in the texts match EventName for each kind, in each language.
        for (int k = 0; k < 7; ++k) {
            EXPECT_FALSE(t.eventNames[k].empty());
            EXPECT_EQ(t.eventNames[k], EventName(static_cast<EventKind>(k), *table));
        }
        const std::string call = TripTextsCall(t);
        EXPECT_EQ(call.rfind("tavolixMap.setTexts({time:", 0), 0u);
    }
    EXPECT_EQ(TripMapTextsFrom(tables.jap).eventNames[0], "急ブレーキ");
    EXPECT_EQ(TripMapTextsFrom(tables.kor).speedUnits[2], "노트");
}

TEST(TripTexts, ClockAndDuration) {
    // ClockText pads every field, leap day included. DurationText lets hours pass 99 and shows a
    // negative span as zero.
    EXPECT_EQ(ClockText(test::At(2023, 12, 31, 23, 59, 59)), "2023-12-31 23:59:59");
    EXPECT_EQ(ClockText(test::At(2024, 2, 29, 0, 0, 0)), "2024-02-29 00:00:00");
    EXPECT_EQ(DurationText(0), "0:00:00");
    EXPECT_EQ(DurationText(3725), "1:02:05");
    EXPECT_EQ(DurationText(100 * 3600), "100:00:00");
    EXPECT_EQ(DurationText(-5), "0:00:00");
}

TEST(TripSettings, EventThresholdsFromTheFile) {
    // A folder named by process id keeps concurrent runs apart; it is removed at the end.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("tavolix-trip-conf-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    struct Case {
        const char* content;
        char separator;
        std::optional<double> brake, accel, turn, impact;
    } cases[] = {
        {"[EVENTS]\nBRAKE_G=0.3\nACCEL_G=0.25\nTURN_G=0.5\nIMPACT_G=2\n", '.', 0.3, 0.25, 0.5, 2},
        {"[EVENTS]\nBRAKE_G=0,45\n", ',', 0.45, {}, {}, {}},
        {"[EVENTS]\nBRAKE_G=0\nACCEL_G=-1\nTURN_G=lots\nIMPACT_G=17\n", '.', {}, {}, {}, {}},
        {"[CONF]\nSPEED=1\n", '.', {}, {}, {}, {}},
    };
    // A comma separator reads 0,45 as 0.45. Zero, negative, non-numeric and 17 g values give no
    // threshold while 2 is kept, and a file without [EVENTS] gives none.
    int n = 0;
    for (const auto& c : cases) {
        const auto path = folder / ("conf" + std::to_string(n++) + ".ini");
        std::ofstream(path) << c.content;
        // Each case is written to its own file and read back through TIniFile.
        const EventThresholdSettings s = LoadEventThresholds(TIniFile(path), c.separator);
        EXPECT_EQ(s.brakeG, c.brake) << c.content;
        EXPECT_EQ(s.accelG, c.accel) << c.content;
        EXPECT_EQ(s.turnG, c.turn) << c.content;
        EXPECT_EQ(s.impactG, c.impact) << c.content;
    }
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace tavolix
