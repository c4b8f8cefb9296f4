#pragma once
#include <cstdint>
#include <string>

namespace tavolix {

// The id of the first process (in ascending id order) whose executable's full
// path, or whose executable file name, equals path without regard to case;
// 0 when none does. A process whose executable cannot be read is compared by
// its name only. procRoot lets tests point at a tree of their own.
std::uint32_t GetProcessIdByExeName(const std::string& path, const std::string& procRoot = "/proc");

} // namespace tavolix
