/*
 * Runs a console program on a worker thread and sends its standard output and error through one
 * pipe. Each chunk, then the whole text, then the end are handed to callbacks that run on the
 * thread the runner lives on. Create starts the worker in Execute, which calls Capture and then
 * makes two final Synchronize calls. Synchronize queues RunPendingCall on the runner's event loop
 * and blocks the worker until that call returns or the runner is destroyed. callMutex_ guards the
 * pending call, its result and the abandoned flag that the two threads share, while the worker
 * polls the atomic terminated_ at each pass.
 */
#include "export/console_capture.h"

#include "platform/file_handle.h"

#include "export/frame_extraction.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, passed unchanged to the started program by posix_spawn.
extern char** environ;

namespace tavolix {

namespace {

class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&a_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&a_); }
    posix_spawn_file_actions_t* get() { return &a_; }

private:
    posix_spawn_file_actions_t a_;
};

class SpawnAttributes {
public:
    SpawnAttributes() { ::posix_spawnattr_init(&a_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&a_); }
    posix_spawnattr_t* get() { return &a_; }

private:
    posix_spawnattr_t a_;
};

// The started program is always collected, whichever way the capture ends.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (!collected_) {
            int status = 0;
            // Blocks until the program ends and retries when a signal interrupts the wait, so the
            // program is reaped even when Capture leaves by an exception.
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    // True once the program has ended (and is collected).
    bool Ended() {
        if (!collected_) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            // A result of 0 means the program still runs. ECHILD means there is nothing left to
            // wait for, which also counts as ended so the destructor does not block.
            collected_ = r == pid_ || (r < 0 && errno == ECHILD);
        }
        return collected_;
    }
    void Kill() {
        // Once the program is collected its pid may already name another process, so no signal is
        // sent.
        if (!collected_) {
            ::kill(pid_, SIGKILL);
        }
    }

private:
    pid_t pid_;
    bool collected_ = false;
};

// The longest wait for output in one pass, and so roughly the longest delay before a Terminate is
// noticed while the program is silent.
constexpr auto kPollInterval = std::chrono::milliseconds(50);

} // namespace

TRunConsoleAndCaptureThread* TRunConsoleAndCaptureThread::Create(
    int internalNumber, std::string commandLine, std::vector<std::string> arguments,
    std::string parameters, TSpecificInstanceThreadComplete onComplete,
    TSpecificInstanceThreadData onCurrentData, TSpecificInstanceThreadData onAllData) {
    // Owned by itself: released with deleteLater once its end event has run.
    auto* runner = new TRunConsoleAndCaptureThread(
        internalNumber, std::move(commandLine), std::move(arguments), std::move(parameters),
        std::move(onComplete), std::move(onCurrentData), std::move(onAllData));
    // The thread starts only after the runner is fully constructed, because Execute reads its
    // members.
    runner->worker_ = std::thread([runner] { runner->Execute(); });
    return runner;
}

TRunConsoleAndCaptureThread::TRunConsoleAndCaptureThread(
    int internalNumber, std::string commandLine, std::vector<std::string> arguments,
    std::string parameters, TSpecificInstanceThreadComplete onComplete,
    TSpecificInstanceThreadData onCurrentData, TSpecificInstanceThreadData onAllData)
    : InternalNumber(internalNumber), CommandLine(std::move(commandLine)),
      Parameters(std::move(parameters)), Arguments(std::move(arguments)),
      fSpecificInstanceThreadComplete(std::move(onComplete)),
      fCurrentDataEvent(std::move(onCurrentData)), fAllDataEvent(std::move(onAllData)) {}

TRunConsoleAndCaptureThread::~TRunConsoleAndCaptureThread() {
    // Normally the worker has delivered its end event and is leaving. When the
    // runner goes earlier, the program is ended and no event is waited for.
    terminated_ = true;
    {
        // Setting abandoned_ under the lock releases a worker blocked in Synchronize and makes
        // later calls return at once, so the join never waits on the event loop.
        std::lock_guard lock(callMutex_);
        abandoned_ = true;
    }
    callDone_.notify_all();
    if (worker_.joinable()) {
        worker_.join();
    }
}

void TRunConsoleAndCaptureThread::Synchronize(const std::function<void()>& call) {
    std::unique_lock lock(callMutex_);
    if (abandoned_) {
        return;
    }
    // Points at the worker's own argument, which stays alive because the worker stays in this
    // function until the call finishes or is abandoned.
    pendingCall_ = &call;
    callFinished_ = false;
    callError_ = nullptr;
    // Queued, so RunPendingCall runs on the runner's own thread rather than on the worker.
    QMetaObject::invokeMethod(this, "RunPendingCall", Qt::QueuedConnection);
    callDone_.wait(lock, [this] { return callFinished_ || abandoned_; });
    pendingCall_ = nullptr;
    if (callError_) {
        std::rethrow_exception(std::exchange(callError_, nullptr));
    }
}

