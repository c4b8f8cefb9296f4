/*
 * Creates and holds the single-instance lock file, and derives the runtime paths that the lock and
 * the instance socket share. The lock is an flock on a file opened once and kept open between
 * attempts. Release drops the lock and closes the file, and the OS does the same if the process
 * dies.
 */
#include "platform/instance_lock.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace tavolix {

std::string InstanceRuntimePath(const std::string& name, const std::string& suffix) {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        // $XDG_RUNTIME_DIR is private to the user, so no user id is added.
        return std::string(runtime) + "/" + name + suffix;
    }
    std::error_code ec;
    auto temp = std::filesystem::temp_directory_path(ec);
    if (ec) {
        temp = "/tmp";
    }
    // For example, name "app", uid 1000 and no XDG variable give "/tmp/app-1000.lock".
    return (temp / (name + "-" + std::to_string(getuid()) + suffix)).string();
}

FlockInstanceLock::FlockInstanceLock(std::string name)
    : path_(InstanceRuntimePath(name, ".lock")) {}

FlockInstanceLock::~FlockInstanceLock() {
    Release();
}

bool FlockInstanceLock::TryAcquire(std::chrono::milliseconds wait) {
    if (owned_) {
        return true;
    }
    if (fd_ < 0) {
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            return false;
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // Non-blocking, so the wait is a poll every 10 ms until the deadline; a wait of 0 makes
        // exactly one attempt.
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            owned_ = true;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void FlockInstanceLock::Release() {
    // The file is closed even when the lock was never won, so the next TryAcquire reopens it.
    if (fd_ >= 0) {
        if (owned_) {
            ::flock(fd_, LOCK_UN);
        }
        ::close(fd_);
    }
    fd_ = -1;
    owned_ = false;
}

} // namespace tavolix
