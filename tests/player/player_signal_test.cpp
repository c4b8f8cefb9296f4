// A playing process must still end on SIGTERM (logout, `kill`) and SIGINT once the sound
// system is up. The test runs its own binary as the playing process.
#include "player_test_support.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern char** environ;

using namespace std::chrono_literals;
using namespace tavolix::test;

namespace {

constexpr const char* kChildVariable = "TAVOLIX_PLAYER_SIGNAL_CHILD";
constexpr const char* kPlayingMarker = "player-is-playing";

// The playing process: plays a clip and waits far longer than the test waits for it.
TEST(PlayerSignals, DISABLED_PlaysUntilTerminated) {
    if (std::getenv(kChildVariable) == nullptr) {
        GTEST_SKIP() << "run by TerminationEndsAPlayingProcess";
    }
    PlayerProbe probe;
    probe.player.TryOpen(QString::fromStdString(clipTenSeconds()), nullptr, false);
    ASSERT_TRUE(probe.waitPositionAtLeast(200'000, 10s));
    std::printf("\n%s\n", kPlayingMarker);
    std::fflush(stdout);
    spin(30s);
}

// Reads the child's output until the marker shows or the time is up.
bool waitForMarker(int fd, std::chrono::milliseconds timeout) {
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
            continue;
        }
        char buffer[512];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        seen.append(buffer, static_cast<size_t>(n));
        if (seen.find(kPlayingMarker) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The exit status, or -1 when the process is still running at the end of the time.
int waitForExit(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return status;
        }
        usleep(20'000);
    }
    return -1;
}

class TerminationSignals : public ::testing::TestWithParam<int> {};

TEST_P(TerminationSignals, EndAPlayingProcessPromptly) {
    clipTenSeconds(); // made before the child needs it
    const int signal = GetParam();
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Started the way a desktop starts a program: default signal handling, whatever the
    // test runner inherited.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=PlayerSignals.DISABLED_PlaysUntilTerminated";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
    setenv(kChildVariable, "1", 1);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv, environ);
    unsetenv(kChildVariable);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(out[1]);
    ASSERT_EQ(spawned, 0);

    const bool playing = waitForMarker(out[0], 20s);
    close(out[0]);
    if (!playing) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        FAIL() << "the child never played";
    }
    kill(pid, signal);
    const int status = waitForExit(pid, 5s);
    if (status == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    ASSERT_NE(status, -1) << "still running 5 s after signal " << signal;
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signal);
}

INSTANTIATE_TEST_SUITE_P(PlayerSignals, TerminationSignals, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& param) {
                             return std::string(param.param == SIGTERM ? "sigterm" : "sigint");
                         });

} // namespace
