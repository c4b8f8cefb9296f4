// The drive in the window: a card of 120 one-minute recordings of one
// two-hour drive (pictures, sound and 7,200 fixes, a hard braking and an
// impact recording among them) loaded into the real window with its real
// map page. Measured, each against its peer in the same run:
//  - the last reading's end to the whole trip on the screen (goal 200 ms);
//  - a click on the route to the first picture of that moment, warm (goal
//    300 ms), against a double click on the recording's grid row to its
//    first picture;
//  - the window's longest stall while the trip draws and while the user
//    clicks (goal 50 ms), inside (a 10 ms timer's lateness) and from outside
//    the process (tavolix-ping-probe's round trips), against the same while
//    the window only plays;
//  - the map page's memory with the trip, against the empty page.
#include "app/main_window.h"
#include "map/web_map_view.h"
#include "platform/drive_events.h"
#include "platform/drives_fake.h"
#include "player/ff_player.h"
#include "player/playback_session.h"
#include "trip_bench_tools.h"

#include <QApplication>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>
#include <vector>

using namespace tavolix;
using namespace tavolix::bench;
namespace fs = std::filesystem;

namespace {

constexpr int kSettleMs = 500;

// One minute of pictures and sound, as small as a bench may have it.
bool EncodeBase(const fs::path& out) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg",
                 {"-hide_banner",
                  "-loglevel",
                  "error",
                  "-y",
                  "-f",
                  "lavfi",
                  "-i",
                  QString("testsrc2=size=160x120:rate=10:duration=%1").arg(kSecondsEach),
                  "-f",
                  "lavfi",
                  "-i",
                  QString("sine=frequency=440:sample_rate=16000:duration=%1").arg(kSecondsEach),
                  "-c:v",
                  "libx264",
                  "-preset",
                  "ultrafast",
                  "-pix_fmt",
                  "yuv420p",
                  "-c:a",
                  "aac",
                  "-shortest",
                  QString::fromStdString(out.string())});
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0 && fs::exists(out);
}

// The card: every recording the one minute of pictures and sound, its own
// fixes after them.
bool WriteCard(const fs::path& root, const fs::path& base) {
    std::ifstream in(base, std::ios::binary);
    const std::string head((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return !head.empty() && WriteDriveCard(root, head);
}

// The window's event loop run with a 1 ms look at `done`: the moment it
// first holds, in NowMs, or -1 when the time is up.
double RunUntil(const std::function<bool()>& done, int timeoutMs) {
    double at = -1;
    const double start = NowMs();
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done()) {
            at = NowMs();
            loop.quit();
        } else if (NowMs() - start > timeoutMs) {
            loop.quit();
        }
    });
    if (done()) {
        return NowMs();
    }
    poll.start();
    loop.exec();
    return at;
}

// tavolix-ping-probe pinging the window as a window manager does: each
// answer's round trip, by the moment it was sent.
class PingProbe {
public:
    bool Start(const QString& program) {
        if (program.isEmpty() || !QFileInfo::exists(program)) {
            return false;
        }
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { Take(); });
        process_.start(program, {QString::number(::getpid()), "5"});
        return process_.waitForStarted(5000) && RunUntil([this] { return ready_; }, 10000) > 0;
    }
    void Stop() {
        if (process_.state() != QProcess::NotRunning) {
            process_.closeWriteChannel();
            if (!process_.waitForFinished(3000)) {
                process_.kill();
                process_.waitForFinished(3000);
            }
        }
        Take();
    }
    bool Running() const { return ready_; }
    // The longest round trip of the pings sent in [fromMs, toMs] (NowMs).
    double Worst(double fromMs, double toMs) const {
        double worst = 0;
        for (const auto& [sent, trip] : pings_) {
            if (sent >= fromMs && sent <= toMs) {
                worst = std::max(worst, trip);
            }
        }
        return worst;
    }
    int Count(double fromMs, double toMs) const {
        return static_cast<int>(std::count_if(pings_.begin(), pings_.end(), [&](const auto& p) {
            return p.first >= fromMs && p.first <= toMs;
        }));
    }

