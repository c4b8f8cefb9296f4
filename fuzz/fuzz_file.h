/*
 * Gives each fuzzing process its own scratch folder under the system temporary directory, named by
 * process id, and writes each input to a named file there so path-based readers can open it; any
 * failure to open or write traps.
 */
#pragma once
// A scratch file per fuzzing process for the readers, which read from paths.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace tavolix::fuzz {

inline std::filesystem::path ScratchFolder() {
    // Made once per process on the first call, so later inputs overwrite the same files.
    static const std::filesystem::path folder = [] {
        auto p =
            std::filesystem::temp_directory_path() / ("tavolix-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        return p;
    }();
    return folder;
}

inline std::filesystem::path WriteScratch(const std::string& name, const uint8_t* data,
                                          size_t size) {
    const auto p = ScratchFolder() / name;
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (f == nullptr) {
        __builtin_trap();
    }
    if (size > 0 && std::fwrite(data, 1, size, f) != size) {
        __builtin_trap();
    }
    std::fclose(f);
    return p;
}

} // namespace tavolix::fuzz
