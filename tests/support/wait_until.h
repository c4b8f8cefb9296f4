#pragma once
// Runs the event loop until a condition holds or the time is up.
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>

namespace tavolix::test {

inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

} // namespace tavolix::test
