// Trips of a catalogue: which recordings join, how they change as the
// readers finish, and what a trip tells of itself.
#include "drive_records.h"
#include "telemetry/gps_fix.h"
#include "telemetry/trip.h"

#include <gtest/gtest.h>

namespace tavolix {
namespace {

using test::At;
using test::ClockField;
using test::FixRun;
using Spans = std::vector<std::pair<int, int>>;

// The base instant that every drive and file time in this file is offset from.
const int64_t T = At(2023, 4, 1, 12, 0, 0);

// One listed recording. Aggregate order matters: {Drive(T), T} sets telemetry and fileTime, and a
// third value replaces the model. Telemetry left nullopt means the row is never passed to
// SetTelemetry.
struct ListedRow {
    std::optional<FixRun> telemetry = std::nullopt; // none: not read yet
    std::optional<int64_t> fileTime = std::nullopt;
    std::string model = "KX310P";
    RecordingClass recordingClass = RecordingClass::Normal;
    std::vector<TGSensorData> samples = {};
};

// The start latitude moves 10 m north per second after T (the divisor is metres per degree).
// Consecutive drives therefore continue one another's track, as the summary's 10 m/s distance
// expects.
FixRun Drive(int64_t start, int seconds = 60, ClockField clock = ClockField::DateFields) {
    FixRun r;
    r.start = start;
    r.seconds = seconds;
    r.clock = clock;
    r.lat = 37.5 + static_cast<double>(start - T) * 10 / 111195.0802335329;
    return r;
}

// Telemetry with neither positions nor a clock, so such a row can only join a trip by its file
// time.
FixRun NoFix(int seconds = 60) {
    FixRun r;
    r.seconds = seconds;
    r.positions = false;
    r.clock = ClockField::None;
    return r;
}

// Only listing data is built here: path, name, model, file time and class. Telemetry arrives later
// through Read, as a real reader's would.
std::vector<TripRecording> Listing(const std::vector<ListedRow>& rows) {
    std::vector<TripRecording> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        TripRecording r;
        r.path = "/card/" + std::to_string(i) + ".MOV";
        r.name = std::to_string(i) + ".MOV";
        r.model = rows[i].model;
        r.fileTime = rows[i].fileTime;
        r.recordingClass = rows[i].recordingClass;
        out.push_back(r);
    }
    return out;
}

// Dereferences the row's telemetry, so it may only be called for rows that have some.
void Read(TripBook& book, const std::vector<ListedRow>& rows, int row) {
    const auto& given = rows[static_cast<std::size_t>(row)];
    book.SetTelemetry(row, test::Fixes(*given.telemetry), given.samples);
}

// Resets to the listing, then reads every row that has telemetry in row order. Rows left nullopt
// stay unread.
TripBook Book(const std::vector<ListedRow>& rows) {
    TripBook book;
    book.Reset(Listing(rows));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        if (rows[static_cast<std::size_t>(i)].telemetry) {
            Read(book, rows, i);
        }
    }
    return book;
}

// Inclusive first and last row of each trip, in trip order.
Spans SpansOf(const TripBook& book) {
    Spans out;
    for (int t = 0; t < book.TripCount(); ++t) {
        out.push_back(book.TripRows(t));
    }
    return out;
}

