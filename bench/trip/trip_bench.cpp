// The trip of a two-hour drive in 120 recordings (7,200 fixes, a hard
// braking and an impact recording among them), read by the catalogue's real
// readers and drawn on the real map page: how soon after the last reading
// ends the trip is derived and on the screen, the window thread's longest
// stall while the page draws, and the page's memory for it. Measured in the
// same run against a peer: the same route given to the page as one line in
// one call, the map's way before trips.
#include "catalogue/event_class.h"
#include "catalogue/listing.h"
#include "map/trip_drawing.h"
#include "map/trip_texts.h"
#include "map/web_map_view.h"
#include "settings/lang_tables.h"
#include "telemetry/trip.h"
#include "telemetry/workers.h"
#include "trip_bench_tools.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tavolix;
using namespace tavolix::bench;
namespace fs = std::filesystem;

namespace {

constexpr int kSettleMs = 300; // watched after the page says it has drawn

// A card of one drive whose recordings hold no pictures: a file type atom
// before their fixes (the readers need no more).
void WriteCard(const fs::path& root) {
    const char ftyp[] = {0, 0, 0, 16, 'f', 't', 'y', 'p', 'q', 't', ' ', ' ', 0, 0, 2, 0};
    WriteDriveCard(root, std::string(ftyp, sizeof ftyp));
}

// CPU time a process has used, user and system, in ms (from /proc).
double ProcessCpuMs(qint64 pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) {
            utime = std::stod(field);
        } else if (i == 15) {
            stime = std::stod(field);
            break;
        }
    }
    return (utime + stime) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Lets the page settle and reads its memory: the renderer process and the
// script heap.
struct PageMemory {
    double rendererMiB = 0;
    double heapMiB = 0;
};
PageMemory Measure(TWebMapView& view) {
    // What the page holds, not what it has let go of: its garbage is
    // collected first (the bench starts the engine with gc() exposed).
    view.page()->runJavaScript("if (window.gc) { gc(); }");
    QElapsedTimer t;
    t.start();
    WaitUntil([&] { return t.elapsed() > 500; }, 1000);
    PageMemory m;
    m.rendererMiB = RssMiB(view.page()->renderProcessPid());
    m.heapMiB = PageState(view)["heapBytes"].toDouble() / (1 << 20);
    return m;
}

// A map as the window has it, in its area of 487 x 273 pixels, with the
// page loaded and its channel up; null when it does not load.
std::unique_ptr<QWidget> MapWindow(const QString& pageFolder, TWebMapView*& view) {
    auto window = std::make_unique<QWidget>();
    window->resize(487, 273);
    view = new TWebMapView(pageFolder, true, window.get()); // owned by window
    view->setGeometry(0, 0, 487, 273);
    window->show();
    TWebMapView* v = view;
    if (!WaitUntil([&] { return v->PageReady() && PageState(*v)["host"].toBool(); }, 30000)) {
        return nullptr;
    }
    return window;
}

} // namespace

