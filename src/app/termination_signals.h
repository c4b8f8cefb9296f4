#pragma once
// SIGTERM and SIGINT (a logout, `kill`, Ctrl+C in a terminal) end the viewer
// the way closing its window does. The handler only writes a byte to a pipe;
// the window's thread reads it and asks for the close.
#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace tavolix {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; a second signal during the close takes the
    // default action (the process ends at once).
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

signals:
    void Requested(int signalNumber);

private:
    static void Handle(int signalNumber);
    void ReadPipe();
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace tavolix
