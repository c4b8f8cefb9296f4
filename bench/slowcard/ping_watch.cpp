/*
 * Runs the ping probe as a child of this process and collects its round trips on a reader thread.
 * The constructor connects two pipes to the child's standard input and output, then spawns the
 * probe with this process's pid and the interval, then starts ReadLines. ReadLines parses each
 * output line under mutex_ into ready_ or pings_. Ready, Failure, LastSentNs and Largest read that
 * shared state under the same lock from any thread. The destructor closes the probe's input, which
 * ends the probe, so the reader sees end of file before it is joined and the child is reaped.
 */
#include "ping_watch.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tavolix::bench {

PingWatch::PingWatch(const std::string& probe, int intervalMs) {
    int in[2], out[2];
    // O_CLOEXEC keeps every pipe end out of the probe except the copies dup2 puts at 0 and 1,
    // which lose the flag. Without it the probe would hold its own input's write end and never see
    // that input close.
    if (::pipe2(in, O_CLOEXEC) != 0) {
        failure_ = "no pipe for the ping probe";
        return;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        failure_ = "no pipe for the ping probe";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string pid = std::to_string(::getpid());
    const std::string interval = std::to_string(intervalMs);
    char* argv[] = {const_cast<char*>(probe.c_str()), const_cast<char*>(pid.c_str()),
                    const_cast<char*>(interval.c_str()), nullptr};
    pid_t child = -1;
    const int spawned = posix_spawn(&child, probe.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The child-side ends are already closed here whatever the spawn result. On failure the
    // parent's ends are closed too and pid_ stays -1, so Started() is false and the destructor
    // does nothing.
    if (spawned != 0) {
        ::close(in[1]);
        ::close(out[0]);
        failure_ = "cannot start " + probe;
        return;
    }
    pid_ = child;
    input_ = in[1];
    output_ = out[0];
    // Started last, once output_ is set, because ReadLines reads output_ at once.
    reader_ = std::thread([this] { ReadLines(); });
}

PingWatch::~PingWatch() {
    if (pid_ <= 0) {
        return;
    }
    ::close(input_); // the probe ends when its input closes
    // The join comes before closing output_: the reader stays blocked in read until the probe
    // exits, which happens after its input closes.
    if (reader_.joinable()) {
        reader_.join();
    }
    ::close(output_);
    int status = 0;
    // Only EINTR retries, so a signal arriving here does not leave the child unreaped.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

void PingWatch::ReadLines() {
    std::string pending;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(output_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        pending.append(buf, static_cast<size_t>(n));
        size_t end;
        // A read can end mid-line; pending keeps the partial tail until its newline arrives.
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            long long sent = 0, roundTrip = 0;
            char unanswered[16] = {};
            std::lock_guard lock(mutex_);
            if (line.rfind("ready ", 0) == 0) {
                ready_ = true;
            } else if (std::sscanf(line.c_str(), "%lld %lld %15s", &sent, &roundTrip, unanswered) ==
                       2) {
                pings_.push_back({sent, roundTrip});
            }
        }
    }
    // Reached on end of file or a read error. ended_ makes Ready false, and a probe that never
    // printed its ready line leaves a failure message.
    std::lock_guard lock(mutex_);
    ended_ = true;
    if (!ready_) {
        failure_ = "the ping probe ended before it found the window";
    }
}

bool PingWatch::Ready() const {
    std::lock_guard lock(mutex_);
    return ready_ && !ended_;
}

std::string PingWatch::Failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

std::int64_t PingWatch::LastSentNs() const {
    std::lock_guard lock(mutex_);
    return pings_.empty() ? 0 : pings_.back().sentNs;
}

std::optional<PingWatch::Ping> PingWatch::Largest(std::int64_t startNs, std::int64_t endNs) const {
    std::lock_guard lock(mutex_);
    std::optional<Ping> largest;
    // A ping sent before startNs waited on what came before; pings go one
    // at a time, in order.
    auto it = std::lower_bound(pings_.begin(), pings_.end(), startNs,
                               [](const Ping& p, std::int64_t t) { return p.sentNs < t; });
    // Both ends of the range are included, and on equal round trips the earlier ping stays.
    // Example: pings sent at 100, 200 and 300 with round trips 5, 9 and 9, over [150, 300], give
    // the ping sent at 200.
    for (; it != pings_.end() && it->sentNs <= endNs; ++it) {
        if (!largest || it->roundTripNs > largest->roundTripNs) {
            largest = *it;
        }
    }
    return largest;
}

} // namespace tavolix::bench
