/*
 * Builds a throwaway tree of sized but unwritten recording files under a per-process temporary
 * folder, and times work on it. MakeCardTree creates the tree and returns its root. The caller
 * passes that root to FindSeconds and removes it afterwards. MedianSeconds is the shared timer: it
 * runs a callable several times and keeps the middle wall time. FindSeconds uses it to time an
 * external `find` listing of the same tree.
 */
#pragma once
// A card-like tree of recordings for the benchmarks: nested day folders, the
// three extensions, an emergency folder, names that carry their dates.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tavolix::bench {

// Files go 400 to a day folder named "2023" plus 1000+day, and every seventh index goes into RO
// instead of REC. For example, i=850 gives day 2, folder 20231002/REC, and name
// 20230303_141010_MAN.MOV. Kinds cycle every 4 indices and extensions every 3.
inline std::filesystem::path MakeCardTree(int files) {
    const auto root = std::filesystem::temp_directory_path() /
                      ("tavolix-bench-card-" + std::to_string(::getpid()));
    // Clears a tree left by an earlier process that had the same pid, so the file count matches
    // `files`.
    std::filesystem::remove_all(root);
    const char* exts[] = {".MP4", ".MOV", ".AVI"};
    const char* kinds[] = {"NOR", "EVT", "MAN", "PRK"};
    for (int i = 0; i < files; ++i) {
        const int day = i / 400;
        const auto folder =
            root / "DCIM" / ("2023" + std::to_string(1000 + day)) / (i % 7 == 0 ? "RO" : "REC");
        std::filesystem::create_directories(folder);
        char name[64];
        std::snprintf(name, sizeof name, "2023%02d%02d_%02d%02d%02d_%s%s", 1 + day % 12,
                      1 + day % 28, (i / 60) % 24, i % 60, (i * 7) % 60, kinds[i % 4], exts[i % 3]);
        const auto p = folder / name;
        // Each file is 1024*(1000 + i%50000) bytes, so i=850 gives 1,894,400 bytes. If open fails,
        // the file is skipped, and the time-setting call below then fails without a report.
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            // Sparse: real sizes without writing the bytes.
            if (::ftruncate(fd, 1024 * (1000 + i % 50000)) != 0) {
                std::perror("ftruncate");
            }
            ::close(fd);
        }
        // Access and modification times are a fixed base plus one minute per index, so file times
        // rise with i.
        const struct timespec t[2] = {{1672531200 + i * 60, 0}, {1672531200 + i * 60, 0}};
        ::utimensat(AT_FDCWD, p.c_str(), t, 0);
    }
    return root;
}

// Times each of `runs` calls on the steady clock and returns the element at index size/2 of the
// sorted times. With 5 runs that is the third fastest. With an even count it is the upper of the
// two middle values. `runs` must be at least 1.
template <typename F> double MedianSeconds(int runs, F&& f) {
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        f();
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// `find` listing the tree with sizes and times, its output read in full.
inline double FindSeconds(const std::filesystem::path& root, int runs) {
    // Prints size, modification time and path for each file, so `find` stats every file as a
    // catalogue listing would.
    const std::string cmd = "find '" + root.string() + "' -type f -printf '%s %T@ %p\\n'";
    return MedianSeconds(runs, [&] {
        FILE* p = ::popen(cmd.c_str(), "r");
        if (!p) {
            std::perror("popen");
            std::exit(1);
        }
        char buf[65536];
        // The output is read to the end and thrown away, so the timing covers all of `find`'s
        // work, not only its start.
        while (std::fread(buf, 1, sizeof buf, p) > 0) {
        }
        ::pclose(p);
    });
}

} // namespace tavolix::bench
