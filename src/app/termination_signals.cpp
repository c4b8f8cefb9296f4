/*
 * Turns SIGTERM and SIGINT into the Requested signal on the window's thread through one
 * non-blocking socket pair kept for the whole process. Handle writes the signal number as a byte
 * into end 0, and a notifier on end 1 runs ReadPipe, which emits each byte it reads.
 */
#include "app/termination_signals.h"

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavolix {

namespace {
// One pair for the process: a signal handler can reach nothing else.
int gSignalPipe[2] = {-1, -1};
} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    // A failed pair leaves notifier_ null, so no handler is installed and the destructor restores
    // nothing.
    if (gSignalPipe[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gSignalPipe) != 0) {
        return; // the default actions stay
    }
    notifier_ = std::make_unique<QSocketNotifier>(gSignalPipe[1], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &TerminationSignals::ReadPipe);
    struct sigaction action {};
    action.sa_handler = &TerminationSignals::Handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND; // the second one ends the process
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    if (notifier_) {
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
    }
}

void TerminationSignals::Handle(int signalNumber) {
    const char byte = static_cast<char>(signalNumber);
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[0], &byte, 1);
}

void TerminationSignals::ReadPipe() {
    char byte = 0;
    // Drains every pending byte; on the non-blocking end an empty pipe makes read return -1 and
    // ends the loop.
    while (::read(gSignalPipe[1], &byte, 1) == 1) {
        emit Requested(static_cast<unsigned char>(byte));
    }
}

} // namespace tavolix
