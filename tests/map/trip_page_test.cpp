// The trip on the real map page in its own browser engine (run under a
// virtual display): what the page draws, read back; clicks and hovers at
// the pixels of the route and its marks, as a person's mouse makes them.
#include "map/trip_drawing.h"
#include "map/trip_texts.h"
#include "map/web_map_view.h"
#include "page_state.h"
#include "sample_trip.h"
#include "settings/lang_tables.h"

#include "../support/wait_until.h"
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>

using namespace tavolix;
using tavolix::test::WaitUntil;

namespace {

class TripPage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        window_ = new QWidget;
        window_->setWindowTitle("trip map");
        window_->resize(720, 460);
        view_ = new TWebMapView(QString(TAVOLIX_MAP_PAGE), true, window_);
        view_->setGeometry(0, 0, 720, 460);
        window_->show();
        ASSERT_TRUE(WaitUntil([] { return view_->PageReady(); })) << "the map page did not load";
        // The page answers once its web channel is up.
        ASSERT_TRUE(WaitUntil([] { return State()["host"].toBool(); })) << "no web channel";
        tables_ = new LangTables(prLoadLangTables());
    }
    static void TearDownTestSuite() {
        delete window_; // and the view with it
        window_ = nullptr;
        delete tables_;
    }
    void SetUp() override {
        view_->ClearTrip();
        view_->SetSpeedUnit(kSpeedUnitKmh);
        view_->SetTripTexts(TripMapTextsFrom(tables_->eng));
    }

    static QJsonObject State() { return test::PageState(*view_); }

    // Shows the trip and waits until the page has it on the screen.
    static void Show(const Trip& trip) {
        QSignalSpy drawn(view_, &TWebMapView::TripDrawn);
        view_->ShowTrip(trip);
        ASSERT_TRUE(WaitUntil([&] { return drawn.count() > 0; }, 20000)) << "never drawn";
    }

    // The pixel of a position in the view.
    static QPoint PixelOf(double lat, double lon) { return test::PixelOf(*view_, lat, lon); }
    static QPoint PixelOf(const TripPoint& p) { return PixelOf(p.lat, p.lon); }

    // What the view shows now, as the screen has it.
    static QImage Screen() {
        QApplication::processEvents();
        const QPoint at = view_->mapToGlobal(QPoint(0, 0));
        return view_->screen()
            ->grabWindow(0, at.x(), at.y(), view_->width(), view_->height())
            .toImage();
    }
    // The screen once it shows what `ready` looks for (the page paints a
    // frame or two after it has drawn), or as it is when the time is up.
    static QImage ScreenWhen(const std::function<bool(const QImage&)>& ready) {
        QImage shot;
        WaitUntil(
            [&] {
                shot = Screen();
                return ready(shot);
            },
            5000);
        return shot;
    }
    static bool Near(const QColor& c, const MapColour& m) {
        return std::abs(c.red() - m.r) <= 40 && std::abs(c.green() - m.g) <= 40 &&
               std::abs(c.blue() - m.b) <= 40;
    }
    static void SaveArtifact(const QString& name) {
        QDir().mkpath(TAVOLIX_TEST_ARTIFACTS);
        Screen().save(QString(TAVOLIX_TEST_ARTIFACTS) + "/" + name + ".png");
    }

    // Mouse input goes to the widget the browser draws in.
    static QWidget* Surface() { return view_->focusProxy() ? view_->focusProxy() : view_; }

    static inline QWidget* window_ = nullptr;
    static inline TWebMapView* view_ = nullptr;
    static inline LangTables* tables_ = nullptr;
};

