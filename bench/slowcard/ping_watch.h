#pragma once
// The window's answer time seen from outside the process: runs
// tavolix-ping-probe against this process's window as a child and keeps
// every round trip it reports, so that each action's largest one can be
// looked up afterwards by the action's start and end.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace tavolix::bench {

class PingWatch {
public:
    // Starts `probe` on this process's window, a ping every intervalMs. The
    // window must be shown; Ready() tells when the probe has found it.
    PingWatch(const std::string& probe, int intervalMs);
    // Closes the probe's input (it ends there), joins the reader, reaps the child.
    ~PingWatch();
    PingWatch(const PingWatch&) = delete;
    PingWatch& operator=(const PingWatch&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    bool Ready() const;
    // The probe ended (no display, no window found): why, from its output.
    std::string Failure() const;
    // The steady_clock time (ns) the last answered ping was sent; 0 for none.
    std::int64_t LastSentNs() const;
    struct Ping {
        std::int64_t sentNs;
        std::int64_t roundTripNs;
    };
    // The ping with the largest round trip of those sent in [startNs,
    // endNs]; nothing when none was answered.
    std::optional<Ping> Largest(std::int64_t startNs, std::int64_t endNs) const;

private:
    void ReadLines();

    pid_t pid_ = -1;
    int input_ = -1;  // the probe's standard input, written end
    int output_ = -1; // its standard output, read end
    mutable std::mutex mutex_;
    bool ready_ = false;
    bool ended_ = false;
    std::string failure_;
    std::vector<Ping> pings_;
    std::thread reader_; // last: starts once everything above is set
};

} // namespace tavolix::bench
