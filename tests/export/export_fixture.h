/*
 * Gives each export test its own fresh folder under the system temporary directory and removes it,
 * with everything inside, when the ScratchDir goes out of scope. The folder's name joins the
 * process id with a per-process counter. The destructor first gives the owner full rights on every
 * entry, so folders a test made read-only can still be emptied. Free helpers write, read, list,
 * stat and generate bytes for paths that are usually built with the folder's / operator.
 */
#pragma once
// A private temporary folder for the export tests, removed afterwards even
// where a test took rights away.
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tavolix::test {

class ScratchDir {
public:
    ScratchDir() {
        // Shared by every ScratchDir in the process, so a test that makes a second folder gets a
        // suffix such as -2; the pid keeps test processes running side by side apart.
        static int counter = 0;
        root_ = std::filesystem::temp_directory_path() /
                ("tavolix-export-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        // Clears whatever an earlier process with the same pid may have left under this name.
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir() {
        // A destructor must not throw, so errors go into ec; the walk stops at the first one.
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            // Without owner write and execute on a 0555 folder, remove_all could not unlink the
            // entries inside it.
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        }
        std::filesystem::remove_all(root_, ec);
    }
    // Appends a relative name and returns a string, so d / "out/a.mov" gives <root>/out/a.mov; a
    // trailing separator in rel is kept.
    std::string operator/(const std::string& rel) const { return (root_ / rel).string(); }
    const std::filesystem::path& Path() const { return root_; }

private:
    std::filesystem::path root_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream writes and closes at the end of this statement; trunc drops any longer
    // earlier content.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names in a folder, sorted.
inline std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline std::time_t ModificationTime(const std::string& path) {
    struct stat st {};
    // Gives 0 when stat fails, for example for a missing path.
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// Bytes that differ from position to position, so a shifted copy shows.
inline std::string Pattern(std::size_t size, unsigned seed = 1) {
    std::string s(size, '\0');
    // The seed is mixed first, so nearby seeds start apart; each byte then takes the top 8 bits of
    // the state after one multiply-add step.
    unsigned x = seed * 2654435761u + 12345u;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

} // namespace tavolix::test
