// How the window keeps up while it plays: the per-second telemetry update
// deep into an hour of route, and the longest stall of the main thread
// while a card plays with the telemetry workers running.
#include "app/main_window.h"
#include "map/web_map_view.h"
#include "platform/drive_events.h"
#include "platform/drives_fake.h"
#include "player/ff_player.h"

#include "../../tests/support/wait_until.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <fstream>

using tavolix::test::WaitUntil;

using namespace tavolix;

namespace {

// Times every event the main thread delivers, to name what stalled it.
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        // The receiver may delete itself while it handles the event.
        const QString name =
            measuring ? QString("%1 (%2) event %3")
                            .arg(receiver->metaObject()->className(), receiver->objectName())
                            .arg(int(event->type()))
                      : QString();
        QElapsedTimer t;
        t.start();
        const bool result = QApplication::notify(receiver, event);
        const qint64 ms = t.elapsed();
        if (measuring && ms > slowestMs) {
            slowestMs = ms;
            slowest = name;
        }
        return result;
    }
    bool measuring = false;
    qint64 slowestMs = 0;
    QString slowest;
};

std::unique_ptr<TfrmMain> MakeWindow(const QString& programDir, const QString& mapPage,
                                     TWebMapView*& view, bool withMap = true) {
    std::filesystem::create_directories(programDir.toStdString() + "/env");
    std::ofstream(programDir.toStdString() + "/env/conf.ini") << "[LANG]\nDEFAULT=ENG\n";
    ProgramEnv env;
    env.exePath = programDir.toStdString() + "/";
    env.showError = [](const QString& t) { std::fprintf(stderr, "error: %s\n", qPrintable(t)); };
    env.showMessage = [](const QString& t) {
        std::fprintf(stderr, "message: %s\n", qPrintable(t));
    };
    env.exitProgram = [](int) {};
    if (withMap) {
        env.createMap = [&](QWidget* parent) {
            view = new TWebMapView(mapPage, true, parent);
            return MapParts{view, view};
        };
    }
    auto w = std::make_unique<TfrmMain>(env);
    w->UseDriveServices(std::make_shared<FakeDriveSystem>(), std::make_shared<FakeDriveEvents>());
    w->show();
    if (view) {
        WaitUntil([&] { return view->PageReady(); }, 30000);
    }
    return w;
}

void PerSecondUpdate(const QString& mapPage) {
    QTemporaryDir dir;
    TWebMapView* view = nullptr;
    auto w = MakeWindow(dir.path(), mapPage, view);
    TFileData entry;
    entry.arrGPSDATA.resize(3700);
    for (size_t i = 0; i < entry.arrGPSDATA.size(); ++i) {
        entry.arrGPSDATA[i].dwLat = 37.5 + i * 1e-4;
        entry.arrGPSDATA[i].dwLon = 127.0 + i * 1e-4;
        entry.arrGPSDATA[i].usSpeed = 60;
    }
    entry.Dir = "/card/drive.MP4";
    w->FCurrentEntry = entry;
    QElapsedTimer t;
    double worst = 0, atHour = 0;
    for (int s = 0; s <= 3600; ++s) {
        t.start();
        w->stxTimeStamp->setText(
            QString::fromStdString(w->prShowTelemetryAt(std::int64_t(s) * 1'000'000 + 600'000)));
        const double ms = t.nsecsElapsed() / 1e6;
        worst = std::max(worst, ms);
        if (s == 3600) {
            atHour = ms;
        }
        if (s % 100 == 0) {
            QApplication::processEvents(); // let the page take what was sent
        }
    }
    // The browser draws asynchronously: include the time the page needs to
    // take the last update and answer.
    t.start();
    bool answered = false;
    view->QueryState([&](const QString&) { answered = true; });
    WaitUntil([&] { return answered; }, 30000);
    std::printf("per-second update at sample 3600: %.3f ms (worst of the hour %.3f ms); page round "
                "trip %.1f ms\n",
                atHour, worst, t.nsecsElapsed() / 1e6);
}

void MainThreadStalls(const QString& mapPage, const QString& generator, bool withMap) {
    QTemporaryDir dir;
    QProcess gen;
    gen.start(generator, {dir.path() + "/card"});
    gen.waitForFinished(600000);
    TWebMapView* view = nullptr;
    auto w = MakeWindow(dir.path() + "/program", mapPage, view, withMap);
    w->frmMediaSelect->modalRunner = [&](TfrmMediaSelect& d) {
        d.rdoOpenFolder->setChecked(true);
        d.edtOpenFolder->setText(dir.path() + "/card");
        d.btnOKClick();
    };
    w->btnOpenFolderClick();
    WaitUntil([&] { return w->playFront->PlayState() == PlayState::psPlay; }, 30000);
    // A 5 ms heartbeat: how late it fires is how long the main thread was busy.
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.elapsed();
    qint64 worst = 0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        worst = std::max(worst, now - last - 5);
        last = now;
    });
    auto* timing = static_cast<TimingApplication*>(qApp);
    timing->measuring = true;
    beat.start(5);
    const int seconds = 20;
    WaitUntil([] { return false; }, seconds * 1000);
    beat.stop();
    timing->measuring = false;
    std::printf("main thread (%s): longest stall over %d s of playback with workers running: %lld "
                "ms (row %d)\n",
                withMap ? "with the map" : "without the map", seconds,
                static_cast<long long>(worst), w->playbackSequence.CurrentRow());
    std::printf("  slowest single event: %lld ms in %s\n",
                static_cast<long long>(timing->slowestMs), qPrintable(timing->slowest));
    w->btnStopClick();
}

} // namespace

int main(int argc, char** argv) {
    if (::geteuid() == 0) {
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    }
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    TimingApplication app(argc, argv);
    PerSecondUpdate(TAVOLIX_MAP_PAGE);
    // Without the map the window composes in software; the embedded browser
    // makes it compose through OpenGL, which a virtual display emulates slowly.
    MainThreadStalls(TAVOLIX_MAP_PAGE, TAVOLIX_SAMPLECARD, false);
    MainThreadStalls(TAVOLIX_MAP_PAGE, TAVOLIX_SAMPLECARD, true);
    return 0;
}
