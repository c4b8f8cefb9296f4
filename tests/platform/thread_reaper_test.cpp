// The reaper ends what it is handed on threads of its own, and joins them.
#include "platform/thread_reaper.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace tavolix {
namespace {
using namespace std::chrono_literals;

TEST(ThreadReaper, RetiringReturnsAtOnceAndJoinAllWaits) {
    // Its destructor blocks until release is set, standing for an object whose end takes time; the
    // flags live in shared_ptrs, so the test can still read them after the object has moved into
    // the reaper.
    struct SlowToEnd {
        std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
        std::shared_ptr<std::atomic<bool>> gone = std::make_shared<std::atomic<bool>>(false);
        SlowToEnd() = default;
        SlowToEnd(SlowToEnd&&) = default;
        ~SlowToEnd() {
            if (release) { // not a moved-from shell
                while (!release->load()) {
                    std::this_thread::sleep_for(1ms);
                }
                gone->store(true);
            }
        }
    };
    ThreadReaper reaper;
    SlowToEnd slow;
    auto release = slow.release;
    auto gone = slow.gone;
    const auto start = std::chrono::steady_clock::now();
    // Retire has to return within 100 ms even though the destructor blocks, so the destruction
    // runs on another thread.
    reaper.Retire(std::move(slow));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
    EXPECT_FALSE(gone->load());
    release->store(true);
    // JoinAll waits for that thread, so gone is set by the time it returns.
    reaper.JoinAll();
    EXPECT_TRUE(gone->load());
}

TEST(ThreadReaper, FinishedTasksAreJoinedAndCountedOut) {
    ThreadReaper reaper;
    std::atomic<int> ran{0};
    for (int i = 0; i < 8; ++i) {
        // After JoinAll, the count shows that all eight tasks ran, and Running reports none left.
        reaper.RetireTask([&ran] { ran.fetch_add(1); });
    }
    reaper.JoinAll();
    EXPECT_EQ(ran.load(), 8);
    EXPECT_EQ(reaper.Running(), 0u);
}

} // namespace
} // namespace tavolix