// Recordings join when the next starts at most 119 s after the previous one's last second.
// Example: a drive from T to T+59, then one at T+178, joins. A clock going back, a day's jump or a
// change of model splits them. Rows without a usable clock or reading fall back to file times.
TEST(Trips, WhichRecordingsJoin) {
    const int64_t midnight = At(2023, 4, 2, 0, 0, 0);
    struct Case {
        const char* what;
        std::vector<ListedRow> rows;
        Spans trips;
    } cases[] = {
        {"back to back", {{Drive(T)}, {Drive(T + 60)}, {Drive(T + 120)}}, {{0, 2}}},
        {"a gap of 119 s joins, one of 121 s does not",
         {{Drive(T)}, {Drive(T + 59 + 119)}, {Drive(T + 59 + 119 + 59 + 121)}},
         {{0, 1}, {2, 2}}},
        {"overlapping by half a minute (a copy kept for an event)",
         {{Drive(T)}, {Drive(T + 30)}},
         {{0, 1}}},
        {"the clock going back ten minutes", {{Drive(T)}, {Drive(T - 600)}}, {{0, 0}, {1, 1}}},
        {"across midnight", {{Drive(midnight - 60)}, {Drive(midnight + 30)}}, {{0, 1}}},
        {"across midnight on the date-time clock",
         {{Drive(midnight - 60, 60, ClockField::Days)},
          {Drive(midnight + 30, 60, ClockField::Days)}},
         {{0, 1}}},
        {"the same hour a day later",
         {{Drive(midnight - 60)}, {Drive(midnight + 86400 - 30)}},
         {{0, 0}, {1, 1}}},
        {"a recording without fixes joins by the file times",
         {{Drive(T), T}, {NoFix(), T + 60}, {Drive(T + 120), T + 120}},
         {{0, 2}}},
        {"file times ten minutes apart do not",
         {{Drive(T), T}, {NoFix(), T + 600}, {NoFix(), T + 660}},
         {{0, 0}, {1, 2}}},
        {"file times stamped at the recordings' ends",
         {{NoFix(180), T + 180}, {NoFix(180), T + 360}, {NoFix(180), T + 540}},
         {{0, 2}}},
        {"fixes without a clock join by the file times",
         {{Drive(T, 60, ClockField::None), T}, {Drive(T + 60, 60, ClockField::None), T + 60}},
         {{0, 1}}},
        {"no fixes and no file time stand alone",
         {{Drive(T), T}, {NoFix()}, {Drive(T + 120), T + 120}},
         {{0, 0}, {1, 1}, {2, 2}}},
        {"a folder of two cameras",
         {{Drive(T, 60, ClockField::Days), T, "KX520MOV"},
          {Drive(T + 60, 60, ClockField::Days), T + 60, "KX520MOV"},
          {Drive(T + 120), T + 120, "KX310P"},
          {Drive(T + 180), T + 180, "KX310P"}},
         {{0, 1}, {2, 3}}},
        {"recordings not read yet join by their file times",
         {{Drive(T), T}, {std::nullopt, T + 60}, {std::nullopt, T + 900}},
         {{0, 1}, {2, 2}}},
        {"one recording", {{Drive(T)}}, {{0, 0}}},
        {"none", {}, {}},
    };
    // Besides the spans, every row inside a trip must map back to that trip through TripOfRow.
    for (const auto& c : cases) {
        const TripBook book = Book(c.rows);
        EXPECT_EQ(SpansOf(book), c.trips) << c.what;
        for (int t = 0; t < book.TripCount(); ++t) {
            for (int row = book.TripRows(t).first; row <= book.TripRows(t).second; ++row) {
                EXPECT_EQ(book.TripOfRow(row), t) << c.what;
            }
        }
    }
}

// Reading a row returns the span it affected. Rows 0, 1 and 3 to 5 leave the trips as the file
// times made them. Row 2 ends 1 s before... rather, row 2 starts 1 s after row 1 ends and 601 s
// before row 4... before row 3, so it joins the first drive.
TEST(Trips, ALateReadingReDerivesOnlyWhatItTouches) {
    // Two drives of three recordings, ten minutes apart; the third recording
    // of the first drive has no file time, so until it is read it stands alone.
    std::vector<ListedRow> rows = {{Drive(T), T},
                                   {Drive(T + 60), T + 60},
                                   {Drive(T + 120), std::nullopt},
                                   {Drive(T + 780), T + 780},
                                   {Drive(T + 840), T + 840},
                                   {Drive(T + 900), T + 900}};
    // Reset alone already splits the rows by file time, before any telemetry is read.
    TripBook book;
    book.Reset(Listing(rows));
    EXPECT_EQ(SpansOf(book), (Spans{{0, 1}, {2, 2}, {3, 5}}));

    struct Step {
        int row;
        TripChange change;
        Spans trips;
    } steps[] = {
        {0, {0, 1}, {{0, 1}, {2, 2}, {3, 5}}},
        {1, {0, 1}, {{0, 1}, {2, 2}, {3, 5}}},
        {4, {3, 5}, {{0, 1}, {2, 2}, {3, 5}}},
        {5, {3, 5}, {{0, 1}, {2, 2}, {3, 5}}},
        {3, {3, 5}, {{0, 1}, {2, 2}, {3, 5}}},
        {2, {0, 2}, {{0, 2}, {3, 5}}}, // read late: it joins the first drive, not the second
        {0, {0, 2}, {{0, 2}, {3, 5}}}, // read again
    };
    for (const auto& s : steps) {
        const TripChange change =
            book.SetTelemetry(s.row, test::Fixes(*rows[static_cast<std::size_t>(s.row)].telemetry),
                              std::vector<TGSensorData>{});
        EXPECT_EQ(change.firstRow, s.change.firstRow) << "reading " << s.row;
        EXPECT_EQ(change.lastRow, s.change.lastRow) << "reading " << s.row;
        EXPECT_EQ(SpansOf(book), s.trips) << "reading " << s.row;
        // A row reads as read after SetTelemetry, including one read a second time.
        EXPECT_TRUE(book.IsRead(s.row));
    }
    // Rows outside 0 to 5 return an empty change and do not throw.
    EXPECT_TRUE(book.SetTelemetry(6, {}, {}).Empty());
    EXPECT_TRUE(book.SetTelemetry(-1, {}, {}).Empty());
}

