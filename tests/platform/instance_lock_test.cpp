/*
 * Checks that a named instance lock has one holder at a time, both for the flock-based lock and
 * for the fake that keeps its holders in a shared map.
 */
#include "platform/fakes.h"
#include "platform/instance_lock.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

using namespace tavolix;
using namespace std::chrono_literals;

TEST(FlockInstanceLock, SecondHolderIsRefusedUntilTheFirstReleases) {
    // The pid in the name keeps parallel test runs from sharing one lock file.
    const std::string name = "TAVOLIXTEST" + std::to_string(::getpid());
    FlockInstanceLock first(name), second(name);
    ASSERT_TRUE(first.TryAcquire(200ms));
    const auto start = std::chrono::steady_clock::now();
    // A refused TryAcquire waits out its whole timeout before giving up, which the 190 ms lower
    // bound checks.
    EXPECT_FALSE(second.TryAcquire(200ms));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 190ms);
    EXPECT_LT(waited, 1s);
    first.Release();
    EXPECT_TRUE(second.TryAcquire(200ms));
    second.Release();
    std::filesystem::remove(first.LockPath());
}

TEST(FakeInstanceLock, BehavesLikeTheRealOne) {
    std::map<std::string, bool> table;
    // a and b share the name X and so compete, while other under Y is free.
    FakeInstanceLock a(table, "X"), b(table, "X"), other(table, "Y");
    EXPECT_TRUE(a.TryAcquire(0ms));
    EXPECT_FALSE(b.TryAcquire(0ms));
    EXPECT_TRUE(other.TryAcquire(0ms));
    a.Release();
    EXPECT_TRUE(b.TryAcquire(0ms));
}
