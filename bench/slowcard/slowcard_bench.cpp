// How the window behaves on a slow card of big recordings: how long the
// main thread stalls at each user action, how soon the picture and the
// telemetry appear, and how much is read for them, with the card's reads
// limited to the speed of an SD card in a USB reader and a cold page cache.
// Each time is set against a plain read of the same file in the same run.
// The stalls are measured twice: inside the process, by how late a 10 ms
// timer fires, and from outside, by the round trip of the window manager's
// ping to the window (when the ping probe is built).
#include "app/main_window.h"
#include "card_io.h"
#include "export/file_copy_job.h"
#include "ping_watch.h"
#include "platform/drive_events.h"
#include "platform/drives_fake.h"
#include "player/ff_player.h"
#include "slow_card.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <execinfo.h>
#include <fstream>
#include <optional>
#include <pthread.h>
#include <set>
#include <sys/resource.h>
#include <thread>

using namespace tavolix;
using namespace tavolix::bench;

namespace {

constexpr std::uint64_t kRecordingBytes = 200'000'000;
constexpr std::uint64_t kCardReadSpeed = 40ull << 20;
constexpr int kSettleMs = 1500;         // watched after each action ends
constexpr int kTelemetryWaitMs = 30000; // longest wait for a recording's telemetry
constexpr int kManyRecordings = 15000;  // the card whose listing is measured
constexpr int kPingIntervalMs = 5;

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// When the main thread has been inside one event too long, prints where it is.
class StallStacks {
public:
    explicit StallStacks(std::chrono::milliseconds after) : after_(after) {
        main_ = ::pthread_self();
        std::signal(SIGUSR2, [](int) {
            void* frames[64];
            const int n = ::backtrace(frames, 64);
            static const char header[] = "--- main thread still in one event, here:\n";
            (void)!::write(2, header, sizeof header - 1);
            ::backtrace_symbols_fd(frames, n, 2);
        });
        // Once past `after`, a stack every 20 ms of the same event: where
        // the time goes, not only where it was at one moment.
        thread_ = std::thread([this] {
            std::int64_t event = 0;
            std::int64_t nextDump = 0;
            while (!stop_.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                const std::int64_t start = eventStartNs.load();
                if (start == 0) {
                    continue;
                }
                if (start != event) {
                    event = start;
                    nextDump = start + std::chrono::nanoseconds(after_).count();
                }
                if (NowNs() >= nextDump) {
                    nextDump = NowNs() + 20'000'000;
                    ::pthread_kill(main_, SIGUSR2);
                }
            }
        });
    }
    ~StallStacks() {
        stop_ = true;
        thread_.join();
    }
    StallStacks(const StallStacks&) = delete;
    StallStacks& operator=(const StallStacks&) = delete;
    static inline std::atomic<std::int64_t> eventStartNs{0};

private:
    std::chrono::milliseconds after_;
    pthread_t main_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Times every event the main thread delivers, to name what stalled it.
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (!measuring || QThread::currentThread() != thread()) {
            return QApplication::notify(receiver, event);
        }
        if (depth_++ == 0) {
            StallStacks::eventStartNs = NowNs();
        }
        struct Leave {
            int& depth;
            ~Leave() {
                if (--depth == 0) {
                    StallStacks::eventStartNs = 0;
                }
            }
        } leave{depth_};
        // The receiver may delete itself while it handles the event.
        const QString name = QString("%1 (%2) event %3")
                                 .arg(receiver->metaObject()->className(), receiver->objectName())
                                 .arg(int(event->type()));
        QElapsedTimer t;
        t.start();
        const bool result = QApplication::notify(receiver, event);
        const qint64 ms = t.elapsed();
        if (ms > slowestMs) {
            slowestMs = ms;
            slowest = name;
        }
        return result;
    }
    bool measuring = false;
    qint64 slowestMs = 0;
    QString slowest;

private:
    int depth_ = 0;
};

// The machine's load average over the last minute.
std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string oneMinute;
    in >> oneMinute;
    return oneMinute;
}

// The largest ping round trip of a time, and when its ping went out after
// the time began.
struct PingPeak {
    qint64 ms = 0;
    qint64 sentAtMs = 0;
};

// The main thread's longest stall: how late a 10 ms timer fires.
class StallProbe {
public:
    struct Result {
        qint64 lateMs = 0;
        qint64 lateAtMs = 0;              // when that stall began, after the watch began
        long majorFaults = 0;             // the window thread's page faults that read storage
        long long cpuWaitMs = 0;          // the window thread's time ready to run but without a CPU
        long long cpuWaitInLongestMs = 0; // of that, within the longest stall
        qint64 slowestEventMs = 0;
        QString slowestEvent;
        // Seen from outside: the largest ping round trip over the same time
        // (nothing without a probe), and both up to the action's end, before
        // the watch after it.
        std::optional<PingPeak> pingMs;
        qint64 lateUntilDoneMs = 0;
        std::optional<PingPeak> pingUntilDoneMs;
    };
    StallProbe() {
        beat_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&beat_, &QTimer::timeout, [this] {
            const qint64 now = clock_.elapsed();
            const long long delay = RunDelayNs();
            if (now - last_ - kBeatMs > worst_) {
                worst_ = now - last_ - kBeatMs;
                worstAt_ = last_;
                worstCpuWaitMs_ = (delay - lastDelay_) / 1'000'000;
            }
            last_ = now;
            lastDelay_ = delay;
        });
    }
    void Start() {
        auto* app = static_cast<TimingApplication*>(qApp);
        app->slowestMs = 0;
        app->slowest.clear();
        app->measuring = true;
        faultsAtStart_ = MajorFaults();
        runDelayAtStart_ = RunDelayNs();
        lastDelay_ = runDelayAtStart_;
        worstCpuWaitMs_ = 0;
        clock_.start();
        last_ = 0;
        worst_ = 0;
        worstAt_ = 0;
        beat_.start(kBeatMs);
    }
    // The longest stall so far, one under way included.
    qint64 Worst() const { return std::max(worst_, clock_.elapsed() - last_ - kBeatMs); }
    Result Stop() {
        beat_.stop();
        // A stall still under way when the watch ends counts too.
        if (clock_.elapsed() - last_ - kBeatMs > worst_) {
            worst_ = clock_.elapsed() - last_ - kBeatMs;
            worstAt_ = last_;
        }
        auto* app = static_cast<TimingApplication*>(qApp);
        app->measuring = false;
        Result r;
        r.lateMs = worst_;
        r.lateAtMs = worstAt_;
        r.majorFaults = MajorFaults() - faultsAtStart_;
        r.cpuWaitMs = (RunDelayNs() - runDelayAtStart_) / 1'000'000;
        r.cpuWaitInLongestMs = worstCpuWaitMs_;
        r.slowestEventMs = app->slowestMs;
        r.slowestEvent = app->slowest;
        return r;
    }

