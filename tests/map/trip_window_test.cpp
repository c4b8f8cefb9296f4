// The drive of the sample card in the real window with its real map page
// (run under a virtual display): the whole trip on the map while a
// recording plays, a click on the route or on an event that plays that
// moment, the keys that jump from event to event, the events on the
// position bar, the trip's summary and the speed computed from positions.
#include "../catalogue/catalogue_fixture.h"
#include "app/export/clip_export_dialog.h"
#include "app/main_window.h"
#include "map/web_map_view.h"
#include "page_state.h"
#include "platform/drive_events.h"
#include "platform/drives_fake.h"
#include "player/ff_player.h"
#include "player/playback_session.h"

#include "../support/wait_until.h"
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeySequence>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStyleHints>
#include <QTest>
#include <QThread>
#include <QTime>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>

using tavolix::test::WaitUntil;

using namespace tavolix;
using namespace tavolix::test;

namespace {

// The drive: six recordings of 20 seconds, a hard braking in the second
// (at its second 9) and an impact in the fourth, the one kept in RO (at its
// second 8).
constexpr int kDriveRows = 6;
constexpr int kDriveSeconds = 20;

class TripWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        card_ = new TreeDir;
        QProcess gen;
        gen.start(TAVOLIX_SAMPLECARD, {QString::fromStdString(card_->Folder() + "card")});
        ASSERT_TRUE(gen.waitForFinished(120000));
    }
    static void TearDownTestSuite() {
        delete card_;
        card_ = nullptr;
    }

    void SetUp() override {
        std::filesystem::create_directories(program_.Path() / "env");
        std::ofstream(program_.Path() / "env" / "conf.ini") << "[LANG]\nDEFAULT=ENG\n";
        ProgramEnv env;
        env.exePath = program_.Folder();
        env.showError = [this](const QString& t) { errors_ << t; };
        env.showMessage = [this](const QString& t) { errors_ << t; };
        env.exitProgram = [](int) {};
        env.createMap = [this](QWidget* parent) {
            view_ = new TWebMapView(QString(TAVOLIX_MAP_PAGE), true, parent);
            return MapParts{view_, view_};
        };
        w_ = std::make_unique<TfrmMain>(env);
        w_->UseDriveServices(std::make_shared<FakeDriveSystem>(),
                             std::make_shared<FakeDriveEvents>());
        w_->show();
        ASSERT_NE(view_, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return view_->PageReady() && State()["host"].toBool(); }))
            << "the map page did not load";
        ASSERT_TRUE(WaitUntil([&] { return w_->Started(); }));
        w_->frmMediaSelect->modalRunner = [&](TfrmMediaSelect& d) {
            d.rdoOpenFolder->setChecked(true);
            d.edtOpenFolder->setText(QString::fromStdString(DriveFolder()));
            d.btnOKClick();
        };
        w_->btnOpenFolderClick();
        // Every recording read, and the trip of the first one whole on the map.
        ASSERT_TRUE(WaitUntil(
            [&] {
                const QJsonObject trip = State()["trip"].toObject();
                return trip["count"].toInt() == kDriveRows * kDriveSeconds &&
                       trip["drawn"].toBool() &&
                       w_->playbackSequence.State() == SequenceState::Playing;
            },
            60000))
            << QJsonDocument(State()).toJson().toStdString();
    }
    void TearDown() override {
        if (w_) {
            w_->btnStopClick();
        }
        w_.reset();
        EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
    }

    // The folder of the drive the window loads.
    virtual std::string DriveFolder() { return card_->Folder() + "card/DRIVE"; }

    QJsonObject State() { return PageState(*view_); }

    // The pixel of a position in the view.
    QPoint PixelOf(double lat, double lon) { return test::PixelOf(*view_, lat, lon); }
    QWidget* Surface() { return view_->focusProxy() ? view_->focusProxy() : view_; }

    // The trip as the window's book derives it: where its fixes are.
    Trip DriveTrip() { return w_->trips.BuildTrip(w_->trips.TripOfRow(0)); }
    // The recording's file name on display.
    std::string PlayingName() {
        return std::filesystem::path(w_->playbackSequence.FrontFile()).filename().string();
    }
    std::string RowName(int row) {
        return std::filesystem::path(w_->RowPath(row)).filename().string();
    }
    // The picture on screen lies within [from, to) seconds of recording `row`,
    // and the time text says so.
    bool Shows(int row, double from, double to) {
        if (w_->playbackSequence.CurrentRow() != row || PlayingName() != RowName(row)) {
            return false;
        }
        const auto frame = w_->playFront->LatestFrame();
        if (!frame || frame->ptsUs < from * 1e6 || frame->ptsUs >= to * 1e6) {
            return false;
        }
        const QString text = w_->stxTimeStamp->text();
        const double shown =
            QTime::fromString(text.left(12), "hh:mm:ss.zzz").msecsSinceStartOfDay() / 1e3;
        return text.size() >= 12 && shown >= from && shown < to;
    }
    std::string Where() {
        const auto frame = w_->playFront->LatestFrame();
        return "row " + std::to_string(w_->playbackSequence.CurrentRow()) + " " + PlayingName() +
               " picture " + std::to_string(frame ? frame->ptsUs : -1) + " text " +
               w_->stxTimeStamp->text().toStdString();
    }
    void SaveArtifact(const QString& name) {
        QDir().mkpath(TAVOLIX_ARTIFACTS);
        QTest::qWait(400); // the page paints what it holds a frame or two later
        if (QScreen* screen = w_->screen()) {
            const QPoint at = w_->mapToGlobal(QPoint(0, 0));
            screen->grabWindow(0, at.x(), at.y(), w_->width(), w_->height())
                .save(QString(TAVOLIX_ARTIFACTS) + "/" + name + ".png");
        }
    }

    static inline TreeDir* card_ = nullptr;
    TreeDir program_;
    TWebMapView* view_ = nullptr;
    std::unique_ptr<TfrmMain> w_;
    QStringList errors_;
};

