#include "cli/cli_signals.h"

#include "platform/atomic_file.h"

#include <unistd.h>

namespace tavolix::cli {

namespace {

// The signals whose default action ends the program; the others (stop,
// continue, a child's end, a window resize) leave the output alone.
std::vector<int> EndingSignals() {
    std::vector<int> s = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                          SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                          SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
#ifdef SIGSTKFLT
    s.push_back(SIGSTKFLT);
#endif
    for (int rt = SIGRTMIN; rt <= SIGRTMAX; ++rt) {
        s.push_back(rt);
    }
    return s;
}

extern "C" void RemoveAndEnd(int signal) {
    // Only what is safe in a handler: unlink, write, raise.
    AtomicFile::RemoveLiveTemporaries();
    static const char kMessage[] = "tavolix-cli: interrupted; no partial file is left\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    // The handler was reset on entry: the signal, delivered again when the
    // handler returns, ends the program as it would have.
    ::raise(signal);
}

} // namespace

RemoveTemporariesOnSignals::RemoveTemporariesOnSignals() {
    struct sigaction action {};
    action.sa_handler = RemoveAndEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (const int s : EndingSignals()) {
        Saved saved{s, {}};
        // A signal ignored by whoever started the program (nohup, a
        // background job) stays ignored.
        if (::sigaction(s, nullptr, &saved.action) != 0 || saved.action.sa_handler == SIG_IGN) {
            continue;
        }
        if (::sigaction(s, &action, nullptr) == 0) {
            saved_.push_back(saved);
        }
    }
}

RemoveTemporariesOnSignals::~RemoveTemporariesOnSignals() {
    for (const auto& s : saved_) {
        ::sigaction(s.signal, &s.action, nullptr);
    }
}

} // namespace tavolix::cli