private:
    static constexpr int kBeatMs = 10;
    // How long the calling thread has waited, ready to run, for a CPU (ns):
    // what the machine's other work cost it.
    static long long RunDelayNs() {
        std::ifstream in("/proc/thread-self/schedstat");
        long long running = 0, waiting = 0;
        in >> running >> waiting;
        return waiting;
    }
    // Page faults of the calling thread that had to read from storage.
    static long MajorFaults() {
        struct rusage usage {};
        ::getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_majflt;
    }
    QTimer beat_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 worst_ = 0;
    qint64 worstAt_ = 0;
    long faultsAtStart_ = 0;
    long long runDelayAtStart_ = 0;
    long long lastDelay_ = 0;
    long long worstCpuWaitMs_ = 0;
};

// Counts the paints of a widget: how often it was drawn during an action.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* widget) : widget_(widget) { widget_->installEventFilter(this); }
    ~PaintCount() override { widget_->removeEventFilter(this); }
    PaintCount(const PaintCount&) = delete;
    PaintCount& operator=(const PaintCount&) = delete;
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::Paint) {
            ++count;
        }
        return false;
    }

private:
    QWidget* widget_;
};

// A moment awaited after an action: the first time its condition held.
struct Milestone {
    std::function<bool()> reached;
    qint64 atMs = -1;
};

// Runs the event loop until `done` holds or the time is up; notes the milestones.
bool RunUntil(const QElapsedTimer& since, const std::vector<Milestone*>& milestones,
              const std::function<bool()>& done, int timeoutMs) {
    for (;;) {
        for (Milestone* m : milestones) {
            if (m->atMs < 0 && m->reached()) {
                m->atMs = since.elapsed();
            }
        }
        if (done()) {
            return true;
        }
        if (since.elapsed() > timeoutMs) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
}

struct Figure {
    std::string family;
    std::string what;
    std::string measured;
    std::string aim;
    std::optional<bool> pass; // nullopt: no aim, or not measurable
};

std::string Ms(qint64 ms) {
    return std::to_string(ms) + " ms";
}
std::string Seconds(double s) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f s", s);
    return b;
}
std::string Mb(std::uint64_t bytes) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f MB", double(bytes) / 1e6);
    return b;
}
std::string Ratio(double r) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2fx", r);
    return b;
}

bool IsKx520(const CardFamily& f) {
    return f.model.rfind("KX520", 0) == 0;
}
bool IsFreeGps(const CardFamily& f) {
    return f.model == "KX310P" || f.model == "KX640T";
}

// Which groups of cases run.
struct Cases {
    bool window = true;  // load, open, advance, removal per model family
    bool copy = true;    // Save copy of a big recording against cp
    bool listing = true; // the listing of a card of many recordings against ls -lR
};

class SlowCardBench {
public:
    SlowCardBench(std::vector<CardFamily> families, std::filesystem::path cardRoot,
                  std::filesystem::path manyFolder, std::string cli, std::string pingProbe,
                  ReadThrottle& throttle, bool cold, bool programOnCard)
        : families_(std::move(families)), cardRoot_(std::move(cardRoot)),
          manyFolder_(std::move(manyFolder)), cli_(std::move(cli)), throttle_(throttle),
          cold_(cold), programOnCard_(programOnCard) {
        std::filesystem::create_directories(program_.path().toStdString() + "/env");
        std::ofstream(program_.path().toStdString() + "/env/conf.ini") << "[LANG]\nDEFAULT=ENG\n";
        ProgramEnv env;
        env.exePath = program_.path().toStdString() + "/";
        env.showError = [](const QString& t) {
            std::fprintf(stderr, "error: %s\n", qPrintable(t));
        };
        env.showMessage = [](const QString& t) {
            std::fprintf(stderr, "message: %s\n", qPrintable(t));
        };
        env.exitProgram = [](int) {};
        w_ = std::make_unique<TfrmMain>(env);
        w_->UseDriveServices(drives_, events_);
        w_->show();
        QObject::connect(w_->playFront, &TFFPlayer::OnFileOpen, [this] { ++opens_; });
        StartPings(pingProbe);
    }

    void Run(const Cases& cases) {
        WarmUp(families_.front());
        if (cases.window) {
            for (const auto& f : families_) {
                std::printf("\n== %s (%s) ==\n", f.name.c_str(), f.folder.c_str());
                std::fflush(stdout);
                RunWindowCases(f);
                RunProgramCases(f);
            }
        }
        if (cases.copy) {
            RunCopyCases(families_.front());
        }
        if (cases.listing) {
            RunListingCases();
        }
    }

