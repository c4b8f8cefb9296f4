/*
 * Scans a proc-style tree for the lowest process id whose executable matches the given path or
 * name. It compares the full target of the "exe" link first and then its file name. When that link
 * cannot be read, it falls back to the process name in "comm".
 */
#include "platform/processes.h"

#include "platform/same_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <vector>

namespace tavolix {

namespace {

std::string ReadFirstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}
} // namespace

std::uint32_t GetProcessIdByExeName(const std::string& path, const std::string& procRoot) {
    namespace fs = std::filesystem;
    std::vector<std::uint32_t> pids;
    std::error_code ec;
    for (fs::directory_iterator it(procRoot, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::uint32_t pid = 0;
        auto [ptr, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
        // Non-numeric entries such as "self" are skipped, and so is 0.
        if (err == std::errc() && ptr == name.data() + name.size() && pid != 0) {
            pids.push_back(pid);
        }
    }
    // Directory order is arbitrary; sorting makes "first" mean the lowest id.
    std::sort(pids.begin(), pids.end());
    for (std::uint32_t pid : pids) {
        const fs::path dir = fs::path(procRoot) / std::to_string(pid);
        std::error_code linkEc;
        const fs::path exe = fs::read_symlink(dir / "exe", linkEc);
        std::string fileName;
        if (!linkEc) {
            std::string full = exe.string();
            // The kernel marks a replaced executable with this suffix.
            const std::string deleted = " (deleted)";
            if (full.size() > deleted.size() &&
                full.compare(full.size() - deleted.size(), deleted.size(), deleted) == 0) {
                // Without this, a running program whose file was replaced would never match its
                // path.
                full.resize(full.size() - deleted.size());
            }
            if (SameText(full, path)) {
                return pid;
            }
            fileName = fs::path(full).filename().string();
        } else {
            // The exe link is unreadable for other users' processes and kernel threads.
            fileName = ReadFirstLine(dir / "comm");
        }
        if (!fileName.empty() && SameText(fileName, path)) {
            return pid;
        }
    }
    return 0;
}

} // namespace tavolix