TEST_F(TripWindow, TheWholeDriveIsOnTheMapWithItsEventsAndTheMarkerFollowsThePicture) {
    const QJsonObject state = State();
    // The recording's own route gives way to the trip's.
    EXPECT_EQ(state["polylines"].toArray().size(), 0);
    EXPECT_EQ(state["circles"].toArray().size(), 0);
    const QJsonArray events = state["events"].toArray();
    ASSERT_EQ(events.size(), 2) << QJsonDocument(events).toJson().toStdString();
    EXPECT_EQ(state["trip"].toObject()["joins"].toArray().size(), kDriveRows - 1);

    // The whole drive in view, though its recordings were read one by one.
    const Trip whole = DriveTrip();
    for (const TripPoint& p : {whole.points.front(), whole.points.back()}) {
        EXPECT_TRUE(view_->rect().contains(PixelOf(p.lat, p.lon)))
            << p.row << " " << p.second << " at " << PixelOf(p.lat, p.lon).x() << ","
            << PixelOf(p.lat, p.lon).y();
    }

    // The marker is at the fix of the picture's second.
    const Trip trip = DriveTrip();
    ASSERT_TRUE(WaitUntil([&] {
        const int k = State()["markerIndex"].toInt();
        const auto frame = w_->playFront->LatestFrame();
        if (k < 0 || !frame || w_->playbackSequence.CurrentRow() != 0) {
            return false;
        }
        const TripPoint& p = trip.points[static_cast<std::size_t>(k)];
        return p.row == 0 && std::abs(p.second - int(frame->ptsUs / 1'000'000)) <= 1 &&
               p.second >= 2;
    })) << Where()
        << " marker " << State()["markerIndex"].toInt();

    // The summary beside the map, in the user's language and unit.
    ASSERT_TRUE(w_->lblTripSummary->isVisible());
    QString tip = w_->lblTripSummary->toolTip();
    EXPECT_TRUE(tip.contains("Start: 2023-04-02 08:30:00")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("End: 2023-04-02 08:31:59")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("Duration: 0:01:59")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("Events: 2")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("Recordings: 6")) << tip.toStdString();
    EXPECT_TRUE(tip.contains(" km")) << tip.toStdString();
    EXPECT_TRUE(w_->lblTripSummary->text().contains("Duration: 0:01:59"));
    // In miles an hour the summary and the map's legend follow.
    QTest::mouseClick(w_->lblSpeedUnit, Qt::LeftButton);
    tip = w_->lblTripSummary->toolTip();
    EXPECT_TRUE(tip.contains(" mi")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("mi/h")) << tip.toStdString();
    EXPECT_TRUE(WaitUntil([&] { return State()["legend"].toString().contains("mi/h"); }));
    SaveArtifact("trip-window-en");
}