void TRunConsoleAndCaptureThread::RunPendingCall() {
    const std::function<void()>* call = nullptr;
    {
        std::lock_guard lock(callMutex_);
        call = pendingCall_;
    }
    // Null once the worker has already left Synchronize.
    if (!call) {
        return;
    }
    std::exception_ptr error;
    try {
        (*call)();
    } catch (...) {
        // Handed back to the worker, which drops it as it drops its own.
        error = std::current_exception();
    }
    {
        std::lock_guard lock(callMutex_);
        callError_ = error;
        callFinished_ = true;
    }
    callDone_.notify_all();
}

void TRunConsoleAndCaptureThread::Execute() {
    try {
        Capture();
    } catch (...) {
        // A failure to start or to capture ends the run without a word; the
        // end event below tells the creator.
    }
    // The whole output goes out once, and only when the run was not stopped and something was
    // read.
    if (!terminated_ && !AllData.empty() && fAllDataEvent) {
        try {
            Synchronize([this] { fAllDataEvent(this, InternalNumber, AllData); });
        } catch (...) {
        }
    }
    try {
        Synchronize([this] {
            if (fSpecificInstanceThreadComplete) {
                fSpecificInstanceThreadComplete(this, InternalNumber);
            }
            // The release is queued from inside the end event, so deletion comes after this
            // Synchronize has returned. The destructor then joins a worker that is only leaving.
            deleteLater();
        });
    } catch (...) {
        // The release was asked for before the event could fail.
    }
}

void TRunConsoleAndCaptureThread::Capture() {
    int fds[2];
    // Close-on-exec keeps both ends out of the program; the dup2 copies onto descriptors 1 and 2
    // do not carry the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("Can not create a pipe for STDOUT!");
    }
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    if (CommandLine.empty()) {
        return;
    }

    SpawnActions actions;
    ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDERR_FILENO);
    ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
    SpawnAttributes attributes;
    // The program starts with no signals blocked and with SIGPIPE and SIGCHLD at their default
    // actions, whatever this process had set.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    ::posix_spawnattr_setsigmask(attributes.get(), &none);
    ::posix_spawnattr_setsigdefault(attributes.get(), &defaults);
    ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // argv[0] is the program path, followed by the arguments. argvText keeps the strings alive for
    // the char pointers, and the list ends with a null pointer.
    std::vector<std::string> argvText;
    argvText.reserve(Arguments.size() + 1);
    argvText.push_back(CommandLine);
    argvText.insert(argvText.end(), Arguments.begin(), Arguments.end());
    std::vector<char*> argv;
    for (std::string& a : argvText) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn does not search PATH. On failure the worker goes straight to its end event.
    if (::posix_spawn(&pid, CommandLine.c_str(), actions.get(), attributes.get(), argv.data(),
                      environ) != 0) {
        return; // nothing started
    }
    // From here on the child is collected on every exit from Capture.
    Child child(pid);
    // Only the child holds the write end now.
    writeEnd.reset();
    ::fcntl(readEnd.get(), F_SETFL, ::fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);

    std::vector<char> buffer(64 * 1024);
    for (;;) {
        // The end is taken before the pipe is read, so that what the program
        // wrote before it ended is read in this last pass.
        const bool ended = child.Ended();
        bool pipeClosed = false;
        // Drains the pipe without blocking: a negative result other than EINTR means nothing is
        // waiting, and 0 means every writer has closed.
        for (;;) {
            const ssize_t n = ::read(readEnd.get(), buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                pipeClosed = n == 0;
                break;
            }
            // Data holds only the latest chunk for the current-data event, while AllData gathers
            // the same text for the final event.
            Data = CollapseDoubleCarriageReturns(std::string(buffer.data(), std::size_t(n)));
            AllData += Data;
            if (!terminated_ && fCurrentDataEvent) {
                Synchronize([this] { fCurrentDataEvent(this, InternalNumber, Data); });
            }
        }
        // A stop ends the loop at once; an ended program ends it only after the drain above.
        if (terminated_ || ended) {
            break;
        }
        if (pipeClosed) {
            // The program closed its output but runs on: wait for its end.
            std::this_thread::sleep_for(kPollInterval);
        } else {
            pollfd p{readEnd.get(), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(kPollInterval.count()));
        }
    }
    if (terminated_) {
        // Killed before Child leaves scope, whose destructor then waits for it.
        child.Kill();
    }
}

} // namespace tavolix
