// Repairs a cut recording of about 200 MB (a camera's 100 s of 720p with
// adaptive B-frames and AAC sound) and reads the same file with a plain read
// loop, in the same run: from a cold cache (the file's pages dropped before
// each round) and from a warm one. Prints the seconds and MB/s of each and
// the repair's time over the read's, and a flushed copy of the file for what
// of the repair's time is the disk's, and the processor time the repair
// itself takes. The recordings are made once with the
// ffmpeg program in the folder given (default: ./repair-bench).
// Usage: tavolix_bench_repair [FOLDER] [ROUNDS]
#include "platform/file_handle.h"
#include "repair/byte_source.h"
#include "repair/repair.h"

extern "C" {
#include <libavutil/log.h>
}

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace repair = tavolix::repair;
using Clock = std::chrono::steady_clock;

namespace {

void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

fs::path Clip(const fs::path& folder, const std::string& name, int seconds) {
    const fs::path path = folder / name;
    if (!fs::exists(path)) {
        std::fprintf(stderr, "making %s (%d s of 1280x720)...\n", path.c_str(), seconds);
        const std::string s = std::to_string(seconds);
        Run("ffmpeg -nostdin -y -v error -f lavfi -i testsrc2=size=1280x720:rate=30:duration=" + s +
            " -f lavfi -i sine=frequency=440:beep_factor=4:sample_rate=48000:duration=" + s +
            " -c:v libx264 -preset veryfast -qp 8 -pix_fmt yuv420p -c:a aac -ac 2 -shortest '" +
            path.string() + ".part.mov' && mv '" + path.string() + ".part.mov' '" + path.string() +
            "'");
    }
    return path;
}

// Where the index starts: the camera never wrote it.
uint64_t IndexOffset(const fs::path& file) {
    repair::FileSource source(file);
    for (const tavolix::AtomHeader& a : repair::TopLevelAtoms(source).atoms) {
        if (a.type == tavolix::FourCc("moov")) {
            return a.offset;
        }
    }
    return source.Size();
}

// Drops the file's pages from the page cache: the next read comes from the disk.
void DropCache(const fs::path& file) {
    const tavolix::UniqueFd fd = tavolix::OpenRegularFile(file);
    ::fdatasync(fd.get());
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
}

double ReadAll(const fs::path& file) {
    const auto t0 = Clock::now();
    const tavolix::UniqueFd fd = tavolix::OpenRegularFile(file);
    std::vector<uint8_t> buffer(1 << 20);
    uint64_t offset = 0;
    for (size_t n; (n = tavolix::ReadAt(fd.get(), offset, buffer.data(), buffer.size())) > 0;) {
        offset += n;
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Seconds of processor time this process has used, user and system.
double ProcessorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path("repair-bench");
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    fs::create_directories(folder / "card");
    av_log_set_level(AV_LOG_QUIET);
    const fs::path healthy = Clip(folder, "healthy.mov", 100);
    const fs::path reference = folder / "card" / "REC0000.mov";
    if (!fs::exists(reference)) {
        fs::copy_file(Clip(folder, "reference.mov", 3), reference);
    }
    const fs::path damaged = folder / "card" / "REC0001.mov";
    if (!fs::exists(damaged)) {
        const uint64_t cut = IndexOffset(healthy) - 12345; // inside the last pictures
        Run("head -c " + std::to_string(cut) + " '" + healthy.string() + "' > '" +
            damaged.string() + "'");
    }
    const double megabytes = static_cast<double>(fs::file_size(damaged)) / 1e6;

    // The repair writes a copy and flushes it to the disk; a plain copy of the
    // same file, flushed the same way, shows what of its time is the disk's.
    const fs::path copy = folder / "card" / "copy.bin";
    const std::string cpSync =
        "cp '" + damaged.string() + "' '" + copy.string() + "' && sync '" + copy.string() + "'";
    std::vector<double> coldRead, coldRepair, warmRead, warmRepair, copyTimes, processor;
    repair::RepairOutcome outcome;
    const auto repairOnce = [&] {
        repair::RepairOptions options;
        options.reference = reference;
        options.again = true;
        const auto t0 = Clock::now();
        const double p0 = ProcessorSeconds();
        outcome = repair::RepairRecording(damaged, options);
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        processor.push_back(ProcessorSeconds() - p0);
        if (!outcome.repaired) {
            std::fprintf(stderr, "repair failed: %s\n", outcome.error.c_str());
            std::exit(1);
        }
        fs::remove(outcome.output);
        return seconds;
    };
    for (int r = 0; r < rounds; ++r) {
        DropCache(damaged);
        coldRead.push_back(ReadAll(damaged));
        DropCache(damaged);
        DropCache(reference);
        coldRepair.push_back(repairOnce());
        warmRead.push_back(ReadAll(damaged));
        warmRepair.push_back(repairOnce());

        const auto t0 = Clock::now();
        Run(cpSync);
        copyTimes.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        fs::remove(copy);
    }
    std::printf("cut recording: %.1f MB, %llu pictures, %llu sound frames, %.1f s recovered\n",
                megabytes, static_cast<unsigned long long>(outcome.pictures),
                static_cast<unsigned long long>(outcome.soundSamples), outcome.seconds);
    const auto line = [&](const char* what, const std::vector<double>& times) {
        const double s = Median(times);
        std::printf("%-22s %7.3f s %8.1f MB/s  (median of %d)\n", what, s, megabytes / s, rounds);
    };
    line("read, cold cache:", coldRead);
    line("repair, cold cache:", coldRepair);
    line("read, warm cache:", warmRead);
    line("repair, warm cache:", warmRepair);
    line("cp + sync, warm:", copyTimes);
    std::printf("%-22s %7.3f s  (processor time, median of %zu repairs)\n",
                "repair's own work:", Median(processor), processor.size());
    std::printf("repair / read, cold:    %6.2f\n", Median(coldRepair) / Median(coldRead));
    std::printf("repair / read, warm:    %6.2f\n", Median(warmRepair) / Median(warmRead));
    std::printf("repair / cp+sync, warm: %6.2f\n", Median(warmRepair) / Median(copyTimes));
    return 0;
}
