/*
 * Runs each retired task on its own thread and keeps the thread with a done flag until it can be
 * joined. Each RetireTask first joins the threads that have ended, so the list stays short.
 */
#include "platform/thread_reaper.h"

namespace tavolix {

ThreadReaper::~ThreadReaper() {
    JoinAll();
}

void ThreadReaper::JoinFinishedLocked() {
    std::erase_if(retired_, [](Retired& r) {
        if (!r.done->load()) {
            return false;
        }
        // The flag is the thread's last action, so this join returns at once.
        r.thread.join();
        return true;
    });
}

void ThreadReaper::RetireTask(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    JoinFinishedLocked();
    auto done = std::make_shared<std::atomic<bool>>(false);
    retired_.push_back(Retired{std::thread([task = std::move(task), done]() mutable {
                                   task();
                                   // The task's captures are destroyed here on the worker, before
                                   // done is set.
                                   task = nullptr;
                                   done->store(true);
                               }),
                               done});
}

void ThreadReaper::JoinAll() {
    std::vector<Retired> all;
    {
        std::lock_guard lock(mutex_);
        // Joining happens after the lock is released, so a task that calls RetireTask cannot
        // deadlock. Tasks added after the swap are not joined by this call.
        all.swap(retired_);
    }
    for (auto& r : all) {
        r.thread.join();
    }
}

size_t ThreadReaper::Running() const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const Retired& r : retired_) {
        n += r.done->load() ? 0 : 1;
    }
    return n;
}

} // namespace tavolix