TEST_F(TripWindow, AClickOnTheRoutePlaysThatRecordingFromThatSecond) {
    const Trip trip = DriveTrip();
    // Points in other recordings than the one playing, and one in it.
    for (const auto& [row, second] : {std::pair{4, 10}, std::pair{2, 15}, std::pair{2, 3}}) {
        const auto k =
            std::find_if(trip.points.begin(), trip.points.end(),
                         [&](const TripPoint& p) { return p.row == row && p.second == second; });
        ASSERT_NE(k, trip.points.end());
        std::vector<std::pair<int, int>> named;
        const auto c = QObject::connect(view_, &TWebMapView::RoutePointClicked,
                                        [&](int r, int sec) { named.emplace_back(r, sec); });
        // A person's click on another point comes later than a double
        // click would: two clicks within it zoom the map in (wherever each
        // was), and the point clicked next is no longer where it was.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval());
        QTest::mouseClick(Surface(), Qt::LeftButton, Qt::NoModifier, PixelOf(k->lat, k->lon));
        EXPECT_TRUE(WaitUntil([&] { return Shows(row, second - 1, second + 2); }, 20000))
            << "clicked row " << row << " second " << second << ": " << Where() << " named "
            << (named.empty() ? -1 : named[0].first) << " "
            << (named.empty() ? -1 : named[0].second);
        QObject::disconnect(c);
    }
}

TEST_F(TripWindow, TheMapBeneathTheSummaryStillTakesADrag) {
    QLabel* summary = w_->lblTripSummary;
    ASSERT_TRUE(summary->isVisible());
    ASSERT_TRUE(view_->geometry().contains(summary->geometry()));
    const QJsonArray fitted = State()["center"].toArray();
    // Pressed on the summary and dragged down to the left, as on the map.
    const QPoint from = summary->rect().center(), to = from + QPoint(-90, 50);
    QTest::mousePress(summary, Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= 10; ++i) {
        QTest::mouseMove(summary, from + (to - from) * i / 10);
        QTest::qWait(15);
    }
    QTest::mouseRelease(summary, Qt::LeftButton, Qt::NoModifier, to);
    QJsonArray panned = fitted;
    EXPECT_TRUE(WaitUntil([&] {
        QTest::qWait(150);
        const QJsonArray now = State()["center"].toArray();
        const bool resting = now == panned;
        panned = now;
        return resting && now != fitted;
    })) << "the map stayed where it was fitted";
    // Dragged to the lower left, the map shows what lay up and to the right.
    EXPECT_GT(panned[0].toDouble(), fitted[0].toDouble());
    EXPECT_GT(panned[1].toDouble(), fitted[1].toDouble());
    // The summary keeps its own tooltip.
    EXPECT_TRUE(summary->toolTip().contains("Distance")) << summary->toolTip().toStdString();
}

TEST_F(TripWindow, EventsOnTheBarAndTheMapAndTheKeysThatJumpToThem) {
    // Hard braking at second 9 of the second recording, the impact at
    // second 8 of the fourth: the jumps land a few seconds before each.
    const int braking = 1, impact = 3;
    QTest::keyClick(w_->grdFiles, Qt::Key_N);
    ASSERT_TRUE(WaitUntil([&] { return Shows(braking, 5, 8); }, 20000)) << Where();
    // The recording's event is a tick on the position bar at its second.
    ASSERT_TRUE(WaitUntil([&] { return w_->trkBar->Ticks().size() == 1; }));
    const TTrackBar::Tick tick = w_->trkBar->Ticks().front();
    EXPECT_NEAR(double(tick.value) / w_->trkBar->maximum(),
                9.0 / (double(w_->playbackSequence.Duration()) / 1e6), 0.03);
    EXPECT_TRUE(tick.tip.contains("Hard braking")) << tick.tip.toStdString();
    EXPECT_TRUE(tick.tip.contains("N: next event")) << tick.tip.toStdString();
    // The tick is drawn where it is.
    const QImage bar = w_->trkBar->grab().toImage();
    const int x = w_->trkBar->PixelOfValue(tick.value);
    bool red = false;
    for (int y = 0; y < bar.height() && !red; ++y) {
        red = bar.pixelColor(x, y) == TTrackBar::TickColour();
    }
    EXPECT_TRUE(red);

    QTest::keyClick(w_->grdFiles, Qt::Key_N);
    ASSERT_TRUE(WaitUntil([&] { return Shows(impact, 4, 7); }, 20000)) << Where();
    // Past the last one: it says so and stays.
    QTest::keyClick(w_->grdFiles, Qt::Key_N);
    EXPECT_EQ(w_->lblMessage->text(), "No more events.");
    EXPECT_TRUE(Shows(impact, 4, 9)) << Where();
    QTest::keyClick(w_->grdFiles, Qt::Key_P);
    ASSERT_TRUE(WaitUntil([&] { return Shows(braking, 5, 8); }, 20000)) << Where();

    // A click on the impact's mark on the map plays from just before it.
    const QJsonArray events = State()["events"].toArray();
    ASSERT_EQ(events.size(), 2);
    const QJsonArray at = events[1].toObject()["at"].toArray();
    QTest::mouseClick(Surface(), Qt::LeftButton, Qt::NoModifier,
                      PixelOf(at[0].toDouble(), at[1].toDouble()));
    ASSERT_TRUE(WaitUntil([&] { return Shows(impact, 4, 7); }, 20000)) << Where();

    // The jumps are in the picture's menu with their keys.
    EXPECT_EQ(w_->mnuNextEvent->text(), "Next event");
    EXPECT_EQ(w_->mnuNextEvent->shortcut(), QKeySequence(Qt::Key_N));
    EXPECT_EQ(w_->mnuPreviousEvent->shortcut(), QKeySequence(Qt::Key_P));
}