// Reset drops every reading and trip. The new listing is judged only on its own rows.
TEST(Trips, AReloadStartsAfresh) {
    std::vector<ListedRow> first = {
        {Drive(T), T}, {Drive(T + 60), T + 60}, {Drive(T + 120), T + 120}};
    TripBook book = Book(first);
    ASSERT_EQ(SpansOf(book), (Spans{{0, 2}}));
    // 180 points are three recordings of one fix per second.
    ASSERT_EQ(book.BuildTrip(0).points.size(), 180u);

    // The same card listed again, one recording fewer: nothing read yet.
    std::vector<ListedRow> second = {{Drive(T), T}, {Drive(T + 300), std::nullopt}};
    book.Reset(Listing(second));
    EXPECT_EQ(SpansOf(book), (Spans{{0, 0}, {1, 1}}));
    EXPECT_FALSE(book.IsRead(0));
    EXPECT_TRUE(book.BuildTrip(0).points.empty());
    Read(book, second, 0);
    Read(book, second, 1);
    // Row 1 starts 241 s after row 0 ends, beyond the 119 s join limit.
    EXPECT_EQ(SpansOf(book), (Spans{{0, 0}, {1, 1}})); // four minutes are missing
    EXPECT_EQ(book.BuildTrip(1).points.size(), 60u);

    // A recording read again with other telemetry (its file was replaced).
    const FixRun later = Drive(T + 59 + 120);
    EXPECT_EQ(book.SetTelemetry(1, test::Fixes(later), std::vector<TGSensorData>{}).lastRow, 1);
    EXPECT_EQ(SpansOf(book), (Spans{{0, 1}}));
}