TEST_F(TripPage, DrawsTheWholeTripColouredBySpeed) {
    const test::SampleTrip s = test::MakeSampleTrip();
    const Trip& trip = s.trip;
    Show(trip);
    const QJsonObject state = State();
    const QJsonObject t = state["trip"].toObject();
    EXPECT_EQ(t["count"].toInt(), 180);
    EXPECT_EQ(t["built"].toInt(), 180);
    EXPECT_TRUE(t["drawn"].toBool());

    // The runs of one colour cover the route end to end, each in the band of
    // its first point, dashed where the speed was computed.
    const QJsonArray runs = t["runs"].toArray();
    ASSERT_GT(runs.size(), 8);
    int expectFirst = 0;
    std::set<int> bands;
    for (const auto& r : runs) {
        const QJsonObject run = r.toObject();
        const int first = run["first"].toInt();
        EXPECT_EQ(first, expectFirst);
        const TripPoint& p = trip.points[static_cast<std::size_t>(first)];
        EXPECT_EQ(run["band"].toInt(), static_cast<int>(SpeedBandOf(p.speed.kmh, kSpeedUnitKmh)));
        EXPECT_EQ(run["computed"].toBool(), p.speed.computed);
        bands.insert(run["band"].toInt());
        expectFirst = run["last"].toInt();
    }
    EXPECT_EQ(expectFirst, 179);
    EXPECT_EQ(bands.size(), kSpeedBandCount); // 10 to 150 km/h: every colour

    // The joins and the events where the trip has them.
    const QJsonArray joins = t["joins"].toArray();
    ASSERT_EQ(joins.size(), 2);
    EXPECT_NEAR(joins[0].toArray()[0].toDouble(), trip.points[60].lat, 1e-6);
    EXPECT_NEAR(joins[1].toArray()[1].toDouble(), trip.points[120].lon, 1e-6);
    const QJsonArray events = state["events"].toArray();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].toObject()["kind"].toInt(), static_cast<int>(EventKind::HardBraking));
    EXPECT_EQ(events[1].toObject()["kind"].toInt(), static_cast<int>(EventKind::ImpactRecording));

    // Fitted: the whole route lies inside the view.
    for (std::size_t k : {std::size_t{0}, std::size_t{90}, std::size_t{179}}) {
        const QPoint p = PixelOf(trip.points[k]);
        EXPECT_TRUE(QRect(0, 0, view_->width(), view_->height()).contains(p)) << k;
    }
    const QString legend = state["legend"].toString();
    EXPECT_TRUE(legend.contains("Speed (km/h)")) << legend.toStdString();
    EXPECT_TRUE(legend.contains("140")) << legend.toStdString();
    EXPECT_TRUE(legend.contains("Speed computed from positions")) << legend.toStdString();
    EXPECT_TRUE(legend.contains("Start of the next recording")) << legend.toStdString();

    // Without tiles the route draws on the plain background: the pixel of a
    // point is the colour of its band, not the background.
    const std::size_t probes[] = {12, 45, 170};
    std::vector<QPoint> at;
    std::vector<MapColour> colour;
    for (std::size_t k : probes) {
        at.push_back(PixelOf(trip.points[k]));
        colour.push_back(kSpeedBandColours[SpeedBandOf(trip.points[k].speed.kmh, 0)]);
    }
    const QImage shot = ScreenWhen([&](const QImage& img) {
        for (std::size_t i = 0; i < at.size(); ++i) {
            if (!Near(img.pixelColor(at[i]), colour[i])) {
                return false;
            }
        }
        return true;
    });
    for (std::size_t i = 0; i < at.size(); ++i) {
        const QColor c = shot.pixelColor(at[i]);
        EXPECT_TRUE(Near(c, colour[i])) << "point " << probes[i] << " at " << at[i].x() << ","
                                        << at[i].y() << " is " << c.name().toStdString();
    }
    SaveArtifact("trip-map-drawn");
}

TEST_F(TripPage, TheMarkerMovesAndTheTrailStaysBright) {
    const test::SampleTrip s = test::MakeSampleTrip();
    const Trip& trip = s.trip;
    Show(trip);
    view_->MoveTripMarker(1, 30.4); // second 30 of the second recording: point 90
    ASSERT_TRUE(WaitUntil([] { return State()["markerIndex"].toInt() == 90; }));
    QJsonObject state = State();
    ASSERT_FALSE(state["marker"].isNull());
    EXPECT_NEAR(state["marker"].toArray()[0].toDouble(), trip.points[90].lat, 1e-6);

    // Behind, 110 km/h in its full colour; ahead, 50 km/h faded: 204 of
    // green in full, the dark background's 40 where nothing is drawn.
    const QPoint behindAt = PixelOf(trip.points[45]);
    const QPoint aheadAt = PixelOf(trip.points[165]);
    const MapColour fast = kSpeedBandColours[5];
    auto faded = [](const QColor& c) { return c.green() < 150 && c.green() > 60; };
    const QImage shot = ScreenWhen([&](const QImage& img) {
        return Near(img.pixelColor(behindAt), fast) && faded(img.pixelColor(aheadAt));
    });
    SaveArtifact("trip-map-marker");
    EXPECT_TRUE(Near(shot.pixelColor(behindAt), fast))
        << shot.pixelColor(behindAt).name().toStdString();
    EXPECT_TRUE(faded(shot.pixelColor(aheadAt))) << shot.pixelColor(aheadAt).name().toStdString();

    // Drawn again (another speed unit, or readings that grew the trip), the
    // route keeps its marker.
    view_->SetSpeedUnit(kSpeedUnitKnots);
    ASSERT_TRUE(WaitUntil([] {
        const QJsonObject t = State()["trip"].toObject();
        return t["unit"].toInt() == kSpeedUnitKnots && t["drawn"].toBool();
    }));
    EXPECT_EQ(State()["markerIndex"].toInt(), 90);
    EXPECT_FALSE(State()["marker"].isNull());

    // Before the first fix the marker goes away.
    view_->MoveTripMarker(0, -5);
    ASSERT_TRUE(WaitUntil([] { return State()["markerIndex"].toInt() == -1; }));
    EXPECT_TRUE(State()["marker"].isNull());
}