    void PrintTable() const {
        std::printf("\n| model family | figure | measured | aim | result |\n");
        std::printf("|---|---|---|---|---|\n");
        for (const auto& f : figures_) {
            std::printf("| %s | %s | %s | %s | %s |\n", f.family.c_str(), f.what.c_str(),
                        f.measured.c_str(), f.aim.empty() ? "-" : f.aim.c_str(),
                        !f.pass   ? "-"
                        : *f.pass ? "PASS"
                                  : "MISS");
        }
        std::fflush(stdout);
    }

private:
    void Add(const CardFamily& f, std::string what, std::string measured, std::string aim,
             std::optional<bool> pass) {
        Add(f.name, std::move(what), std::move(measured), std::move(aim), pass);
    }
    void Add(const std::string& family, std::string what, std::string measured, std::string aim,
             std::optional<bool> pass) {
        std::printf("  %-44s %-28s %s%s\n", what.c_str(), measured.c_str(),
                    aim.empty() ? "" : ("aim " + aim).c_str(),
                    !pass   ? ""
                    : *pass ? "  PASS"
                            : "  MISS");
        std::fflush(stdout);
        figures_.push_back({family, std::move(what), std::move(measured), std::move(aim), pass});
    }

    void AddStall(const CardFamily& f, const std::string& what, const StallProbe::Result& r,
                  const std::string& note = {}) {
        AddStall(f.name, what, r.lateMs, r.pingMs, note);
        PrintSlowest(r);
    }
    static void PrintSlowest(const StallProbe::Result& r) {
        std::printf("      longest stall began at %s; slowest event %lld ms: %s; the window "
                    "thread's page faults that read storage: %ld; its wait for a CPU: %lld ms "
                    "in the longest stall, %lld ms in all (load average %s)\n",
                    Seconds(r.lateAtMs / 1000.0).c_str(), static_cast<long long>(r.slowestEventMs),
                    qPrintable(r.slowestEvent), r.majorFaults, r.cpuWaitInLongestMs, r.cpuWaitMs,
                    LoadAverage().c_str());
    }
    // Inside (the timer) and from outside (the ping) over the same time.
    void AddStall(const std::string& family, const std::string& what, qint64 lateMs,
                  std::optional<PingPeak> pingMs, const std::string& note = {}) {
        Add(family, "longest stall: " + what, Ms(lateMs) + note, "< 50 ms", lateMs < 50);
        if (pings_ && pings_->Started()) {
            Add(family, "  largest ping round trip meanwhile",
                pingMs ? Ms(pingMs->ms) + " (sent at " + Seconds(pingMs->sentAtMs / 1000.0) + ")"
                       : std::string("no ping answered"),
                "< 50 ms", pingMs ? std::optional<bool>(pingMs->ms < 50) : std::nullopt);
        }
    }

    // The ping probe on this window, from now on; without it only the timer measures.
    void StartPings(const std::string& probe) {
        if (probe.empty()) {
            std::printf("ping probe: not built (no xcb); stalls are measured inside only\n");
            return;
        }
        pings_.emplace(probe, kPingIntervalMs);
        QElapsedTimer t;
        t.start();
        RunUntil(
            t, {}, [&] { return pings_->Ready() || !pings_->Failure().empty(); }, 60000);
        if (pings_->Ready()) {
            std::printf("ping probe: a _NET_WM_PING every %d ms to the window, one at a time\n",
                        kPingIntervalMs);
        } else {
            std::printf("ping probe: %s; stalls are measured inside only\n",
                        pings_->Failure().empty() ? "no window found within 60 s"
                                                  : pings_->Failure().c_str());
            pings_.reset();
        }
    }
    // The largest round trip over [startNs, endNs], once a ping sent after
    // endNs has come back (so that none out at endNs is missed).
    std::optional<PingPeak> LargestPingMs(std::int64_t startNs, std::int64_t endNs) {
        if (!pings_) {
            return std::nullopt;
        }
        QElapsedTimer t;
        t.start();
        RunUntil(
            t, {}, [&] { return pings_->LastSentNs() > endNs; }, 2000);
        const auto ping = pings_->Largest(startNs, endNs);
        if (!ping) {
            return std::nullopt;
        }
        return PingPeak{ping->roundTripNs / 1'000'000, (ping->sentNs - startNs) / 1'000'000};
    }

    // The card's files out of the page cache. The program's own files go
    // too (the drop is for the whole machine), but what of them (and of the
    // display server and the ping probe) was in the cache is read back at
    // once without the limit: here they share the card's device and its
    // limited reads, in use they lie on the system disk. Otherwise the
    // window's thread would wait on its own code behind the card's reads.
    // --program-on-card leaves them to the limit, as a program run from
    // the card itself.
    void Cold() {
        if (!cold_) {
            return;
        }
        ResidentPages program;
        if (!programOnCard_) {
            program = MappedResidentPages(::getpid(), cardRoot_);
            if (pings_) {
                program.Add(MappedResidentPages(pings_->Pid(), cardRoot_));
            }
            if (const pid_t display = DisplayServerPid()) {
                program.Add(MappedResidentPages(display, cardRoot_));
            }
        }
        std::string why;
        if (!DropPageCache(&why)) {
            std::printf("  page cache not dropped: %s\n", why.c_str());
            cold_ = false;
            return;
        }
        QElapsedTimer reread;
        reread.start();
        throttle_.ReadBack(program);
        if (!programReread_ && !programOnCard_) {
            programReread_ = true;
            std::printf("  after each drop, the pages of the program's mapped files that were "
                        "in the cache (%s) are read back without the limit, in %s\n",
                        Mb(program.bytes).c_str(), Seconds(reread.elapsed() / 1000.0).c_str());
        }
    }

