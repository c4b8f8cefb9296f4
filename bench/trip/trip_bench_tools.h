#pragma once
// What the trip benchmarks measure alike: the time, the window thread's
// stalls as a 10 ms timer's lateness, a process's memory, and the map
// page's state, with the event loop run the way the program runs it.
#include "map/web_map_view.h"
#include "samplecard/drive.h"
#include "samplecard/telemetry_bytes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace tavolix::bench {

// The drive of the benchmarks: two hours in 120 one-minute recordings, a
// hard braking in the 13th and an impact in the 78th, kept in RO.
inline constexpr int kRecordings = 120;
inline constexpr int kSecondsEach = 60;
inline constexpr int kImpactRecording = 77;

// Writes the drive's recordings below root as a KX310P names and folders
// them: each is `head` followed by its fixes in freeGPS atoms.
inline bool WriteDriveCard(const std::filesystem::path& root, const std::string& head) {
    samplecard::DriveStart start;
    start.day = 2;
    start.hour = 7;
    start.seed = 5;
    const samplecard::DriveIncidents incidents{12 * kSecondsEach + 20,
                                               kImpactRecording * kSecondsEach + 30};
    const auto drive = samplecard::SimulateDrive(start, kRecordings * kSecondsEach, incidents);
    for (int r = 0; r < kRecordings; ++r) {
        const std::vector<samplecard::DriveSecond> part(drive.begin() + r * kSecondsEach,
                                                        drive.begin() + (r + 1) * kSecondsEach);
        const auto& s = part.front();
        char name[64];
        std::snprintf(name, sizeof name, "%04d%02d%02d_%02d%02d%02d_%04d.MOV", s.year, s.month,
                      s.day, s.hour, s.minute, s.second, r + 1);
        const std::filesystem::path folder = root / (r == kImpactRecording ? "RO" : "NORMAL");
        std::filesystem::create_directories(folder);
        std::ofstream out(folder / name, std::ios::binary);
        const auto atoms = samplecard::FreeGpsAtoms(part);
        out.write(head.data(), static_cast<std::streamsize>(head.size()));
        out.write(reinterpret_cast<const char*>(atoms.data()),
                  static_cast<std::streamsize>(atoms.size()));
        if (!out) {
            return false;
        }
    }
    return true;
}

inline double NowMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs the window's event loop, waiting for events as the program does (no
// spinning that would take the machine from the page), until `done` holds.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done() || t.elapsed() > timeoutMs) {
            loop.quit();
        }
    });
    if (done()) {
        return true;
    }
    poll.start();
    loop.exec();
    return done();
}

// The lateness of a 10 ms timer on the window's thread: what a person
// feels as a stall.
class StallMeter {
public:
    StallMeter() {
        timer_.setInterval(10);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const double now = NowMs();
            if (last_ > 0) {
                worst_ = std::max(worst_, now - last_ - 10);
            }
            last_ = now;
        });
        timer_.start();
    }
    void Reset() {
        worst_ = 0;
        last_ = NowMs();
    }
    double Worst() const { return std::max(worst_, NowMs() - last_ - 10); }

private:
    QTimer timer_;
    double last_ = 0;
    double worst_ = 0;
};

// Resident memory of a process in MiB, from /proc.
inline double RssMiB(qint64 pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return -1;
}

inline QJsonObject PageState(TWebMapView& view) {
    QString answer;
    bool done = false;
    view.QueryState([&](const QString& s) {
        answer = s;
        done = true;
    });
    WaitUntil([&] { return done; }, 10000);
    return QJsonDocument::fromJson(answer.toUtf8()).object();
}

// The window thread's longest single event, counted in the thread's own CPU
// time: the part of a stall that is the program's work, whatever else the
// machine runs. Every event of the window thread passes through notify().
class MeteredApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_ > 0 || QThread::currentThread() != thread()) {
            ++depth_;
            const bool r = QApplication::notify(receiver, event);
            --depth_;
            return r;
        }
        ++depth_;
        const double start = ThreadCpuMs();
        const bool r = QApplication::notify(receiver, event);
        const double took = ThreadCpuMs() - start;
        if (took > worst_) {
            worst_ = took;
            worstWhat_ = std::string(receiver ? receiver->metaObject()->className() : "?") +
                         " event " + std::to_string(static_cast<int>(event->type()));
        }
        --depth_;
        return r;
    }
    void ResetBusy() {
        worst_ = 0;
        worstWhat_.clear();
    }
    double WorstBusy() const { return worst_; }
    // The receiver and event type of the longest one.
    const std::string& WorstWhat() const { return worstWhat_; }

private:
    static double ThreadCpuMs() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
    }
    int depth_ = 0;
    double worst_ = 0;
    std::string worstWhat_;
};

} // namespace tavolix::bench
