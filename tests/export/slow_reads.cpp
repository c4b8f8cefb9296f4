// The reads of the test program, with the ones a SlowReads marks held back.
// pread is defined here, so the program's own calls (the copy's among them)
// come here first and go to the system call after.
#include "slow_reads.h"

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace tavolix::test {

namespace {

// done counts reads let through and waiting counts reads held now; tests poll them through Done
// and Waiting.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    std::string marker; // empty: nothing is held
    int allowed = 0;    // reads that may pass before the next one waits
    bool flowing = false;
    std::chrono::milliseconds delay{0};
    int done = 0;
    int waiting = 0;
};

Gate& TheGate() {
    static Gate gate;
    return gate;
}

// Lets every read skip the lock and the fd lookup until a SlowReads has been made.
std::atomic<bool> armed{false};

// Looks up the open file's path through /proc/self/fd and matches the marker anywhere in it.
bool Marked(int fd, const std::string& marker) {
    char link[64];
    char path[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    return n > 0 && std::string(path, std::size_t(n)).find(marker) != std::string::npos;
}

void WaitIfHeld(int fd) {
    if (!armed.load()) {
        return;
    }
    Gate& g = TheGate();
    std::unique_lock lock(g.mutex);
    if (g.marker.empty() || !Marked(fd, g.marker)) {
        return;
    }
    ++g.waiting;
    g.changed.notify_all();
    // A held read goes on in flowing mode, when Let has given it a pass, or once the marker is
    // cleared.
    g.changed.wait(lock, [&] { return g.flowing || g.allowed > 0 || g.marker.empty(); });
    --g.waiting;
    if (g.allowed > 0) {
        --g.allowed;
    }
    // Only flowing mode delays, and only after a read has been let through.
    const auto delay = g.flowing ? g.delay : std::chrono::milliseconds(0);
    ++g.done;
    lock.unlock();
    g.changed.notify_all();
    // The sleep is taken after unlocking, so other reads and the test's polling do not wait on it.
    std::this_thread::sleep_for(delay);
}

ssize_t Pread(int fd, void* buffer, size_t count, off_t offset) {
    WaitIfHeld(fd);
    // Goes to the system call directly, since a libc pread call from here would come back to this
    // definition.
    return ::syscall(SYS_pread64, fd, buffer, count, offset);
}

} // namespace

// Resets every count and field, so each SlowReads starts with all matching reads held.
SlowReads::SlowReads(std::string marker) {
    Gate& g = TheGate();
    std::lock_guard lock(g.mutex);
    g.marker = std::move(marker);
    g.allowed = 0;
    g.flowing = false;
    g.delay = std::chrono::milliseconds(0);
    g.done = 0;
    g.waiting = 0;
    armed.store(true);
}

// Clearing the marker and setting flowing releases every held read and lets later ones through.
SlowReads::~SlowReads() {
    Gate& g = TheGate();
    {
        std::lock_guard lock(g.mutex);
        g.marker.clear();
        g.flowing = true;
    }
    g.changed.notify_all();
}

void SlowReads::Let(int count) {
    Gate& g = TheGate();
    {
        std::lock_guard lock(g.mutex);
        g.allowed += count;
    }
    g.changed.notify_all();
}

void SlowReads::Flow(std::chrono::milliseconds delay) {
    Gate& g = TheGate();
    {
        std::lock_guard lock(g.mutex);
        g.flowing = true;
        g.delay = delay;
    }
    g.changed.notify_all();
}

int SlowReads::Done() const {
    Gate& g = TheGate();
    std::lock_guard lock(g.mutex);
    return g.done;
}

int SlowReads::Waiting() const {
    Gate& g = TheGate();
    std::lock_guard lock(g.mutex);
    return g.waiting;
}

} // namespace tavolix::test

// Both names are defined, so callers of either one reach the gate.
extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    return tavolix::test::Pread(fd, buffer, count, offset);
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
    return tavolix::test::Pread(fd, buffer, count, offset);
}