int main(int argc, char** argv) {
    if (::geteuid() == 0) {
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    }
    // gc() for the memory figures, and the script heap to the byte.
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--js-flags=--expose-gc --enable-precise-memory-info",
             1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    MeteredApplication app(argc, argv);
    const QString pageFolder = argc > 1 ? argv[1] : QString(TAVOLIX_MAP_PAGE);

    QTemporaryDir card;
    const fs::path root = card.path().toStdString();
    WriteCard(root);

    TWebMapView* view = nullptr;
    std::unique_ptr<QWidget> window = MapWindow(pageFolder, view);
    if (!window) {
        std::fprintf(stderr, "trip bench: the map page did not load from %s\n",
                     qPrintable(pageFolder));
        return 1;
    }
    const LangTables tables = prLoadLangTables();
    view->SetTripTexts(TripMapTextsFrom(tables.eng));
    const PageMemory empty = Measure(*view);

    // The catalogue and its trips, as a load makes them.
    const CatalogueListing listing = ListFolderCatalogue(root.string(), ListingOptions{});
    if (static_cast<int>(listing.rows.size()) != kRecordings) {
        std::fprintf(stderr, "trip bench: %zu recordings listed\n", listing.rows.size());
        return 1;
    }
    TelemetryCatalogue catalogue;
    catalogue.Replace(listing.rows);
    TripBook book;
    std::vector<TripRecording> rows;
    for (const TFileData& row : listing.rows) {
        rows.push_back(
            TripRecordingOf(row, listing.model,
                            RecordingClassOfKey(EventClassKey(row.FileName, FolderOf(row.Dir)))));
    }
    book.Reset(rows);

    StallMeter stall;
    double readingBusy = 0;
    std::atomic<double> lastReadEndMs{0};
    int readingsSeen = 0;
    double deriveMs = 0, worstDeriveMs = 0;
    double readingStall = 0, finalShowMs = 0, finalDeriveMs = 0;
    double drawnMs = 0;
    int drawsAsked = 0;
    QObject::connect(view, &TWebMapView::TripDrawn, [&] { drawnMs = NowMs(); });

    // While readings end, the trip of the first recording is drawn again at
    // most every quarter second; the last reading's trip at once.
    QTimer redraw;
    redraw.setSingleShot(true);
    redraw.setInterval(250);
    auto showTrip = [&] {
        const Trip trip = book.BuildTrip(book.TripOfRow(0));
        view->ShowTrip(trip);
        view->MoveTripMarker(0, 0);
        ++drawsAsked;
    };
    QObject::connect(&redraw, &QTimer::timeout, showTrip);

    catalogue.SetFinishedListener([&](int index, uint64_t, EntryState) {
        lastReadEndMs = NowMs();
        QMetaObject::invokeMethod(
            window.get(),
            [&, index] {
                const double t0 = NowMs();
                const auto entry = catalogue.Snapshot(index);
                const TripChange change = book.SetTelemetry(index, *entry);
                const double took = NowMs() - t0;
                deriveMs += took;
                worstDeriveMs = std::max(worstDeriveMs, took);
                if (++readingsSeen == kRecordings) {
                    redraw.stop();
                    readingStall = stall.Worst();
                    readingBusy = app.WorstBusy();
                    stall.Reset();
                    app.ResetBusy();
                    drawnMs = 0;
                    const double b0 = NowMs();
                    showTrip();
                    finalShowMs = NowMs();
                    finalDeriveMs = took + (finalShowMs - b0);
                } else if (change.Touches(0) && !redraw.isActive()) {
                    redraw.start();
                }
            },
            Qt::QueuedConnection);
    });

    const double readStart = NowMs();
    stall.Reset();
    app.ResetBusy();
    WorkerSettings settings;
    for (const TFileData& row : listing.rows) {
        settings.rowPaths.push_back(row.Dir);
    }
    settings.model = listing.model;
    TelemetryWorkers workers = StartTelemetryWorkers(catalogue, settings);
    if (!WaitUntil([&] { return readingsSeen == kRecordings; }, 120000)) {
        std::fprintf(stderr, "trip bench: only %d of %d recordings read\n", readingsSeen,
                     kRecordings);
        return 1;
    }
    if (!WaitUntil([&] { return drawnMs > 0; }, 30000)) {
        std::fprintf(stderr, "trip bench: the trip was never drawn\n");
        return 1;
    }
    WaitUntil([&] { return NowMs() - drawnMs > kSettleMs; }, kSettleMs * 4);
    const double drawStall = stall.Worst();
    const double drawBusy = app.WorstBusy();
    workers.StopAndJoin();

    const Trip trip = book.BuildTrip(book.TripOfRow(0));
    const QJsonObject drawnTrip = PageState(*view)["trip"].toObject();
    const PageMemory live = Measure(*view);

    // A page of its own for each of the next two: what each costs to hold.
    auto freshPage = [&] {
        window.reset();
        window = MapWindow(pageFolder, view);
        if (!window) {
            std::fprintf(stderr, "trip bench: the map page did not load again\n");
        }
        return window != nullptr;
    };

    // The finished trip given once, without the drawings of the reading.
    if (!freshPage()) {
        return 1;
    }
    view->SetTripTexts(TripMapTextsFrom(tables.eng));
    const PageMemory onceEmpty = Measure(*view);
    double onceDrawnMs = 0;
    QObject::connect(view, &TWebMapView::TripDrawn, [&] { onceDrawnMs = NowMs(); });
    stall.Reset();
    app.ResetBusy();
    // Asked from an event, as the window asks it.
    const qint64 renderer = view->page()->renderProcessPid();
    const double rendererCpu0 = ProcessCpuMs(renderer);
    const double programCpu0 = ProcessCpuMs(::getpid());
    double o0 = 0, onceCallMs = 0;
    QTimer::singleShot(0, [&] {
        o0 = NowMs();
        view->ShowTrip(trip);
        view->MoveTripMarker(0, 0);
        onceCallMs = NowMs() - o0;
    });
    WaitUntil([&] { return onceDrawnMs > 0; }, 30000);
    const double rendererCpu = ProcessCpuMs(renderer) - rendererCpu0;
    const double programCpu = ProcessCpuMs(::getpid()) - programCpu0;
    WaitUntil([&] { return NowMs() - onceDrawnMs > kSettleMs; }, kSettleMs * 4);
    const double onceOnScreenMs = onceDrawnMs - o0;
    const double onceStall = stall.Worst();
    const double onceBusy = app.WorstBusy();
    const QJsonObject onceTimings = PageState(*view)["trip"].toObject()["timings"].toObject();
    const PageMemory once = Measure(*view);

    // The same page draws it again, from a clear map (its code warm, as when
    // a trip is shown after another).
    view->ClearTrip();
    Measure(*view);
    onceDrawnMs = 0;
    const double warmRendererCpu0 = ProcessCpuMs(renderer);
    double w0 = 0;
    QTimer::singleShot(0, [&] {
        w0 = NowMs();
        view->ShowTrip(trip);
    });
    WaitUntil([&] { return onceDrawnMs > 0; }, 30000);
    const double warmRendererCpu = ProcessCpuMs(renderer) - warmRendererCpu0;
    const double warmDrawnMs = onceDrawnMs - w0;
    const QJsonObject warmTimings = PageState(*view)["trip"].toObject()["timings"].toObject();

    // The peer: the same route as one line, in one call.
    if (!freshPage()) {
        return 1;
    }
    const PageMemory peerEmpty = Measure(*view);
    std::vector<MapCoordinate> line;
    for (const TripPoint& p : trip.points) {
        line.push_back({p.lat, p.lon});
    }
    stall.Reset();
    app.ResetBusy();
    double p0 = 0, peerCallMs = 0;
    QTimer::singleShot(0, [&] {
        p0 = NowMs();
        view->BeginUpdate();
        view->AddPolyline(line, false, PolylineStyle{{0, 255, 43}, 3});
        view->EndUpdate();
        peerCallMs = NowMs() - p0;
    });
    WaitUntil([&] { return p0 > 0; }, 10000);
    PageState(*view); // the page has run it when it answers after it
    const double peerPageMs = NowMs() - p0;
    WaitUntil([&] { return NowMs() - p0 - peerPageMs > kSettleMs; }, kSettleMs * 4);
    const double peerStall = stall.Worst();
    const double peerBusy = app.WorstBusy();
    const PageMemory peer = Measure(*view);
    window.reset();

    const double lastRead = lastReadEndMs.load();
    std::printf("trip bench: %d recordings of %d s, one drive\n", kRecordings, kSecondsEach);
    std::printf(
        "  read by the catalogue's workers        %8.0f ms (2 workers, 50 ms pause a row)\n",
        lastRead - readStart);
    std::printf("  trips %d, points %zu, joins %zu, events %zu, distance %.1f km\n",
                book.TripCount(), trip.points.size(), trip.joins.size(), trip.events.size(),
                trip.summary.distanceMetres / 1000);
    std::printf("  page: %d points built, %d runs, drawn: %s; %d drawings asked while reading\n",
                drawnTrip["built"].toInt(), static_cast<int>(drawnTrip["runs"].toArray().size()),
                drawnTrip["drawn"].toBool() ? "yes" : "no", drawsAsked);
    std::printf("  derive per reading (window thread)     %8.2f ms mean, %.2f ms worst\n",
                deriveMs / kRecordings, worstDeriveMs);
    std::printf("  last reading ended -> derived and sent %8.1f ms (derive, build, send %.1f ms)\n",
                finalShowMs - lastRead, finalDeriveMs);
    std::printf("  last reading ended -> on the screen    %8.1f ms   goal: under 200 ms\n",
                drawnMs - lastRead);
    std::printf("  longest window stall while drawing     %8.1f ms   goal: under 50 ms"
                " (its own work: %.1f ms of CPU)\n",
                drawStall, drawBusy);
    std::printf("  longest window stall while reading     %8.1f ms   (its own work: %.1f ms)\n",
                readingStall, readingBusy);
    std::printf("  page after the reading's drawings      %8.1f MiB renderer (empty %.1f),"
                " script heap %.1f MiB (empty %.1f)\n",
                live.rendererMiB, empty.rendererMiB, live.heapMiB, empty.heapMiB);
    std::printf("the finished trip on a fresh page, once\n");
    std::printf("  ShowTrip on the window thread          %8.1f ms\n", onceCallMs);
    std::printf("  on the screen                          %8.1f ms (page: all points in at %.0f,"
                " built at %.0f, painted at %.0f ms)\n",
                onceOnScreenMs, onceTimings["received"].toDouble(), onceTimings["built"].toDouble(),
                onceTimings["rendered"].toDouble());
    std::printf("  longest window stall                   %8.1f ms   goal: under 50 ms"
                " (its own work: %.1f ms)\n",
                onceStall, onceBusy);
    std::printf("  CPU used until on the screen           %8.1f ms by the page's process, %.1f ms"
                " by the program (with the browser's own threads)\n",
                rendererCpu, programCpu);
    std::printf(
        "  drawn again on that page, warm         %8.1f ms on the screen (points in at %.0f,"
        " built at %.0f, painted at %.0f ms), %.1f ms CPU of the page's process\n",
        warmDrawnMs, warmTimings["received"].toDouble(), warmTimings["built"].toDouble(),
        warmTimings["rendered"].toDouble(), warmRendererCpu);
    std::printf("  page memory                            %8.1f MiB renderer (+%.1f for the trip),"
                " script heap %.1f MiB (+%.1f)   goal: under 100 MB\n",
                once.rendererMiB, once.rendererMiB - onceEmpty.rendererMiB, once.heapMiB,
                once.heapMiB - onceEmpty.heapMiB);
    std::printf("peer: the same %zu points as one line in one call, on a fresh page\n",
                line.size());
    std::printf("  AddPolyline on the window thread       %8.1f ms\n", peerCallMs);
    std::printf("  the page has run it                    %8.1f ms\n", peerPageMs);
    std::printf("  longest window stall                   %8.1f ms   (its own work: %.1f ms)\n",
                peerStall, peerBusy);
    std::printf("  page memory                            %8.1f MiB renderer (+%.1f for the line),"
                " script heap %.1f MiB (+%.1f)\n",
                peer.rendererMiB, peer.rendererMiB - peerEmpty.rendererMiB, peer.heapMiB,
                peer.heapMiB - peerEmpty.heapMiB);
    double load[3] = {0, 0, 0};
    if (::getloadavg(load, 3) == 3) {
        std::printf("(machine load average over the last minute: %.1f on %d cores)\n", load[0],
                    QThread::idealThreadCount());
    }
    return 0;
}