// Row c has no positions, so the route is 120 points from a and b. joins marks index 60, where b's
// points begin, and each point keeps its row and second within it.
TEST(Trips, RouteJoinsAndSummary) {
    // Two recordings north at 10 m/s, the car stored no speed in the second;
    // a minute's break with the engine off, and a third without fixes.
    FixRun a = Drive(T);
    a.storedKmh = 40;
    FixRun b = Drive(T + 60);
    b.storedKmh = 0;
    FixRun c = Drive(T + 150, 30);
    // A latitude far from the others: had c's positions entered the route, the distance would be
    // far above 1190 m.
    c.lat = 40;
    c.positions = false;
    c.clock = ClockField::None;
    std::vector<ListedRow> rows = {{a, T}, {b, T + 60}, {c, T + 150}};
    rows[0].samples = test::QuietSamples(60, 5, 1000);
    test::Push(rows[0].samples, 5, 1000, 1, 20, 22, -0.7);
    rows[1].recordingClass = RecordingClass::Manual;
    const TripBook book = Book(rows);
    ASSERT_EQ(book.TripCount(), 1);
    const Trip trip = book.BuildTrip(0);

    EXPECT_EQ(trip.firstRow, 0);
    EXPECT_EQ(trip.lastRow, 2);
    ASSERT_EQ(trip.points.size(), 120u);
    EXPECT_EQ(trip.joins, (std::vector<std::size_t>{60}));
    EXPECT_EQ(trip.points[60].row, 1);
    EXPECT_EQ(trip.points[60].second, 0);
    EXPECT_EQ(trip.points[61].time, T + 61);
    EXPECT_EQ(trip.points[10].speed.kmh, 40);
    EXPECT_FALSE(trip.points[10].speed.computed);
    // b's stored speed of 0 is replaced by one computed from positions: 10 m/s gives 36 km/h,
    // marked computed.
    EXPECT_NEAR(trip.points[70].speed.kmh, 36, 1e-6);
    EXPECT_TRUE(trip.points[70].speed.computed);

    const TripSummary& s = trip.summary;
    EXPECT_EQ(s.start, T);
    // Start and end come from the fixes, from T to b's last second at T+119, even though c is
    // listed later. The distance of 1190 m over 119 s gives 36 km/h.
    EXPECT_EQ(s.end, T + 119);
    EXPECT_EQ(s.durationSeconds, 119);
    EXPECT_NEAR(s.distanceMetres, 119 * 10.0, 1e-3);
    EXPECT_NEAR(s.averageKmh, 36, 1e-3);
    // The top speed is a's stored 40 km/h, above the computed 36, so it is not marked computed.
    EXPECT_EQ(s.topKmh, 40);
    EXPECT_FALSE(s.topComputed);
    EXPECT_EQ(s.recordings, 3);
    // Two events: the braking from a's samples and the Manual class of row 1.
    EXPECT_EQ(s.events, 2);

    ASSERT_EQ(trip.events.size(), 2u);
    EXPECT_EQ(trip.events[0].kind, EventKind::HardBraking);
    EXPECT_EQ(trip.events[0].row, 0);
    ASSERT_TRUE(trip.events[0].point);
    EXPECT_NEAR(trip.points[*trip.events[0].point].second, trip.events[0].second, 0.5);
    EXPECT_EQ(trip.events[1].kind, EventKind::ManualRecording);
    // The manual event sits at b's first point, 60. Playing from 3 s before lands at second 57 of
    // row 0, since row 0 is in the same trip.
    EXPECT_EQ(trip.events[1].point, std::optional<std::size_t>(60));
    // Shown from three seconds before, in the recording before.
    EXPECT_EQ(trip.events[1].playRow, 0);
    EXPECT_DOUBLE_EQ(trip.events[1].playSecond, 57);

    const auto rowEvents = book.RowEvents(0);
    ASSERT_EQ(rowEvents.size(), 1u);
    EXPECT_EQ(rowEvents[0].kind, EventKind::HardBraking);
    // A row without events, and a row past the listing, both give an empty list.
    EXPECT_TRUE(book.RowEvents(2).empty());
    EXPECT_TRUE(book.RowEvents(3).empty());
}

// Without fixes the summary spans the file times, from the first to the last one plus 59 s.
// Distance and average stay 0.
TEST(Trips, SummaryWithoutFixTimesUsesTheFileTimes) {
    std::vector<ListedRow> rows = {{NoFix(60), T}, {NoFix(60), T + 60}};
    const Trip trip = Book(rows).BuildTrip(0);
    EXPECT_TRUE(trip.points.empty());
    EXPECT_EQ(trip.summary.start, T);
    EXPECT_EQ(trip.summary.end, T + 119);
    EXPECT_EQ(trip.summary.distanceMetres, 0);
    EXPECT_EQ(trip.summary.averageKmh, 0);
    EXPECT_EQ(trip.summary.recordings, 2);
}

// With no stored speed, 25 m/s from positions gives 90 km/h, and it is marked computed.
TEST(Trips, TopSpeedFromPositionsIsMarked) {
    FixRun fast = Drive(T);
    fast.storedKmh = 0;
    fast.northMetresPerSecond = 25;
    const Trip trip = Book({{fast, T}}).BuildTrip(0);
    EXPECT_NEAR(trip.summary.topKmh, 90, 1e-6);
    EXPECT_TRUE(trip.summary.topComputed);
}