TEST_F(TripWindow, HoverTellsThePointAndEachLanguageShowsTheTrip) {
    const Trip trip = DriveTrip();
    const auto k = std::find_if(trip.points.begin(), trip.points.end(),
                                [](const TripPoint& p) { return p.row == 5 && p.second == 12; });
    ASSERT_NE(k, trip.points.end());
    const QPoint p = PixelOf(k->lat, k->lon);
    QTest::mouseMove(Surface(), p + QPoint(1, 0));
    QTest::mouseMove(Surface(), p);
    ASSERT_TRUE(WaitUntil([&] { return !State()["tooltip"].toString().isEmpty(); }, 10000));
    const QString tip = State()["tooltip"].toString();
    EXPECT_TRUE(tip.contains(QString::fromStdString("Recording: " + RowName(5))))
        << tip.toStdString();
    // 08:30:00 and 5 × 20 + 12 seconds, give or take the fix beside it.
    EXPECT_TRUE(tip.contains("Time: 08:31:5")) << tip.toStdString();

    const std::pair<void (TfrmMain::*)(), QString> languages[] = {{&TfrmMain::mnuEngClick, "en"},
                                                                  {&TfrmMain::mnuJapClick, "ja"},
                                                                  {&TfrmMain::mnuKorClick, "ko"}};
    for (const auto& [choose, name] : languages) {
        (w_.get()->*choose)();
        const QString title = w_->LangText(425);
        EXPECT_TRUE(w_->lblTripSummary->text().startsWith(title))
            << name.toStdString() << ": " << w_->lblTripSummary->text().toStdString();
        EXPECT_TRUE(WaitUntil([&] {
            return State()["legend"].toString().contains(w_->LangText(411));
        })) << name.toStdString();
        SaveArtifact("trip-window-" + name);
    }
}