    int RowOf(const std::filesystem::path& file) const {
        for (int r = 0; r < w_->GridRowCount(); ++r) {
            if (w_->RowPath(r) == file.string()) {
                return r;
            }
        }
        return -1;
    }
    EntryState StateOfRow(int row) const {
        return w_->arrFileData.State(w_->arrFileData.FindFileDataIndex(w_->RowPath(row)));
    }
    bool AnyRowBeingRead() const {
        for (int r = 0; r < w_->GridRowCount(); ++r) {
            if (StateOfRow(r) == EntryState::Reading) {
                return true;
            }
        }
        return false;
    }
    // The rows' reading states, for the notes: "R" read, "r" being read, "-" unread.
    std::string RowStates() const {
        std::string states;
        for (int r = 0; r < w_->GridRowCount(); ++r) {
            const EntryState s = StateOfRow(r);
            states += s == EntryState::Complete ? 'R' : s == EntryState::Reading ? 'r' : '-';
        }
        return states;
    }
    static const char* StateName(EntryState s) {
        return s == EntryState::New ? "unread" : s == EntryState::Reading ? "being read" : "read";
    }

    // The card is a drive of its own, so that it can be pulled.
    void ClickLoad(const std::filesystem::path& folder) {
        const std::string root = folder.string() + "/";
        drives_->cards = {root};
        drives_->ready = {root};
        w_->frmMediaSelect->modalRunner = [](TfrmMediaSelect& d) {
            d.rdoDisk->setChecked(true);
            d.btnOKClick();
        };
        QTest::mouseClick(w_->btnOpenFolder, Qt::LeftButton);
    }