TEST_F(TripPage, AClickOnTheRoutePlaysItsNearestFix) {
    const test::SampleTrip s = test::MakeSampleTrip();
    const Trip& trip = s.trip;
    Show(trip);
    QSignalSpy clicked(view_, &TWebMapView::RoutePointClicked);
    const QPoint p = PixelOf(trip.points[95]);
    QTest::mouseClick(Surface(), Qt::LeftButton, Qt::NoModifier, p);
    ASSERT_TRUE(WaitUntil([&] { return clicked.count() > 0; }, 10000));
    EXPECT_EQ(clicked[0][0].toInt(), 1);  // the second recording
    EXPECT_EQ(clicked[0][1].toInt(), 35); // second 35

    // A click beside the route is the user's, not a jump.
    QTest::mouseClick(Surface(), Qt::LeftButton, Qt::NoModifier, p + QPoint(0, 60));
    QTest::qWait(400);
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(TripPage, AClickOnAnEventPlaysFromJustBefore) {
    const test::SampleTrip s = test::MakeSampleTrip();
    Show(s.trip);
    const auto marks = EventMarks(s.trip);
    ASSERT_EQ(marks.size(), 2u);
    QSignalSpy clicked(view_, &TWebMapView::EventMarkClicked);
    QTest::mouseClick(Surface(), Qt::LeftButton, Qt::NoModifier,
                      PixelOf(marks[1].lat, marks[1].lon));
    ASSERT_TRUE(WaitUntil([&] { return clicked.count() > 0; }, 10000));
    EXPECT_EQ(clicked[0][0].toInt(), 2);
    EXPECT_NEAR(clicked[0][1].toDouble(), marks[1].second - 3, 1e-9);
}

TEST_F(TripPage, HoveringTheRouteTellsTimeSpeedAndRecording) {
    const test::SampleTrip s = test::MakeSampleTrip();
    const Trip& trip = s.trip;
    Show(trip);
    QTest::mouseMove(Surface(), PixelOf(trip.points[90]));
    ASSERT_TRUE(WaitUntil([] { return !State()["tooltip"].toString().isEmpty(); }, 10000));
    QString tip = State()["tooltip"].toString();
    EXPECT_TRUE(tip.contains("Time: 12:01:30")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("Speed: 36 km/h (computed from positions)")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("Recording: 1.MOV")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("Click to play from here")) << tip.toStdString();
    SaveArtifact("trip-map-hover-en");
    // A name as the card holds it: quotes, and a byte that is not UTF-8.
    QTest::mouseMove(Surface(), PixelOf(trip.points[172]));
    ASSERT_TRUE(WaitUntil([] { return State()["tooltip"].toString().contains("12:02:52"); }));
    tip = State()["tooltip"].toString();
    EXPECT_TRUE(tip.contains(QString::fromUtf8("Recording: 2 \"</script>\" \uFFFD.MOV")))
        << tip.toStdString();

    // In Japanese and miles an hour, on the first recording's stored speed.
    view_->SetTripTexts(TripMapTextsFrom(tables_->jap));
    view_->SetSpeedUnit(kSpeedUnitMph); // redraws the route in the unit's bands
    ASSERT_TRUE(WaitUntil([] { return State()["trip"].toObject()["unit"].toInt() == 1; }));
    ASSERT_TRUE(WaitUntil([] { return State()["trip"].toObject()["drawn"].toBool(); }));
    QTest::mouseMove(Surface(), PixelOf(trip.points[17]) + QPoint(1, 0));
    QTest::mouseMove(Surface(), PixelOf(trip.points[17]));
    ASSERT_TRUE(WaitUntil([] { return State()["tooltip"].toString().contains("時刻"); }, 10000));
    tip = State()["tooltip"].toString();
    // 50 km/h is 31 mi/h.
    EXPECT_TRUE(tip.contains("時刻：12:00:17")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("速度：31 mi/h")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("録画ファイル：0.MOV")) << tip.toStdString();
    EXPECT_TRUE(State()["legend"].toString().contains("速度 (mi/h)"));

    // Over an event mark: its name.
    const auto marks = EventMarks(trip);
    QTest::mouseMove(Surface(), PixelOf(marks[0].lat, marks[0].lon));
    ASSERT_TRUE(
        WaitUntil([] { return State()["tooltip"].toString().contains("急ブレーキ"); }, 10000));
    EXPECT_TRUE(State()["tooltip"].toString().contains("クリックで直前から再生"));
    SaveArtifact("trip-map-event-ja");
}

TEST_F(TripPage, FitsANewTripAndKeepsTheUsersViewOfTheSameOne) {
    const test::SampleTrip s = test::MakeSampleTrip();
    Show(s.trip);
    const QJsonObject fitted = State();

    // The user drags the map aside.
    const QPoint from(360, 230), to(250, 170);
    QTest::mousePress(Surface(), Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= 10; ++i) {
        QTest::mouseMove(Surface(), from + (to - from) * i / 10);
        QTest::qWait(15);
    }
    QTest::mouseRelease(Surface(), Qt::LeftButton, Qt::NoModifier, to);
    // Once the map has come to rest after the drag.
    QJsonArray panned = fitted["center"].toArray();
    ASSERT_TRUE(WaitUntil([&] {
        QTest::qWait(150);
        const QJsonArray now = State()["center"].toArray();
        const bool resting = now == panned;
        panned = now;
        return resting && now != fitted["center"].toArray();
    }));

    // The same trip again, a recording fewer (as readings change it): the
    // user's view stays.
    Trip shorter = s.trip;
    shorter.lastRow = 1;
    shorter.points.resize(120);
    shorter.joins.resize(1);
    shorter.names.resize(2);
    shorter.events.resize(1);
    Show(shorter);
    QJsonArray centre = State()["center"].toArray();
    EXPECT_DOUBLE_EQ(centre[0].toDouble(), panned[0].toDouble());
    EXPECT_DOUBLE_EQ(centre[1].toDouble(), panned[1].toDouble());
    EXPECT_EQ(State()["trip"].toObject()["count"].toInt(), 120);

    // Another drive, elsewhere: fitted.
    test::SampleTrip other = test::MakeSampleTrip(35.68, 139.76);
    Trip moved = other.trip;
    moved.firstRow += 10;
    moved.lastRow += 10;
    for (auto& p : moved.points) {
        p.row += 10;
    }
    Show(moved);
    centre = State()["center"].toArray();
    EXPECT_NEAR(centre[0].toDouble(), (moved.points.front().lat + moved.points.back().lat) / 2,
                0.01);
    EXPECT_NEAR(centre[1].toDouble(), (moved.points.front().lon + moved.points.back().lon) / 2,
                0.01);
}

TEST_F(TripPage, ALongDriveIsDrawnInPieces) {
    // Two hours of fixes at one a second, sent and drawn in pieces.
    std::vector<TripRecording> rows(120);
    for (int i = 0; i < 120; ++i) {
        rows[static_cast<std::size_t>(i)].name = "FILE" + std::to_string(i) + ".MOV";
        rows[static_cast<std::size_t>(i)].model = "KX310P";
    }
    TripBook book;
    book.Reset(rows);
    double lat = 37.4, lon = 127.0;
    for (int i = 0; i < 120; ++i) {
        std::vector<int> kmh(60);
        for (int k = 0; k < 60; ++k) {
            kmh[static_cast<std::size_t>(k)] = 20 + (i * 60 + k) % 100;
        }
        book.SetTelemetry(i, test::SampleFixes(test::kSampleTripStart + 60 * i, lat, lon, kmh), {});
    }
    ASSERT_EQ(book.TripCount(), 1);
    const Trip trip = book.BuildTrip(0);
    ASSERT_EQ(trip.points.size(), 7200u);
    Show(trip);
    const QJsonObject t = State()["trip"].toObject();
    EXPECT_EQ(t["built"].toInt(), 7200);
    EXPECT_EQ(t["joins"].toArray().size(), 119);
    EXPECT_EQ(t["runs"].toArray().last().toObject()["last"].toInt(), 7199);
    SaveArtifact("trip-map-two-hours");
}

} // namespace

int main(int argc, char** argv) {
    // The browser's sandbox cannot run for the administrator.
    if (::geteuid() == 0) {
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
