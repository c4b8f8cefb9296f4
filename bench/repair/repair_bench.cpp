// Repairs a cut recording of about 200 MB (a camera's 100 s at 16 Mbit/s
// with AAC sound) and reads the same file with cat, in the same run, from a
// warm cache: prints MB/s of both and their ratio, and of a flushed copy. The recording is made
// once with the ffmpeg program in the folder given (default: ./repair-bench).
// Usage: tavolix_bench_repair [FOLDER] [ROUNDS]
#include "repair/repair.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
        Run("ffmpeg -nostdin -y -v error -f lavfi -i testsrc2=size=1280x720:rate=30:duration=" +
            std::to_string(seconds) +
            " -f lavfi -i sine=frequency=440:beep_factor=4:sample_rate=48000:duration=" +
            std::to_string(seconds) +
            " -c:v libx264 -preset ultrafast -qp 0 -g 30 -bf 0 -pix_fmt yuv420p -c:a aac -ac 2 "
            "-shortest '" +
            path.string() + ".part.mov' && mv '" + path.string() + ".part.mov' '" + path.string() +
            "'");
    }
    return path;
}

// Where the index starts: the camera never wrote it.
uint64_t IndexOffset(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    uint64_t pos = 0;
    const uint64_t size = fs::file_size(file);
    while (pos + 8 <= size) {
        unsigned char h[16];
        in.seekg(static_cast<std::streamoff>(pos));
        in.read(reinterpret_cast<char*>(h), 8);
        uint64_t atom = (uint64_t(h[0]) << 24) | (h[1] << 16) | (h[2] << 8) | h[3];
        if (atom == 1) {
            in.read(reinterpret_cast<char*>(h + 8), 8);
            atom = 0;
            for (int i = 8; i < 16; ++i) {
                atom = (atom << 8) | h[i];
            }
        }
        if (std::string(reinterpret_cast<char*>(h + 4), 4) == "moov") {
            return pos;
        }
        if (atom < 8) {
            break;
        }
        pos += atom;
    }
    return size;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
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
    const std::string cat = "cat '" + damaged.string() + "' > /dev/null";
    Run(cat); // warm the cache for both

    // The repair writes a copy and flushes it to the disk; a plain copy of the
    // same file, flushed the same way, shows what of its time is the disk's.
    const fs::path copy = folder / "card" / "copy.bin";
    const std::string cpSync =
        "cp '" + damaged.string() + "' '" + copy.string() + "' && sync '" + copy.string() + "'";
    std::vector<double> catTimes, repairTimes, copyTimes;
    repair::RepairOutcome outcome;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        Run(cat);
        catTimes.push_back(Seconds(Clock::now() - t0));

        repair::RepairOptions options;
        options.reference = reference;
        t0 = Clock::now();
        outcome = repair::RepairRecording(damaged, options);
        repairTimes.push_back(Seconds(Clock::now() - t0));
        if (!outcome.repaired) {
            std::fprintf(stderr, "repair failed: %s\n", outcome.error.c_str());
            return 1;
        }
        fs::remove(outcome.output);

        t0 = Clock::now();
        Run(cpSync);
        copyTimes.push_back(Seconds(Clock::now() - t0));
        fs::remove(copy);
    }
    std::sort(catTimes.begin(), catTimes.end());
    std::sort(repairTimes.begin(), repairTimes.end());
    std::sort(copyTimes.begin(), copyTimes.end());
    const double copyMbs = megabytes / copyTimes[copyTimes.size() / 2];
    const double catMbs = megabytes / catTimes[catTimes.size() / 2];
    const double repairMbs = megabytes / repairTimes[repairTimes.size() / 2];
    std::printf("cut recording: %.1f MB, %llu pictures, %llu sound frames, %.1f s recovered\n",
                megabytes, static_cast<unsigned long long>(outcome.pictures),
                static_cast<unsigned long long>(outcome.soundSamples), outcome.seconds);
    std::printf("cat (read once):  %8.1f MB/s  (median of %d)\n", catMbs, rounds);
    std::printf("repair:           %8.1f MB/s  (median of %d)\n", repairMbs, rounds);
    std::printf("cp + sync:        %8.1f MB/s  (median of %d)\n", copyMbs, rounds);
    std::printf("repair / cat:     %8.2f\n", repairMbs / catMbs);
    std::printf("repair / cp+sync: %8.2f\n", repairMbs / copyMbs);
    return 0;
}