    void DoubleClickRow(int row) {
        const QRect cell =
            w_->grdFiles->visualRect(w_->grdFilesModel->index(row, TfrmMain::colFileName));
        QTest::mouseClick(w_->grdFiles->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(w_->grdFiles->viewport(), Qt::LeftButton, {}, cell.center());
    }

    // The first picture of a file opened after now.
    Milestone FirstPicture() {
        const int opensBefore = opens_;
        auto frameBefore = w_->playFront->LatestFrame();
        return {[this, opensBefore, frameBefore] {
            const auto frame = w_->playFront->LatestFrame();
            return opens_ > opensBefore && frame && frame != frameBefore;
        }};
    }
    // The window shows the telemetry of the row's recording.
    Milestone TelemetryShown(int row) {
        const std::string path = w_->RowPath(row);
        return {[this, row, path] {
            return (w_->playbackSequence.CurrentRow() == row && w_->gintSensorCount > 0) ||
                   w_->arrFileData.State(w_->arrFileData.FindFileDataIndex(path)) ==
                       EntryState::Complete;
        }};
    }

    // Watches an action until `done` and kSettleMs after; the stall over all of it.
    StallProbe::Result Watch(const std::function<void()>& action,
                             const std::vector<Milestone*>& milestones,
                             const std::function<bool()>& done, int timeoutMs, bool* finished) {
        StallProbe probe;
        QElapsedTimer t;
        probe.Start();
        t.start();
        const std::int64_t startNs = NowNs();
        action();
        qint64 doneAt = -1;
        qint64 lateUntilDone = 0;
        std::int64_t doneNs = 0;
        const bool ok = RunUntil(
            t, milestones,
            [&] {
                if (doneAt < 0 && done()) {
                    doneAt = t.elapsed();
                    doneNs = NowNs();
                    lateUntilDone = probe.Worst();
                }
                return doneAt >= 0 && t.elapsed() >= doneAt + kSettleMs;
            },
            timeoutMs + kSettleMs);
        if (finished) {
            *finished = ok;
        }
        StallProbe::Result r = probe.Stop();
        const std::int64_t endNs = NowNs();
        r.lateUntilDoneMs = doneAt >= 0 ? lateUntilDone : r.lateMs;
        r.pingMs = LargestPingMs(startNs, endNs);
        r.pingUntilDoneMs = doneAt >= 0 ? LargestPingMs(startNs, doneNs) : r.pingMs;
        return r;
    }

    // What the program does once (fonts, the sound system) is not the card's doing:
    // one load and removal, unmeasured, before the figures.
    void WarmUp(const CardFamily& f) {
        Milestone picture = FirstPicture();
        QElapsedTimer t;
        t.start();
        ClickLoad(f.folder);
        RunUntil(
            t, {&picture}, [&] { return picture.atMs >= 0; }, 30000);
        const QString root = w_->pnlDriveLetter->text();
        events_->Emit(DriveEventKind::MediaRemoved, root.toStdString());
        WaitReadsQuiet("the warm-up");
    }

    void RunWindowCases(const CardFamily& f) {
        // Load, cold: the first row plays by itself.
        Cold();
        Milestone loadPicture = FirstPicture();
        bool ok = false;
        auto stall = Watch([&] { ClickLoad(f.folder); }, {&loadPicture},
                           [&] { return loadPicture.atMs >= 0; }, 30000, &ok);
        AddStall(f, "load (first row plays)", stall);
        Add(f, "load to first picture, cold",
            loadPicture.atMs >= 0 ? Ms(loadPicture.atMs) : "none within 30 s", "", std::nullopt);
        if (w_->GridRowCount() != kRecordingsPerFamily) {
            std::printf("  the load shows %d rows, not %d: cases of this card skipped\n",
                        w_->GridRowCount(), kRecordingsPerFamily);
            return;
        }
        // Load the card again while its rows are being read, cold.
        const bool busy = AnyRowBeingRead();
        Cold();
        Milestone reloadPicture = FirstPicture();
        stall = Watch([&] { ClickLoad(f.folder); }, {&reloadPicture},
                      [&] { return reloadPicture.atMs >= 0; }, 30000, &ok);
        AddStall(f, "reload while reading", stall,
                 busy ? "" : " (no row was being read at the click)");

        const int shortRow = RowOf(f.files[kShortClipRow]);

        // Double click on a row a background reader is reading.
        int beingRead = -1;
        for (int r = 0; r < w_->GridRowCount(); ++r) {
            if (r != w_->playbackSequence.CurrentRow() && StateOfRow(r) == EntryState::Reading) {
                beingRead = r;
                break;
            }
        }
        if (beingRead < 0) {
            Add(f, "longest stall: open of a row being read",
                "n/a (no row was being read: " + RowStates() + ")", "< 50 ms", std::nullopt);
        } else {
            Milestone shownRead = TelemetryShown(beingRead);
            stall = Watch([&] { DoubleClickRow(beingRead); }, {&shownRead},
                          [&] { return shownRead.atMs >= 0; }, kTelemetryWaitMs, &ok);
            AddStall(f, "open of a row being read", stall);
            std::printf("      its telemetry shown after %s\n",
                        shownRead.atMs >= 0 ? Seconds(shownRead.atMs / 1000.0).c_str()
                                            : "more than 30 s");
        }

        // Double click on a row no reader has started, cold.
        int unread = -1;
        for (int r : {3, 2, 1, 5, 4}) {
            if (r != w_->playbackSequence.CurrentRow() && r != shortRow &&
                StateOfRow(r) == EntryState::New) {
                unread = r;
                break;
            }
        }
        std::string note;
        if (unread < 0) {
            unread = shortRow == 3 ? 2 : 3;
            note = " (the row was " + std::string(StateName(StateOfRow(unread))) + " already)";
        }
        const std::filesystem::path unreadFile = w_->RowPath(unread);
        Cold();
        const std::uint64_t readBefore = ProcessReadBytes();
        Milestone picture = FirstPicture();
        Milestone shown = TelemetryShown(unread);
        stall = Watch([&] { DoubleClickRow(unread); }, {&picture, &shown},
                      [&] { return picture.atMs >= 0 && shown.atMs >= 0; }, kTelemetryWaitMs, &ok);
        const std::uint64_t resident = ResidentBytes(unreadFile);
        const std::uint64_t processRead = ProcessReadBytes() - readBefore;
        AddStall(f, "open of an unread row (double click)", stall, note);
        Add(f, "double click to first picture, cold",
            picture.atMs >= 0 ? Ms(picture.atMs) : "none within 30 s", "< 300 ms",
            picture.atMs >= 0 && picture.atMs < 300);
        unreadShownMs_ = shown.atMs;
        const std::string shownText =
            shown.atMs >= 0 ? Seconds(shown.atMs / 1000.0) : "not within 30 s";
        if (IsKx520(f)) {
            Add(f, "telemetry shown, cold", shownText, "< 0.5 s",
                shown.atMs >= 0 && shown.atMs < 500);
            Add(f, "read of the file until then", Mb(resident), "< 1 MB", resident < 1'000'000);
        } else {
            // freeGPS: set against a plain read of the file, once measured below.
            if (!IsFreeGps(f)) {
                Add(f, "telemetry shown, cold", shownText, "", std::nullopt);
            }
            Add(f, "read of the file until then", Mb(resident), "", std::nullopt);
        }
        std::printf("      whole process read %s meanwhile (all readers and the player)\n",
                    Mb(processRead).c_str());

        // The short recording ends and the next row follows by itself.
        const int opensBefore = opens_;
        DoubleClickRow(shortRow);
        {
            QElapsedTimer t;
            t.start();
            RunUntil(
                t, {},
                [&] {
                    return opens_ > opensBefore && w_->playbackSequence.CurrentRow() == shortRow;
                },
                15000);
        }
        const int opensAtShort = opens_;
        stall = Watch(
            [] {}, {},
            [&] { return opens_ > opensAtShort && w_->playbackSequence.CurrentRow() != shortRow; },
            30000, &ok);
        if (ok) {
            AddStall(f, "automatic advance", stall);
        } else {
            Add(f, "longest stall: automatic advance",
                "no advance within 30 s (" + Ms(stall.lateMs) + ")", "< 50 ms", false);
        }

        // The card is pulled while its rows are being read: right after a load.
        {
            Cold();
            Milestone loaded = FirstPicture();
            QElapsedTimer t;
            t.start();
            ClickLoad(f.folder);
            RunUntil(
                t, {&loaded}, [&] { return loaded.atMs >= 0; }, 30000);
        }
        const bool busyAtRemoval = AnyRowBeingRead();
        const std::string statesAtRemoval = RowStates();
        const std::string root = w_->pnlDriveLetter->text().toStdString();
        // Drive events arrive through the event loop.
        stall = Watch(
            [&] {
                QTimer::singleShot(
                    0, [this, root] { events_->Emit(DriveEventKind::MediaRemoved, root); });
            },
            {}, [&] { return w_->GridRowCount() == 0; }, 5000, &ok);
        AddStall(f, "card removal", stall,
                 busyAtRemoval ? "" : " (no row was being read: " + statesAtRemoval + ")");
        if (!ok) {
            std::printf("      the window still shows %d rows after the removal\n",
                        w_->GridRowCount());
        }
        // The readers of the old loads stop: reads end soon after.
        WaitReadsQuiet("the removal");
        unreadFile_ = unreadFile;
    }

    // Waits until this process has read nothing for half a second (60 s at most).
    void WaitReadsQuiet(const char* since) {
        QElapsedTimer quiet;
        quiet.start();
        std::uint64_t last = ProcessReadBytes();
        qint64 lastChange = 0;
        RunUntil(
            quiet, {},
            [&] {
                const std::uint64_t now = ProcessReadBytes();
                if (now != last) {
                    last = now;
                    lastChange = quiet.elapsed();
                }
                return quiet.elapsed() - lastChange >= 500;
            },
            60000);
        std::printf("      reading from the card ended %s after %s\n",
                    Seconds(lastChange / 1000.0).c_str(), since);
    }

    void RunProgramCases(const CardFamily& f) {
        if (unreadFile_.empty()) {
            unreadFile_ = f.files[3];
        }
        const std::string file = unreadFile_.string();
        WaitReadsQuiet("the window cases");
        Cold();
        const RunResult catCold = RunTimed({"cat", file}, 120);
        Add(f, "cat FILE > /dev/null, cold", catCold.ok ? Seconds(catCold.seconds) : "failed", "",
            std::nullopt);
        if (IsFreeGps(f)) {
            const double limit = 1.1 * catCold.seconds;
            Add(f, "telemetry shown, cold (vs cold cat)",
                unreadShownMs_ >= 0 ? Seconds(unreadShownMs_ / 1000.0) + " = " +
                                          Ratio(unreadShownMs_ / 1000.0 / catCold.seconds)
                                    : "not within 30 s",
                "<= 1.1x", catCold.ok && unreadShownMs_ >= 0 && unreadShownMs_ / 1000.0 <= limit);
        }
        Cold();
        const RunResult cliCold = RunTimed({cli_, "telemetry", file}, 120);
        Add(f, "tavolix-cli telemetry FILE, cold",
            cliCold.ok ? Seconds(cliCold.seconds) + ", " + Mb(cliCold.readBytes) + " read"
                       : "failed",
            "", std::nullopt);

        // Warm cache, whole process: the reader against a plain read.
        RunTimed({"cat", file}, 120);
        double cat = 1e9, cli = 1e9;
        bool ok = true;
        for (int i = 0; i < 5; ++i) {
            const RunResult c = RunTimed({"cat", file}, 120);
            const RunResult t = RunTimed({cli_, "telemetry", file}, 120);
            ok = ok && c.ok && t.ok;
            cat = std::min(cat, c.seconds);
            cli = std::min(cli, t.seconds);
        }
        Add(f, "warm: tavolix-cli telemetry / cat",
            ok ? Ratio(cli / cat) + " (" + Ms(qint64(cli * 1000)) + " / " + Ms(qint64(cat * 1000)) +
                     ")"
               : "failed",
            "<= 1.2x", ok && cli <= 1.2 * cat);
        unreadFile_.clear();
        unreadShownMs_ = -1;
    }

    // Loads a card and waits for its first picture and for its readers to end.
    bool LoadAndSettle(const std::filesystem::path& folder, const char* what) {
        Milestone picture = FirstPicture();
        QElapsedTimer t;
        t.start();
        ClickLoad(folder);
        RunUntil(
            t, {&picture}, [&] { return picture.atMs >= 0; }, 30000);
        WaitReadsQuiet(what);
        return picture.atMs >= 0;
    }
    // Pulls the card shown and waits until its readers have ended.
    void RemoveCard(const char* what) {
        const std::string root = w_->pnlDriveLetter->text().toStdString();
        if (!root.empty()) {
            events_->Emit(DriveEventKind::MediaRemoved, root);
        }
        WaitReadsQuiet(what);
    }

    // Save copy of the recording played, as the user does it: its button,
    // the folder chooser answered with a folder on the system disk, the copy
    // running with progress and Cancel; against cp of the same file.
    void RunCopyCases(const CardFamily& f) {
        std::printf("\n== save copy of a %s recording of %s (%s) ==\n", Mb(kRecordingBytes).c_str(),
                    f.name.c_str(), f.folder.c_str());
        std::fflush(stdout);
        const std::string family = "save copy";
        if (!LoadAndSettle(f.folder, "the load")) {
            std::printf("  no picture within 30 s of the load: copy cases skipped\n");
            return;
        }
        // Off the card's device, as the user's videos folder is off the card.
        QTemporaryDir target{QDir("/dev/shm").exists()
                                 ? QStringLiteral("/dev/shm/tavolix-slowcard-copy-XXXXXX")
                                 : QDir::tempPath() + "/tavolix-slowcard-copy-XXXXXX"};
        const std::string folder = target.path().toStdString();
        const auto chooser = w_->FolderDialog;
        w_->FolderDialog = [folder](const std::string&) -> std::optional<std::string> {
            return folder;
        };
        const int row = RowOf(f.files[1]) >= 0 ? RowOf(f.files[1]) : 0;
        for (const bool cold : {true, false}) {
            const char* cache = cold ? "cold" : "warm";
            // The recording plays, as it must for its Save copy button.
            Milestone playing = FirstPicture();
            DoubleClickRow(row);
            {
                QElapsedTimer t;
                t.start();
                RunUntil(
                    t, {&playing}, [&] { return playing.atMs >= 0; }, 30000);
            }
            const std::filesystem::path source = w_->RowPath(row);
            const std::filesystem::path copy = std::filesystem::path(folder) / source.filename();
            std::error_code ec;
            std::filesystem::remove(copy, ec);
            if (cold) {
                Cold();
                if (!cold_) {
                    std::printf("  no cold copy without root\n");
                    continue;
                }
            } else {
                RunTimed({"cat", source.string()}, 120);
            }
            const std::shared_ptr<FileCopyJob> before = w_->copyJob;
            Milestone copied{
                [&] { return w_->copyJob && w_->copyJob != before && w_->copyJob->Finished(); }};
            bool ok = false;
            const std::uint64_t readBefore = ProcessReadBytes();
            PaintCount barPaints(w_->prbExport);
            const StallProbe::Result stall =
                Watch([&] { QTest::mouseClick(w_->btnSaveFront, Qt::LeftButton); }, {&copied},
                      [&] { return copied.atMs >= 0; }, 120000, &ok);
            const auto copiedSize = std::filesystem::file_size(copy, ec);
            const bool whole = !ec && copiedSize == std::filesystem::file_size(source, ec) && !ec;
            std::printf("  %s (%s), page cache %s\n", source.filename().c_str(),
                        Mb(std::filesystem::file_size(source, ec)).c_str(), cache);
            AddStall(family, std::string("while the copy runs, ") + cache, stall.lateMs,
                     stall.pingMs);
            PrintSlowest(stall);
            std::printf("      the process read %s from storage meanwhile; the progress bar "
                        "was painted %d times\n",
                        Mb(ProcessReadBytes() - readBefore).c_str(), barPaints.count);
            std::filesystem::remove(copy, ec);

            // The same copy by cp, from the same cache state.
            const std::filesystem::path cpCopy = std::filesystem::path(folder) / "cp-copy";
            if (cold) {
                Cold();
            } else {
                RunTimed({"cat", source.string()}, 120);
            }
            const RunResult cp = RunTimed({"cp", source.string(), cpCopy.string()}, 120);
            std::filesystem::remove(cpCopy, ec);
            const double windowSeconds = copied.atMs / 1000.0;
            std::string measured;
            if (copied.atMs < 0 || !whole) {
                measured = copied.atMs < 0 ? "not done within 120 s" : "the copy is incomplete";
            } else {
                measured = Seconds(windowSeconds) + " vs cp " +
                           (cp.ok ? Seconds(cp.seconds) + " = " + Ratio(windowSeconds / cp.seconds)
                                  : std::string("failed"));
            }
            Add(family, std::string("click to copy done, ") + cache + " (vs cp)", measured, "",
                std::nullopt);
        }
        w_->FolderDialog = chooser;
        RemoveCard("the copies");
    }

    // The listing of a card of many small recordings, loaded through the
    // media dialog; against ls -lR of the same tree.
    void RunListingCases() {
        std::printf("\n== listing of %d recordings (%s) ==\n", kManyRecordings,
                    manyFolder_.c_str());
        std::fflush(stdout);
        const std::string family = "listing";
        // Nothing of an earlier card keeps the disk or the window busy.
        RemoveCard("the earlier card");
        // The warm listing follows the cold one: all it reads is in the cache.
        qint64 listedMs[2] = {-1, -1};
        for (const bool cold : {true, false}) {
            const char* cache = cold ? "cold" : "warm";
            if (cold) {
                Cold();
                if (!cold_) {
                    std::printf("  no cold listing without root\n");
                    continue;
                }
            }
            Milestone firstRows{[this] { return w_->GridRowCount() > 0; }};
            Milestone allListed{
                [this] { return !w_->ListingRunning() && w_->GridRowCount() == kManyRecordings; }};
            bool ok = false;
            const std::uint64_t readBefore = ProcessReadBytes();
            const StallProbe::Result stall =
                Watch([&] { ClickLoad(manyFolder_); }, {&firstRows, &allListed},
                      [&] { return allListed.atMs >= 0; }, 300000, &ok);
            AddStall(family, std::string("while the rows appear, ") + cache, stall.lateUntilDoneMs,
                     stall.pingUntilDoneMs);
            AddStall(family, std::string("  and in the 1.5 s after, ") + cache, stall.lateMs,
                     stall.pingMs);
            PrintSlowest(stall);
            std::printf("      the process read %s from storage meanwhile\n",
                        Mb(ProcessReadBytes() - readBefore).c_str());
            Add(family, std::string("click to first rows, ") + cache,
                firstRows.atMs >= 0 ? Ms(firstRows.atMs) : "none", "", std::nullopt);
            if (allListed.atMs < 0) {
                std::printf("      %d rows shown, not all within 300 s\n", w_->GridRowCount());
            }
            listedMs[cold ? 0 : 1] = allListed.atMs;
            RemoveCard("the listing");
        }
        // The peer, warm first: the cold one drops the cache.
        const RunResult lsWarm = RunTimed({"ls", "-lR", manyFolder_.string()}, 300);
        std::optional<RunResult> lsCold;
        if (cold_) {
            Cold();
            lsCold = RunTimed({"ls", "-lR", manyFolder_.string()}, 300);
        }
        for (const bool cold : {true, false}) {
            const qint64 listed = listedMs[cold ? 0 : 1];
            const RunResult* ls = cold ? (lsCold ? &*lsCold : nullptr) : &lsWarm;
            if (!ls) {
                continue;
            }
            std::string measured =
                listed < 0 ? std::string("not all listed") : Seconds(listed / 1000.0);
            measured += " vs ls -lR ";
            measured += ls->ok ? Seconds(ls->seconds) : std::string("failed");
            if (listed >= 0 && ls->ok) {
                measured += " = " + Ratio(listed / 1000.0 / ls->seconds);
            }
            Add(family,
                std::string("click to all rows listed, ") + (cold ? "cold" : "warm") +
                    " (vs ls -lR)",
                measured, "", std::nullopt);
        }
    }

    std::vector<CardFamily> families_;
    std::filesystem::path cardRoot_;
    std::filesystem::path manyFolder_;
    std::string cli_;
    ReadThrottle& throttle_;
    bool programReread_ = false;
    bool cold_;
    bool programOnCard_;
    // The program's own folder is on the system disk, not on the card: off the
    // limited device here.
    QTemporaryDir program_{QDir("/dev/shm").exists()
                               ? QStringLiteral("/dev/shm/tavolix-slowcard-program-XXXXXX")
                               : QDir::tempPath() + "/tavolix-slowcard-program-XXXXXX"};
    std::shared_ptr<FakeDriveSystem> drives_ = std::make_shared<FakeDriveSystem>();
    std::shared_ptr<FakeDriveEvents> events_ = std::make_shared<FakeDriveEvents>();
    std::unique_ptr<TfrmMain> w_;
    int opens_ = 0;
    std::filesystem::path unreadFile_;
    qint64 unreadShownMs_ = -1;
    std::vector<Figure> figures_;
    std::optional<PingWatch> pings_;
};

constexpr const char* kUsage =
    "Usage: tavolix-bench-slowcard [--stacks] [--cases LIST] [--program-on-card]\n"
    "                              [CARD_FOLDER]\n"
    "Writes a card of big recordings and a card of 15000 small ones into\n"
    "CARD_FOLDER (default /tmp/tavolix-slowcard) unless they are there, then\n"
    "measures the window on them with reads limited to 40 MiB/s (as root) and a\n"
    "cold page cache. Run under a display (run.sh).\n"
    "--cases LIST   which cases, comma-separated (default window,copy,listing):\n"
    "               window  load, open, advance and removal per model family\n"
    "               copy    Save copy of a big recording, against cp\n"
    "               listing the card of many recordings listed, against ls -lR\n"
    "--program-on-card  after each cache drop, leave the program's own files\n"
    "               (here on the card's device) to the read limit as well; by\n"
    "               default what of them was cached is read back without it,\n"
    "               as from a system disk of their own\n"
    "--stacks prints the main thread's stack to stderr whenever one event takes\n"
    "longer than 40 ms, and every 20 ms after while it lasts.\n";

// The cases named in a comma-separated list; nothing for an unknown name.
std::optional<Cases> ParseCases(const std::string& list) {
    Cases c{false, false, false};
    size_t at = 0;
    while (at <= list.size()) {
        const size_t end = std::min(list.find(',', at), list.size());
        const std::string name = list.substr(at, end - at);
        if (name == "window") {
            c.window = true;
        } else if (name == "copy") {
            c.copy = true;
        } else if (name == "listing") {
            c.listing = true;
        } else {
            return std::nullopt;
        }
        at = end + 1;
    }
    return c;
}

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path cardRoot = "/tmp/tavolix-slowcard";
    bool stacks = false;
    bool programOnCard = false;
    Cases cases;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::printf("%s", kUsage);
            return 0;
        }
        if (a == "--stacks") {
            stacks = true;
            continue;
        }
        if (a == "--program-on-card") {
            programOnCard = true;
            continue;
        }
        if (a == "--cases" && i + 1 < argc) {
            const auto parsed = ParseCases(argv[++i]);
            if (!parsed) {
                std::fprintf(stderr, "unknown case in '%s'\n%s", argv[i], kUsage);
                return 2;
            }
            cases = *parsed;
            continue;
        }
        if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "unknown option '%s'\n%s", a.c_str(), kUsage);
            return 2;
        }
        cardRoot = a;
    }
    if (::geteuid() == 0) {
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    }
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    std::vector<CardFamily> families;
    const std::filesystem::path manyFolder = cardRoot / "many" / "KX310P";
    try {
        QElapsedTimer t;
        t.start();
        families = PrepareSlowCard(cardRoot, kRecordingBytes);
        std::printf("card: %s (%d recordings of %s per model family, ready in %.1f s)\n",
                    cardRoot.c_str(), kRecordingsPerFamily, Mb(kRecordingBytes).c_str(),
                    t.elapsed() / 1000.0);
        if (cases.listing) {
            t.restart();
            const auto many = PrepareManyRecordingsCard(manyFolder, kManyRecordings);
            std::error_code ec;
            std::printf("card: %s (%zu small recordings of %s each, ready in %.1f s)\n",
                        manyFolder.c_str(), many.size(),
                        Mb(std::filesystem::file_size(many.front(), ec)).c_str(),
                        t.elapsed() / 1000.0);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavolix-bench-slowcard: %s\n", e.what());
        return 1;
    }
    std::string why;
    const bool cold = DropPageCache(&why);
    std::printf("page cache: %s\n", cold ? "dropped before each cold case" : why.c_str());
    TimingApplication app(argc, argv);
    int status = 0;
    {
        ReadThrottle throttle(families.front().files.front(), kCardReadSpeed);
        std::printf("read limit: %s\n", throttle.Description().c_str());
        std::fflush(stdout);
        std::optional<StallStacks> sampler;
        if (stacks) {
            sampler.emplace(std::chrono::milliseconds(40));
        }
#ifdef TAVOLIX_PING_PROBE
        const std::string pingProbe = TAVOLIX_PING_PROBE;
#else
        const std::string pingProbe;
#endif
        SlowCardBench bench(families, cardRoot, manyFolder, TAVOLIX_CLI, pingProbe, throttle, cold,
                            programOnCard);
        bench.Run(cases);
        bench.PrintTable();
    }
    return status;
}
