#pragma once
// Folder trees of recordings made byte by byte in a private temporary folder.
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tavolix::test {

class TreeDir {
public:
    TreeDir() {
        static int counter = 0;
        root_ =
            std::filesystem::temp_directory_path() /
            ("tavolix-catalogue-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
    }
    ~TreeDir() {
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        }
        std::filesystem::remove_all(root_, ec);
    }
    const std::filesystem::path& Path() const { return root_; }
    // The root as a folder text with trailing "/".
    std::string Folder() const { return root_.string() + "/"; }

    // A file of `size` bytes, last written at `lastWrite` (seconds since the epoch).
    std::filesystem::path File(const std::string& rel, size_t size, std::time_t lastWrite,
                               const std::string& content = "") const {
        const auto p = root_ / rel;
        std::filesystem::create_directories(p.parent_path());
        {
            std::ofstream out(p, std::ios::binary);
            std::string bytes = content;
            bytes.resize(std::max(size, content.size()), '\0');
            out << bytes;
        }
        const struct timespec times[2] = {{lastWrite, 0}, {lastWrite, 0}};
        ::utimensat(AT_FDCWD, p.c_str(), times, 0);
        return p;
    }

private:
    std::filesystem::path root_;
};

// Seconds since the epoch of a local date and time.
inline std::time_t Local(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

} // namespace tavolix::test
