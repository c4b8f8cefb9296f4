#pragma once
// A later start of the program hands its command to the instance that runs:
// through a local socket beside the instance lock, "<runtime dir>/<name>.sock".
// A message is the bytes of a path (none: only come to the front) and a zero
// byte; the running instance answers one byte once it has taken it.
#include <chrono>
#include <cstddef>
#include <string>

namespace tavolix {

std::string InstanceSocketPath(const std::string& name);

inline constexpr char kMessageEnd = '\0';
inline constexpr char kMessageTaken = '1';
// Longer than any path; a sender of more is cut off.
inline constexpr std::size_t kLargestInstanceMessage = 64 * 1024;

// Sends `message` to the running instance `name` and waits up to `wait` for
// it to listen and to answer (it may still be starting). True once it
// answered; false when nobody of this user listens or answers in time.
bool HandToRunningInstance(const std::string& name, const std::string& message,
                           std::chrono::milliseconds wait);

} // namespace tavolix
