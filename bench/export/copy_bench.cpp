// The recording copy against the system's cp, on the same file in the same
// run: prints each one's best time and the ratio ours / cp.
//
//   copy_bench [MiB]   (default 256; the file is written in a scratch folder)
#include "export/file_copy.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Wall seconds on the steady clock since `from`.
double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

} // namespace

int main(int argc, char** argv) {
    // atol gives 0 for text that is not a number, which falls into the usage error.
    const long mib = argc > 1 ? std::atol(argv[1]) : 256;
    if (mib <= 0) {
        std::fprintf(stderr, "usage: copy_bench [MiB]\n");
        return 2;
    }
    const fs::path root =
        fs::temp_directory_path() / ("tavolix-copy-bench-" + std::to_string(::getpid()));
    // Separate target folders let both copies keep the source's file name without colliding.
    fs::create_directories(root / "ours");
    fs::create_directories(root / "cp");
    const fs::path source = root / "REC_0001.MP4";
    {
        // Writes `mib` blocks of 1 MiB. Each byte is the high byte of a linear congruential step
        // seeded with 7, so the file has no zero runs to skip and is the same on every run.
        std::ofstream out(source, std::ios::binary);
        std::vector<char> block(1 << 20);
        unsigned x = 7;
        for (long i = 0; i < mib; ++i) {
            for (char& c : block) {
                x = x * 1103515245u + 12345u;
                c = static_cast<char>(x >> 24);
            }
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    // `--sparse=never` makes cp write every block, as the copy under test does.
    const std::string cp =
        "cp --sparse=never '" + source.string() + "' '" + (root / "cp").string() + "/'";

    // Both best times start far above any real copy time, so the first round replaces them.
    double ours = 1e9, peer = 1e9;
    // Three rounds, keeping each side's fastest. The sync before each copy flushes dirty pages
    // from earlier writes, so neither copy pays for the other's writeback.
    for (int round = 0; round < 3; ++round) {
        ::sync();
        auto t = Clock::now();
        tavolix::CopyFileToFolder((root / "ours").string(), source.string());
        ours = std::min(ours, Seconds(t));
        ::sync();
        t = Clock::now();
        // A failed cp removes the scratch folder before exiting with 1.
        if (std::system(cp.c_str()) != 0) {
            std::fprintf(stderr, "cp failed\n");
            fs::remove_all(root);
            return 1;
        }
        peer = std::min(peer, Seconds(t));
    }
    // Only the sizes are compared, not the contents.
    const bool same = fs::file_size(root / "ours" / source.filename()) == fs::file_size(source);
    std::printf("file %ld MiB, best of 3\n", mib);
    // The rate is the size in MiB over the best seconds, for example 256 MiB in 0.5 s gives 512
    // MiB/s.
    std::printf("CopyFileToFolder  %.3f s  (%.0f MiB/s)\n", ours, double(mib) / ours);
    std::printf("cp                %.3f s  (%.0f MiB/s)\n", peer, double(mib) / peer);
    std::printf("ratio ours / cp   %.2f%s\n", ours / peer, same ? "" : "  (SIZE MISMATCH)");
    fs::remove_all(root);
    return same ? 0 : 1;
}
