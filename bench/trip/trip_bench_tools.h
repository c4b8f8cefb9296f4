#pragma once
// What the trip benchmarks measure alike: the time, the window thread's
// stalls as a 10 ms timer's lateness, a process's memory, and the map
// page's state, with the event loop run the way the program runs it.
#include "map/web_map_view.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>

namespace tavolix::bench {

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

} // namespace tavolix::bench