private:
    void Take() {
        while (process_.canReadLine()) {
            const QList<QByteArray> f = process_.readLine().trimmed().split(' ');
            if (f.size() == 2 && f[0] == "ready") {
                ready_ = true;
            } else if (f.size() == 2) {
                pings_.emplace_back(f[0].toDouble() / 1e6, f[1].toDouble() / 1e6);
            }
        }
    }
    QProcess process_;
    bool ready_ = false;
    std::vector<std::pair<double, double>> pings_;
};

double Median(std::vector<double> v) {
    if (v.empty()) {
        return -1;
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
double Max(const std::vector<double>& v) {
    return v.empty() ? -1 : *std::max_element(v.begin(), v.end());
}

struct Bench {
    TfrmMain* w = nullptr;
    TWebMapView* view = nullptr;

    QPoint PixelOf(const TripPoint& p) {
        QPoint at(-1, -1);
        bool done = false;
        view->page()->runJavaScript(
            QString("JSON.stringify(tavolixMap.pixelOf(%1,%2))")
                .arg(p.lat, 0, 'f', 7)
                .arg(p.lon, 0, 'f', 7),
            [&](const QVariant& v) {
                const QJsonArray a = QJsonDocument::fromJson(v.toString().toUtf8()).array();
                at = QPoint(qRound(a[0].toDouble()), qRound(a[1].toDouble()));
                done = true;
            });
        WaitUntil([&] { return done; }, 10000);
        return at;
    }
    void Missed(const char* what, int row, int second) {
        const auto frame = w->playFront->LatestFrame();
        std::fprintf(
            stderr, "trip window bench: %s on row %d second %d shows row %d (%s) at %lld\n", what,
            row, second, w->playbackSequence.CurrentRow(), w->playbackSequence.FrontFile().c_str(),
            frame ? static_cast<long long>(frame->ptsUs) : -1LL);
    }
    QWidget* Surface() { return view->focusProxy() ? view->focusProxy() : view; }
    // The picture on screen is one of `row` within [from, to) seconds.
    bool Shows(int row, double from, double to) {
        const auto frame = w->playFront->LatestFrame();
        return w->playbackSequence.FrontFile() == w->RowPath(row) && frame &&
               frame->ptsUs >= from * 1e6 && frame->ptsUs < to * 1e6;
    }
    // From a click on the route near (row, second) to the picture of the
    // fix the window takes from it, in ms. At the scale of a whole two-hour
    // drive a pixel spans several seconds of it, and the route may cross
    // itself: the moment played is the one the map names.
    double ClickRoute(const Trip& trip, int row, int second) {
        const auto k = std::find_if(trip.points.begin(), trip.points.end(), [&](const auto& p) {
            return p.row == row && p.second == second;
        });
        if (k == trip.points.end()) {
            return -1;
        }
        const QPoint at = PixelOf(*k);
        std::optional<std::pair<int, int>> named;
        // A pixel of the route may hold an event's mark: it plays from before the event.
        const QMetaObject::Connection c = QObject::connect(
            view, &TWebMapView::RoutePointClicked, [&](int r, int s) { named.emplace(r, s); });
        const QMetaObject::Connection e =
            QObject::connect(view, &TWebMapView::EventMarkClicked,
                             [&](int r, double s) { named.emplace(r, int(s)); });
        const double t0 = NowMs();
        QTest::mouseClick(Surface(), Qt::LeftButton, Qt::NoModifier, at);
        const double shown = RunUntil(
            [&] { return named && Shows(named->first, named->second, named->second + 1.5); },
            10000);
        QObject::disconnect(c);
        QObject::disconnect(e);
        if (shown < 0) {
            Missed("click", named ? named->first : -1, named ? named->second : -1);
        }
        return shown < 0 ? -1 : shown - t0;
    }
    // From a double click on a grid row to its first picture, in ms.
    double DoubleClickRow(int row) {
        const QModelIndex index = w->grdFilesModel->index(row, TfrmMain::colFileName);
        w->grdFiles->scrollTo(index);
        QApplication::processEvents();
        const QPoint at = w->grdFiles->visualRect(index).center();
        // A person's double click: the first click selects, the second opens.
        const double t0 = NowMs();
        QTest::mouseClick(w->grdFiles->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(w->grdFiles->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        const double shown = RunUntil([&] { return Shows(row, 0, 2); }, 10000);
        if (shown < 0) {
            Missed("double click", row, 0);
        }
        return shown < 0 ? -1 : shown - t0;
    }
};

} // namespace

int main(int argc, char** argv) {
    if (::geteuid() == 0) {
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    }
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--js-flags=--expose-gc --enable-precise-memory-info",
             1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    MeteredApplication app(argc, argv);
    const QString pageFolder = argc > 1 ? argv[1] : QString(TAVOLIX_MAP_PAGE);
    const QString probeProgram = argc > 2 ? argv[2] : QString(TAVOLIX_PING_PROBE);

    QTemporaryDir work;
    const fs::path root = work.path().toStdString();
    const fs::path card = root / "card";
    if (!EncodeBase(root / "base.MOV") || !WriteCard(card, root / "base.MOV")) {
        std::fprintf(stderr, "trip window bench: the card could not be written\n");
        return 1;
    }
    fs::create_directories(root / "program" / "env");
    std::ofstream(root / "program" / "env" / "conf.ini") << "[LANG]\nDEFAULT=ENG\n";

    QStringList messages;
    TWebMapView* view = nullptr;
    ProgramEnv env;
    env.exePath = (root / "program").string() + "/";
    env.showError = [&](const QString& t) { messages << t; };
    env.showMessage = [&](const QString& t) { messages << t; };
    env.exitProgram = [](int) {};
    env.createMap = [&](QWidget* parent) {
        view = new TWebMapView(pageFolder, true, parent);
        return MapParts{view, view};
    };
    auto window = std::make_unique<TfrmMain>(env);
    TfrmMain* w = window.get();
    w->UseDriveServices(std::make_shared<FakeDriveSystem>(), std::make_shared<FakeDriveEvents>());
    w->show();
    if (!WaitUntil([&] { return view->PageReady() && PageState(*view)["host"].toBool(); }, 30000) ||
        !WaitUntil([&] { return w->Started(); }, 30000)) {
        std::fprintf(stderr, "trip window bench: the window or its map did not start\n");
        return 1;
    }
    const auto pageMemory = [&] {
        view->page()->runJavaScript("if (window.gc) { gc(); }");
        WaitUntil([] { return false; }, 500);
        return std::pair{RssMiB(view->page()->renderProcessPid()),
                         PageState(*view)["heapBytes"].toDouble() / (1 << 20)};
    };
    const auto emptyPage = pageMemory();

    PingProbe probe;
    const bool probing = probe.Start(probeProgram);
    StallMeter stall;
    std::vector<double> drawnAt;
    QObject::connect(view, &TWebMapView::TripDrawn, [&] { drawnAt.push_back(NowMs()); });

    // The load: listed, read by the workers, the trip derived and drawn.
    w->frmMediaSelect->modalRunner = [&](TfrmMediaSelect& d) {
        d.rdoOpenFolder->setChecked(true);
        d.edtOpenFolder->setText(QString::fromStdString(card.string()));
        d.btnOKClick();
    };
    stall.Reset();
    app.ResetBusy();
    const double loadAt = NowMs();
    w->btnOpenFolderClick();
    const auto allRead = [&] {
        if (w->trips.RowCount() != kRecordings) {
            return false;
        }
        for (int r = 0; r < kRecordings; ++r) {
            if (!w->trips.IsRead(r)) {
                return false;
            }
        }
        return true;
    };
    const double lastReadAt = RunUntil(allRead, 180000);
    const double readingStall = stall.Worst();
    const double readingBusy = app.WorstBusy();
    const std::string readingBusyWhat = app.WorstWhat();
    stall.Reset();
    app.ResetBusy();
    if (lastReadAt < 0) {
        std::fprintf(stderr, "trip window bench: the recordings were not all read\n");
        return 1;
    }
    // On the screen: the last drawing the page reports once nothing more comes.
    WaitUntil(
        [&] {
            return !drawnAt.empty() && drawnAt.back() > lastReadAt &&
                   NowMs() - drawnAt.back() > kSettleMs;
        },
        30000);
    const double drawingStall = stall.Worst();
    const double drawingBusy = app.WorstBusy();
    const double drawnEnd = NowMs();
    const QJsonObject drawn = PageState(*view)["trip"].toObject();
    const Trip trip = w->trips.BuildTrip(w->trips.TripOfRow(0));
    if (drawnAt.empty() || drawn["count"].toInt() != kRecordings * kSecondsEach) {
        std::fprintf(stderr, "trip window bench: the whole trip was not drawn (%d points)\n",
                     drawn["count"].toInt());
        return 1;
    }
    const double onScreenMs = drawnAt.back() - lastReadAt;
    const auto tripPage = pageMemory();

    // The peer of the stalls: the window playing, nothing else asked.
    stall.Reset();
    app.ResetBusy();
    const double playFrom = NowMs();
    WaitUntil([&] { return NowMs() - playFrom > 3000; }, 4000);
    const double playingStall = stall.Worst();
    const double playingBusy = app.WorstBusy();
    const double playTo = NowMs();

    // Clicks on the route, in recordings far apart, twice: the second round
    // finds the files warm.
    Bench b{w, view};
    const int rows[] = {10, 95, 40, 115, 25, 70};
    std::vector<double> cold, warm, rowOpen;
    stall.Reset();
    app.ResetBusy();
    const double clicksFrom = NowMs();
    for (int round = 0; round < 2; ++round) {
        for (int row : rows) {
            const double ms = b.ClickRoute(trip, row, 20 + 10 * round);
            (round == 0 ? cold : warm).push_back(ms);
            WaitUntil([] { return false; }, 300); // a person between clicks
        }
    }
    const double clickStall = stall.Worst();
    const double clickBusy = app.WorstBusy();
    const std::string clickBusyWhat = app.WorstWhat();
    const double clicksTo = NowMs();
    for (int row : rows) {
        rowOpen.push_back(b.DoubleClickRow(row));
        WaitUntil([] { return false; }, 300);
    }
    probe.Stop();
    window.reset();

    std::printf("trip window bench: %d recordings of %d s (pictures, sound, fixes), one drive, "
                "in the window with its map page\n",
                kRecordings, kSecondsEach);
    std::printf("  listed and read                        %8.0f ms from the load\n",
                lastReadAt - loadAt);
    std::printf("  last reading -> whole trip on screen   %8.1f ms   goal: under 200 ms "
                "(%zu drawings while reading, %zu points)\n",
                onScreenMs, drawnAt.size(), trip.points.size());
    std::printf("  click on the route -> its picture      %8.1f ms median warm, %.1f worst warm, "
                "%.1f median cold   goal: under 300 ms warm\n",
                Median(warm), Max(warm), Median(cold));
    std::printf("  peer: double click on its row -> first picture %8.1f ms median, %.1f worst\n",
                Median(rowOpen), Max(rowOpen));
    std::printf("  longest stall, 10 ms timer inside: reading %.1f ms, drawing %.1f ms, "
                "clicking %.1f ms; peer: playing only %.1f ms   goal: under 50 ms\n",
                readingStall, drawingStall, clickStall, playingStall);
    std::printf("  longest event's own work (window thread CPU): reading %.1f ms (%s), drawing "
                "%.1f ms, clicking %.1f ms (%s); peer: playing only %.1f ms\n",
                readingBusy, readingBusyWhat.c_str(), drawingBusy, clickBusy, clickBusyWhat.c_str(),
                playingBusy);
    if (probing) {
        std::printf("  longest ping round trip from outside (tavolix-ping-probe): reading %.1f ms, "
                    "drawing %.1f ms, clicking %.1f ms; peer: playing only %.1f ms "
                    "(%d pings)\n",
                    probe.Worst(loadAt, lastReadAt), probe.Worst(lastReadAt, drawnEnd),
                    probe.Worst(clicksFrom, clicksTo), probe.Worst(playFrom, playTo),
                    probe.Count(loadAt, clicksTo));
    } else {
        std::printf("  (no ping probe at %s: the outside figures are missing)\n",
                    qPrintable(probeProgram));
    }
    std::printf("  map page with the trip                 %8.1f MiB renderer (+%.1f for the trip),"
                " %.1f MiB script heap; peer: empty page %.1f MiB, %.1f MiB   goal: under 100 MB\n",
                tripPage.first, tripPage.first - emptyPage.first, tripPage.second, emptyPage.first,
                emptyPage.second);
    for (const QString& m : messages) {
        std::printf("  (the window said: %s)\n", qPrintable(m));
    }
    double load[3] = {0, 0, 0};
    if (::getloadavg(load, 3) == 3) {
        std::printf("(machine load average over the last minute: %.1f on %d cores)\n", load[0],
                    QThread::idealThreadCount());
    }
    return 0;
}