// Events are found across rows and stepped through by play targets, each 3 s before its event.
TEST(Trips, NextAndPreviousEventAcrossRecordings) {
    // Row 0: braking at about 20 s; row 1, a manual recording (its start);
    // row 2 after a break: an impact recording, impact at 30 s; row 3 none.
    std::vector<ListedRow> rows = {{Drive(T), T},
                                   {Drive(T + 60), T + 60},
                                   {Drive(T + 900), T + 900},
                                   {Drive(T + 960), T + 960}};
    rows[0].samples = test::QuietSamples(60, 5, 1000);
    test::Push(rows[0].samples, 5, 1000, 1, 20, 20.6, -0.7);
    rows[1].recordingClass = RecordingClass::Manual;
    rows[2].recordingClass = RecordingClass::Impact;
    rows[2].samples = test::QuietSamples(60, 5, 1000);
    test::Push(rows[2].samples, 5, 1000, 1, 30, 30.2, -2.5);
    const TripBook book = Book(rows);
    // Rows 0 and 1 form one trip and rows 2 and 3 another; row 2 starts 840 s after row 1's end.
    ASSERT_EQ(SpansOf(book), (Spans{{0, 1}, {2, 3}}));
    // The braking's second comes from detection, so the targets below use the moment actually
    // found.
    const double braking = book.RowEvents(0).at(0).second;
    ASSERT_GE(braking, 20);
    ASSERT_LT(braking, 21);

    struct Case {
        const char* what;
        bool next;
        int row;
        double second;
        std::optional<EventKind> kind;
        // The cases show that a position less than about a second past a target counts as that
        // event. The next search moves beyond it, and the previous search goes to the one before.
        // At 3.5 s past the manual target, previous returns the manual event itself.
        PlayTarget target;
    } cases[] = {
        {"next from the start", true, 0, 0, EventKind::HardBraking, {0, braking - 3}},
        {"next after jumping to the braking",
         true,
         0,
         braking - 3 + 0.2,
         EventKind::ManualRecording,
         {0, 57}},
        {"next after jumping to the manual recording",
         true,
         0,
         57.1,
         EventKind::ImpactRecording,
         {2, 27}},
        {"next from inside the manual recording", true, 1, 5, EventKind::ImpactRecording, {2, 27}},
        {"none after the last", true, 2, 27.3, std::nullopt, {}},
        {"previous from the last recording's end",
         false,
         3,
         59,
         EventKind::ImpactRecording,
         {2, 27}},
        {"previous right after jumping to the impact",
         false,
         2,
         27.3,
         EventKind::ManualRecording,
         {0, 57}},
        {"previous from inside the manual recording",
         false,
         1,
         10,
         EventKind::ManualRecording,
         {0, 57}},
        {"previous just after the manual recording's start",
         false,
         1,
         0.5,
         EventKind::ManualRecording,
         {0, 57}},
        {"previous right after jumping to the manual recording",
         false,
         0,
         57.3,
         EventKind::HardBraking,
         {0, braking - 3}},
        {"none before the first", false, 0, braking - 3 + 1, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        const auto e =
            c.next ? book.NextEvent(c.row, c.second) : book.PreviousEvent(c.row, c.second);
        ASSERT_EQ(e.has_value(), c.kind.has_value()) << c.what;
        if (e) {
            EXPECT_EQ(e->kind, *c.kind) << c.what;
            EXPECT_EQ(e->playRow, c.target.row) << c.what;
            EXPECT_NEAR(e->playSecond, c.target.second, 1e-9) << c.what;
        }
    }
}

// The parking event is at row 1's start, but row 0 belongs to another trip, so playback stays at
// row 1 second 0 instead of crossing back.
TEST(Trips, AnEventAtAStartWithoutARecordingBefore) {
    std::vector<ListedRow> rows = {{Drive(T), T}, {Drive(T + 900), T + 900}};
    rows[1].recordingClass = RecordingClass::Parking;
    const TripBook book = Book(rows);
    const auto events = book.RowEvents(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, EventKind::ParkingRecording);
    EXPECT_EQ(events[0].playRow, 1); // the recording before is another trip
    EXPECT_EQ(events[0].playSecond, 0);
}

// NearestTripPoint picks the closest point even from far off, and returns nullopt for an empty
// trip. TripPointAt drops the fraction of a second, clamps past the end to the last point, and
// gives nullopt before the start.
TEST(Trips, PointsForAPositionAndAMoment) {
    const TripBook book = Book({{Drive(T), T}, {Drive(T + 60), T + 60}});
    const Trip trip = book.BuildTrip(0);
    ASSERT_EQ(trip.points.size(), 120u);
    struct Case {
        double lat, lon;
        std::size_t point;
    } nearest[] = {
        {trip.points[0].lat, 127.0, 0},
        {trip.points[75].lat + 0.00001, 127.0003, 75},
        {trip.points[119].lat + 1, 127.0, 119},
        {trip.points[30].lat, 126.99, 30},
    };
    for (const auto& c : nearest) {
        EXPECT_EQ(NearestTripPoint(trip, c.lat, c.lon), c.point) << c.lat << "," << c.lon;
    }
    EXPECT_FALSE(NearestTripPoint(Trip{}, 37.5, 127).has_value());

    struct At {
        int row;
        double second;
        std::optional<std::size_t> point;
    } at[] = {{0, 0, 0},     {0, 10.7, 10}, {1, 0, 60}, {1, 59, 119},
              {1, 500, 119}, {0, -1, {}},   {2, 0, 119}};
    for (const auto& c : at) {
        EXPECT_EQ(TripPointAt(trip, c.row, c.second), c.point) << c.row << "@" << c.second;
    }
}

// Latitudes that are NaN, huge or below -90, an infinite longitude, and extreme speeds and clocks.
// The trip must come out with no points, zero distance, a start from the file times, and events
// without points.
TEST(Trips, DamagedTelemetryGivesAPlainTrip) {
    // Positions and clocks as damage writes them: no fix, no time, no crash.
    std::vector<TGPSDATA> gps(1000);
    for (std::size_t i = 0; i < gps.size(); ++i) {
        gps[i].dwLat = i % 3 == 0 ? NAN : i % 3 == 1 ? 1e300 : -91;
        gps[i].dwLon = i % 2 ? INFINITY : 127;
        gps[i].usSpeed = i % 2 ? INT32_MIN : INT32_MAX;
        gps[i].sUTC = i % 2 ? 1e308 : -1e308;
    }
    std::vector<TGSensorData> samples(5000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i].x = samples[i].y = samples[i].z = (i % 2) ? INT32_MAX : INT32_MIN;
    }
    TripBook book;
    book.Reset(Listing({{std::nullopt, T}, {std::nullopt, T + 60}}));
    book.SetTelemetry(0, gps, samples);
    book.SetTelemetry(1, gps, samples);
    // No fix is usable, so the two rows join only because their file times are 60 s apart.
    EXPECT_EQ(SpansOf(book), (Spans{{0, 1}})); // by the file times
    const Trip trip = book.BuildTrip(0);
    EXPECT_TRUE(trip.points.empty());
    EXPECT_EQ(trip.summary.distanceMetres, 0);
    EXPECT_EQ(trip.summary.start, T);
    for (const TripEvent& e : trip.events) {
        EXPECT_FALSE(e.point.has_value());
        EXPECT_GE(e.second, 0);
    }
}

// TripRecordingOf copies path and name, and parses the listed date-time text into fileTime. An
// empty text leaves fileTime unset. The entry's own sModel takes precedence over the model passed
// in.
TEST(Trips, RecordingOfAListedEntry) {
    TFileData entry;
    entry.Dir = "/card/RO/20230401_150200_0003.MP4";
    entry.FileName = "20230401_150200_0003.MP4";
    entry.sDateTime = "2023-04-01 15:02:00";
    TripRecording r = TripRecordingOf(entry, "KX640T", RecordingClass::Impact);
    EXPECT_EQ(r.path, entry.Dir);
    EXPECT_EQ(r.name, entry.FileName);
    EXPECT_EQ(r.model, "KX640T");
    EXPECT_EQ(r.fileTime, At(2023, 4, 1, 15, 2, 0));
    EXPECT_EQ(r.recordingClass, RecordingClass::Impact);
    entry.sModel = "KX310P";
    entry.sDateTime = "";
    r = TripRecordingOf(entry, "KX640T", RecordingClass::Normal);
    EXPECT_EQ(r.model, "KX310P");
    EXPECT_FALSE(r.fileTime.has_value());
}

} // namespace
} // namespace tavolix
