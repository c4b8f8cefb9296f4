// Reads the telemetry of each recording given and compares the time with a
// plain sequential read of the same file ("cat FILE > /dev/null") measured in
// the same run, warm page cache. Also prints exiftool -ee on the same file
// and the peak memory of reading one file in a process of its own.
#include "telemetry/catalogue.h"
#include "telemetry/detect_model.h"
#include "telemetry/file_helpers.h"
#include "telemetry/reader_dispatch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Runs argv with stdout and stderr to /dev/null; returns the exit status or -1.
int Spawn(const std::vector<std::string>& args, long* maxRssKb = nullptr) {
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        return -1;
    }
    int status = 0;
    struct rusage ru {};
    if (wait4(pid, &status, 0, &ru) < 0) {
        return -1;
    }
    if (maxRssKb != nullptr) {
        *maxRssKb = ru.ru_maxrss;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

template <class F> double MedianSeconds(int runs, F f) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto a = Clock::now();
        f();
        t.push_back(std::chrono::duration<double>(Clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

size_t ReadOnce(const std::string& file, const std::string& model) {
    tavolix::TelemetryCatalogue cat;
    tavolix::TFileData e;
    e.Dir = file;
    cat.Append(e);
    // Detection and reading in one pass, as the viewer's workers read.
    tavolix::ReadRecordingTelemetry(file, 0, {cat, std::nullopt, std::nullopt}, model);
    auto s = cat.Snapshot(0);
    return s->arrGPSDATA.size() + s->arrGSENDATA.size();
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--read-one") == 0) {
        // Child mode for the memory figure: read one file and exit.
        return ReadOnce(argv[2], argv[3]) > 0 ? 0 : 3;
    }
    if (argc < 2) {
        std::cerr << "Usage: tavolix_bench_telemetry [--small FILE] FILE...\n"
                     "  --small FILE: a short recording of the same kind, for the memory "
                     "comparison\n";
        return 2;
    }
    std::vector<std::string> files;
    std::string small;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--small") == 0 && i + 1 < argc) {
            small = argv[++i];
        } else {
            files.push_back(argv[i]);
        }
    }
    const bool haveExif = Spawn({"exiftool", "-ver"}) == 0;
    std::printf("%-40s %8s %10s %10s %8s %10s %8s %9s %9s\n", "file", "MB", "cat s", "read s",
                "read/cat", "exiftool s", "exif/rd", "peak MB", "peak/sm");
    long smallPeak = 0;
    if (!small.empty()) {
        Spawn({"/proc/self/exe", "--read-one", small, tavolix::DetectModel(small, "")}, &smallPeak);
    }
    bool allWithin = true;
    for (const auto& f : files) {
        const std::string model = tavolix::DetectModel(f, "");
        const double mb = static_cast<double>(tavolix::FileSizeOf(f)) / 1e6;
        Spawn({"cat", f}); // warm the page cache
        const double cat = MedianSeconds(5, [&] { Spawn({"cat", f}); });
        size_t items = 0;
        const double read = MedianSeconds(5, [&] { items = ReadOnce(f, model); });
        double exif = 0;
        if (haveExif) {
            exif = MedianSeconds(1, [&] { Spawn({"exiftool", "-ee", f}); });
        }
        long peak = 0;
        Spawn({"/proc/self/exe", "--read-one", f, model}, &peak);
        const double ratio = read / cat;
        allWithin = allWithin && ratio <= 1.5;
        std::printf("%-40s %8.1f %10.4f %10.4f %8.2f %10.3f %8.1f %9.1f %9.2f  %s, %zu items\n",
                    std::filesystem::path(f).filename().string().c_str(), mb, cat, read, ratio,
                    exif, haveExif ? exif / read : 0.0, static_cast<double>(peak) / 1024.0,
                    smallPeak > 0 ? static_cast<double>(peak) / static_cast<double>(smallPeak)
                                  : 0.0,
                    model.c_str(), items);
    }
    if (!small.empty()) {
        std::printf("peak memory reading the short recording %s: %.1f MB\n", small.c_str(),
                    static_cast<double>(smallPeak) / 1024.0);
    }
    if (!haveExif) {
        std::printf("exiftool is not installed: its column is 0\n");
    }
    std::printf("read/cat within 1.5 for every file: %s\n", allWithin ? "yes" : "no");
    return 0;
}