TEST_F(TripWindow, TheMapsMenuExportsTheTripsRoute) {
    const std::string target = (program_.Path() / "drive.gpx").string();
    w_->ChooseExportFile = [&](const std::string&, const QString&) {
        return std::optional<std::string>(target);
    };
    bool asked = false;
    w_->RunExportDialog = [&](TClipExportDialog& d) {
        asked = true;
        d.show();
        // The trip's recordings are the chosen ones.
        EXPECT_TRUE(d.rdoRows->isChecked());
        QTest::mouseClick(d.btnBrowse, Qt::LeftButton);
        QTest::mouseClick(d.buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        return d.result() == QDialog::Accepted;
    };
    QTest::mouseClick(Surface(), Qt::RightButton, Qt::NoModifier,
                      QPoint(view_->width() / 2, view_->height() / 2));
    ASSERT_TRUE(WaitUntil([&] { return w_->mnuMap->isVisible(); }, 10000));
    EXPECT_EQ(w_->mnuExportTripRoute->text(), "Export the trip's route...");
    QTest::mouseClick(w_->mnuMap, Qt::LeftButton, Qt::NoModifier,
                      w_->mnuMap->actionGeometry(w_->mnuExportTripRoute).center());
    ASSERT_TRUE(WaitUntil([&] { return asked && std::filesystem::exists(target); }, 20000));
    EXPECT_EQ(w_->grdFiles->selectionModel()->selectedRows().size(), kDriveRows);
    std::ifstream in(target);
    const std::string gpx((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto count = [&](const std::string& tag) {
        std::size_t n = 0;
        for (auto at = gpx.find(tag); at != std::string::npos; at = gpx.find(tag, at + 1)) {
            ++n;
        }
        return n;
    };
    // A track per recording, every fix of the drive.
    EXPECT_EQ(count("<trk>"), static_cast<std::size_t>(kDriveRows));
    EXPECT_EQ(count("<trkpt"), static_cast<std::size_t>(kDriveRows * kDriveSeconds));
}

// The drive with a recorder that stored no speed (zero) for some seconds of
// its third recording while the car drove on.
class TripWindowWithoutStoredSpeed : public TripWindow {
protected:
    static constexpr int kRow = 2, kFrom = 4, kTo = 10; // seconds [kFrom, kTo)

    std::string DriveFolder() override {
        const std::filesystem::path to = copy_.Path() / "DRIVE";
        std::filesystem::copy(card_->Folder() + "card/DRIVE", to,
                              std::filesystem::copy_options::recursive);
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(to)) {
            if (e.is_regular_file()) {
                files.push_back(e.path());
            }
        }
        std::sort(files.begin(), files.end(),
                  [](const auto& a, const auto& b) { return a.filename() < b.filename(); });
        ZeroSpeeds(files.at(kRow));
        return to.string();
    }

    // Each second's fix is a "free" atom tagged "GPS " after the pictures;
    // its speed, a float, lies 84 bytes into it.
    void ZeroSpeeds(const std::filesystem::path& file) {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        const std::string tag("freeGPS ", 8);
        std::vector<std::size_t> atoms;
        for (auto at = bytes.find(tag); at != std::string::npos; at = bytes.find(tag, at + 1)) {
            atoms.push_back(at - 4);
        }
        ASSERT_EQ(atoms.size(), static_cast<std::size_t>(kDriveSeconds));
        for (int s = kFrom; s < kTo; ++s) {
            float speed = 0;
            std::memcpy(&speed, bytes.data() + atoms[static_cast<std::size_t>(s)] + 84, 4);
            stored_.push_back(speed);
            const float zero = 0;
            f.seekp(static_cast<std::streamoff>(atoms[static_cast<std::size_t>(s)] + 84));
            f.write(reinterpret_cast<const char*>(&zero), 4);
        }
        ASSERT_TRUE(f.good());
    }

    TreeDir copy_;
    std::vector<float> stored_; // what the recorder had stored there
};

TEST_F(TripWindowWithoutStoredSpeed, TheSpeedComputedFromPositionsIsShownAndMarked) {
    const Trip trip = DriveTrip();
    const auto k = std::find_if(trip.points.begin(), trip.points.end(), [](const TripPoint& p) {
        return p.row == kRow && p.second == kFrom + 2;
    });
    ASSERT_NE(k, trip.points.end());
    EXPECT_TRUE(k->speed.computed);
    // Played from there and held: the mark beside the speed, with its tooltip.
    QTest::mouseClick(Surface(), Qt::LeftButton, Qt::NoModifier, PixelOf(k->lat, k->lon));
    ASSERT_TRUE(WaitUntil([&] { return Shows(kRow, kFrom + 1, kFrom + 4); }, 20000)) << Where();
    QTest::keyClick(w_->grdFiles, Qt::Key_Space);
    ASSERT_TRUE(WaitUntil([&] { return w_->lblComputedSpeed->isVisible(); })) << Where();
    EXPECT_EQ(w_->lblComputedSpeed->text(), "CALC");
    EXPECT_TRUE(w_->lblComputedSpeed->toolTip().contains("computed from the positions"));
    // Near what the recorder would have stored, not its zero.
    const int second = int(w_->playFront->LatestFrame()->ptsUs / 1'000'000);
    ASSERT_GE(second, kFrom);
    ASSERT_LT(second, kTo);
    const double stored = stored_[static_cast<std::size_t>(second - kFrom)];
    EXPECT_NEAR(w_->lblKMH->text().toDouble(), stored, 6.0)
        << w_->lblKMH->text().toStdString() << " at second " << second;
    SaveArtifact("trip-window-computed-speed-en");
    // A second the recorder stored: no mark.
    const auto later = std::find_if(trip.points.begin(), trip.points.end(), [](const TripPoint& p) {
        return p.row == kRow && p.second == kTo + 4;
    });
    ASSERT_NE(later, trip.points.end());
    QTest::mouseClick(Surface(), Qt::LeftButton, Qt::NoModifier, PixelOf(later->lat, later->lon));
    ASSERT_TRUE(WaitUntil([&] { return Shows(kRow, kTo + 3, kTo + 6); }, 20000)) << Where();
    EXPECT_TRUE(WaitUntil([&] { return !w_->lblComputedSpeed->isVisible(); }));
}

} // namespace

int main(int argc, char** argv) {
    if (::geteuid() == 0) {
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    }
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
