#pragma once
// Ends threads without waiting for them: what is handed over is destroyed
// (stopped and joined) on a thread of the reaper's, and the reaper joins that
// thread later. The reaper's destructor waits for all of them, so it must go
// before what they refer to. Every thread the program starts is joined by its
// owner or by a reaper; none is detached.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tavolix {

class ThreadReaper {
public:
    ThreadReaper() = default;
    ~ThreadReaper();
    ThreadReaper(const ThreadReaper&) = delete;
    ThreadReaper& operator=(const ThreadReaper&) = delete;

    // Destroys object on a thread of its own.
    template <typename T> void Retire(T&& object) {
        RetireTask([held = std::make_shared<std::decay_t<T>>(std::forward<T>(object))]() mutable {
            held.reset();
        });
    }
    // Runs task on a thread of its own; the task and what it holds are
    // destroyed on that thread as well.
    void RetireTask(std::function<void()> task);
    // Waits for every retired object and task to be gone.
    void JoinAll();
    // Retired work not yet finished.
    size_t Running() const;

private:
    struct Retired {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    // Joins the threads that have ended, at no cost; the lock is held.
    void JoinFinishedLocked();
    mutable std::mutex mutex_;
    std::vector<Retired> retired_;
};

} // namespace tavolix
