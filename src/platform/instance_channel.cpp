/*
 * Sender half of the instance handoff. The name is turned into a socket path, and the code
 * connects, retrying while the running instance is not yet listening. It checks that the listener
 * belongs to this user, writes the message plus its terminator, and waits for the one-byte
 * acknowledgement. A single deadline, computed once from `wait`, covers both the connect retries
 * and the wait for the answer.
 */
#include "platform/instance_channel.h"

#include "platform/file_handle.h"
#include "platform/instance_lock.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace tavolix {

std::string InstanceSocketPath(const std::string& name) {
    return InstanceRuntimePath(name, ".sock");
}

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Clamped at 0 because a negative timeout would make poll wait forever.
    return left > 0 ? static_cast<int>(left) : 0;
}

// A connection to the socket at `path`, retried while nobody listens yet
// (the instance holding the lock may still be starting).
UniqueFd Connect(const std::string& path, Clock::time_point deadline) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its terminating zero must fit in sun_path; a longer path yields an invalid
    // handle.
    if (path.size() >= sizeof(address.sun_path)) {
        return {};
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    for (;;) {
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd) {
            return {};
        }
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) ==
            0) {
            return fd;
        }
        // ENOENT means no socket file yet, ECONNREFUSED means a file but no listener, and EAGAIN
        // means a full backlog; only these three are retried.
        const bool notYet = errno == ENOENT || errno == ECONNREFUSED || errno == EAGAIN;
        if (!notYet || Clock::now() >= deadline) {
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Only an instance of the same user takes the message.
bool SameUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    // SO_PEERCRED reports the credentials of the listening process.
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

bool SendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // A peer that went away must not end this process with SIGPIPE.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool HandToRunningInstance(const std::string& name, const std::string& message,
                           std::chrono::milliseconds wait) {
    // A zero byte inside the message would end it early on the other side. Together with the
    // terminator, the largest accepted message is exactly kLargestInstanceMessage bytes, which the
    // listener still takes.
    if (message.size() >= kLargestInstanceMessage ||
        message.find(kMessageEnd) != std::string::npos) {
        return false;
    }
    const Clock::time_point deadline = Clock::now() + wait;
    const UniqueFd fd = Connect(InstanceSocketPath(name), deadline);
    if (!fd || !SameUser(fd.get()) || !SendAll(fd.get(), message + kMessageEnd)) {
        return false;
    }
    pollfd answer{fd.get(), POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&answer, 1, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // A timeout (0) or a poll error means no answer.
        if (ready <= 0) {
            return false;
        }
        char taken = 0;
        const ssize_t n = ::recv(fd.get(), &taken, 1, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // recv returning 0 means the listener closed without answering, which counts as failure.
        return n == 1 && taken == kMessageTaken;
    }
}

} // namespace tavolix
