// The window with its real map page in an embedded browser (run under a
// virtual display): the page answers what it holds while a card plays.
#include "../catalogue/catalogue_fixture.h"
#include "app/main_window.h"
#include "map/web_map_view.h"
#include "page_state.h"
#include "platform/drive_events.h"
#include "platform/drives_fake.h"
#include "player/ff_player.h"

#include "../support/wait_until.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <gtest/gtest.h>

using tavolix::test::WaitUntil;

using namespace tavolix;
using namespace tavolix::test;

TEST(MapWindow, TheTripAndItsMarkerFollowThePlayingCard) {
    TreeDir program;
    std::filesystem::create_directories(program.Path() / "env");
    std::ofstream(program.Path() / "env" / "conf.ini")
        << "[LANG]\nDEFAULT=ENG\n[DEF_LATLON]\nLAT=35.5\nLON=139.5\n";
    TreeDir card;
    QProcess gen;
    // The sample card is generated into its own folder, which may take up to two minutes.
    gen.start(TAVOLIX_SAMPLECARD, {QString::fromStdString(card.Folder() + "card")});
    ASSERT_TRUE(gen.waitForFinished(120000));

    TWebMapView* view = nullptr;
    QStringList errors, messages;
    ProgramEnv env;
    env.exePath = program.Folder();
    env.showError = [&](const QString& t) { errors << t; };
    env.showMessage = [&](const QString& t) { messages << t; };
    env.exitProgram = [](int) {};
    // One web view serves as both members of MapParts. Its pointer is kept so the test can query
    // the page.
    env.createMap = [&](QWidget* parent) {
        view = new TWebMapView(QString(TAVOLIX_MAP_PAGE), true, parent);
        return MapParts{view, view};
    };
    auto w = std::make_unique<TfrmMain>(env);
    // Fake drive services keep the window from touching the machine's real drives.
    w->UseDriveServices(std::make_shared<FakeDriveSystem>(), std::make_shared<FakeDriveEvents>());
    w->show();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return view->PageReady(); })) << "the map page did not load";

    QJsonObject state = PageState(*view);
    ASSERT_FALSE(state.isEmpty()) << "the page does not answer (map library missing?)";
    EXPECT_NEAR(state["center"].toArray()[0].toDouble(), 35.5, 1e-6);
    EXPECT_NEAR(state["center"].toArray()[1].toDouble(), 139.5, 1e-6);
    // Before anything plays, the page must show no polylines and exactly one marker, at the fixed
    // coordinates checked here rather than the configured centre.
    EXPECT_NEAR(state["zoom"].toDouble(), 17.0, 1e-9);
    ASSERT_EQ(state["markers"].toArray().size(), 1);
    EXPECT_NEAR(state["markers"].toArray()[0].toArray()[0].toDouble(), 40.689247, 1e-6);
    EXPECT_NEAR(state["markers"].toArray()[0].toArray()[1].toDouble(), -74.044502, 1e-6);
    EXPECT_EQ(state["polylines"].toArray().size(), 0);

    // The media dialog is filled in and accepted directly through btnOKClick, without being shown
    // modally.
    w->frmMediaSelect->modalRunner = [&](TfrmMediaSelect& d) {
        d.rdoOpenFolder->setChecked(true);
        d.edtOpenFolder->setText(QString::fromStdString(card.Folder() + "card/KX640T"));
        d.btnOKClick();
    };
    w->btnOpenFolderClick();
    // The test waits until three seconds of the recording have played, so the telemetry has
    // reached the map.
    ASSERT_TRUE(WaitUntil([&] { return w->stxTimeStamp->text().startsWith("00:00:03."); }))
        << w->stxTimeStamp->text().toStdString();
    QApplication::processEvents();

    // The recording's trip is drawn in place of its own route, and the
    // marker stands at the fix of the second on display.
    ASSERT_TRUE(WaitUntil([&] { return PageState(*view)["trip"].toObject()["drawn"].toBool(); }));
    // The trip the window builds for row 0 gives the number of points the page should report.
    const Trip trip = w->trips.BuildTrip(w->trips.TripOfRow(0));
    ASSERT_FALSE(trip.points.empty());
    state = PageState(*view);
    EXPECT_EQ(state["polylines"].toArray().size(), 0);
    EXPECT_EQ(state["circles"].toArray().size(), 0);
    EXPECT_EQ(state["trip"].toObject()["count"].toInt(), static_cast<int>(trip.points.size()));
    ASSERT_TRUE(WaitUntil([&] {
        // The coordinate fields may use a decimal comma, so it is replaced before parsing. The
        // marker must match them within 1e-4 degrees.
        const double lat = w->numLat->text().replace(',', '.').toDouble();
        const double lon = w->numLon->text().replace(',', '.').toDouble();
        const QJsonArray marker = PageState(*view)["marker"].toArray();
        return marker.size() == 2 && std::abs(marker[0].toDouble() - lat) < 1e-4 &&
               std::abs(marker[1].toDouble() - lon) < 1e-4;
    })) << QJsonDocument(PageState(*view)).toJson().toStdString();

    // A picture of the playing window, kept as a test artifact.
    QDir().mkpath(TAVOLIX_ARTIFACTS);
    // A short pause, then one more event pass, lets the page paint before the screen is captured.
    QThread::msleep(300);
    QApplication::processEvents();
    // A window without a screen skips the picture rather than failing.
    if (QScreen* screen = w->screen()) {
        screen->grabWindow(0).save(QString(TAVOLIX_ARTIFACTS) + "/playing-window.png");
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    w->btnStopClick();
}

// Each setenv passes 0 as its last argument, so a value already set in the environment is kept.
// The dummy audio driver lets playback run without a sound device.
int main(int argc, char** argv) {
    // The browser's sandbox cannot run for the administrator; it shares the
    // window's graphics context.
    if (::geteuid() == 0) {
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    }
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    // Qt WebEngine needs this attribute set before the QApplication is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
