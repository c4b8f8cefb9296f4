/*
 * Test helpers that give each test its own empty temp folder, deleted on destruction, and read or
 * write whole files as raw bytes.
 */
#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace tavolix::test {

// A fresh folder below the system temp folder, removed with its contents.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        static int counter = 0;
        // The process id plus a per-process counter keeps names apart across parallel test
        // processes and across successive TempDirs in one process.
        path = std::filesystem::temp_directory_path() /
               ("tavolix-app-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        // Gives the owner full rights back first, so the folder can still be emptied if a test
        // took its write permission; errors go into ec instead of throwing from the destructor.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path, ec);
    }
};

inline void WriteFile(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

inline std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace tavolix::test
