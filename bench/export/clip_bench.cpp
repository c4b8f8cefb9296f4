// The clip export against the ffmpeg program doing the same work on the same
// recording in the same run (same encoder, preset and quality, AAC at the
// same rate): with the overlay, against ffmpeg's decode, a box and three
// lines of text drawn on every picture and the encode; without it, against
// ffmpeg's plain decode and encode. Prints each side's CPU time (user +
// system), system time, minor page faults and real-time factor (clip seconds
// per wall second), and the CPU ratio ours / ffmpeg. On a busy machine give
// several ROUNDS: the two sides take turns, and the median ratio is printed.
//
//   clip_bench [SECONDS [HEIGHT [ROUNDS]]]   (default 60 s of 1080p30, once)
#include "export/clip_export.h"
#include "export/overlay_painter.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Cost {
    double cpu = 0;    // user + system seconds
    double system = 0; // system seconds
    long faults = 0;   // minor page faults
    double wall = 0;

    static Cost Of(int who) {
        rusage u{};
        getrusage(who, &u);
        Cost c;
        c.system = u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
        c.cpu = u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + c.system;
        c.faults = u.ru_minflt;
        return c;
    }
    Cost operator-(const Cost& o) const {
        return {cpu - o.cpu, system - o.system, faults - o.faults, wall - o.wall};
    }
};

// What `work` costs this process (or, with RUSAGE_CHILDREN, the programs it
// runs and waits for).
Cost Measure(int who, const std::function<bool()>& work, bool* ok) {
    const Cost before = Cost::Of(who);
    const auto start = Clock::now();
    *ok = work();
    Cost c = Cost::Of(who) - before;
    c.wall = std::chrono::duration<double>(Clock::now() - start).count();
    return c;
}

void Print(const char* who, const Cost& c, double seconds) {
    std::printf("  %-7s CPU %7.2f s  system %5.2f s  minor faults %8ld  wall %6.2f s  "
                "real-time factor %.2f\n",
                who, c.cpu, c.system, c.faults, c.wall, seconds / c.wall);
}

bool Run(const std::string& cmd) {
    return std::system(cmd.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int height = argc > 2 ? std::atoi(argv[2]) : 1080;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 1;
    if (seconds <= 0 || height < 120 || rounds < 1) {
        std::fprintf(stderr, "usage: clip_bench [SECONDS [HEIGHT [ROUNDS]]]\n");
        return 2;
    }
    const int width = height * 16 / 9 / 2 * 2;
    av_log_set_level(AV_LOG_QUIET);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qargc = 1;
    QGuiApplication app(qargc, argv);

    const fs::path root =
        fs::temp_directory_path() / ("tavolix-clip-bench-" + std::to_string(::getpid()));
    fs::create_directories(root);
    const std::string source = (root / "REC_0001.MP4").string();
    std::printf("making a %d s %dx%d 30 fps recording...\n", seconds, width, height);
    std::fflush(stdout);
    if (!Run("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(width) + "x" +
             std::to_string(height) + ":rate=30:duration=" + std::to_string(seconds) +
             " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" +
             std::to_string(seconds) +
             " -ac 2 -c:v libx264 -preset ultrafast -g 30 -pix_fmt yuv420p -c:a aac " + source)) {
        std::fprintf(stderr, "clip_bench: ffmpeg could not make the recording\n");
        return 1;
    }

    // Three lines, the text of the second changing with it, as the overlay
    // of time, speed and position, and G values shows them.
    const auto lines = [](int second) {
        return std::vector<std::string>{"2023-04-01 12:30:" + std::to_string(10 + second % 50),
                                        std::to_string(40 + second % 60) +
                                            " km/h   37.512345, 127.054321",
                                        "G 0.012  -0.034  1.002"};
    };
    const QImage strip = tavolix::exporting::PaintOverlayStrip(lines(0), width, height);
    const int pixel = std::max(10, height / 24); // the painter's text size
    const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    // The peer's lines are read from files, which needs no escaping.
    std::string texts;
    for (int i = 0; i < 3; ++i) {
        const fs::path file = root / ("line" + std::to_string(i) + ".txt");
        if (FILE* f = std::fopen(file.c_str(), "w")) {
            std::fputs(lines(0)[static_cast<std::size_t>(i)].c_str(), f);
            std::fclose(f);
        }
        texts += ",drawtext=fontfile=" + font + ":fontsize=" + std::to_string(pixel) +
                 ":fontcolor=white:x=" + std::to_string(pixel / 3) + ":y=h-" +
                 std::to_string(strip.height()) + "+" +
                 std::to_string(pixel / 3 + i * pixel * 5 / 4) + ":textfile=" + file.string();
    }
    const std::string box = "drawbox=x=0:y=ih-" + std::to_string(strip.height()) +
                            ":w=iw:h=" + std::to_string(strip.height()) +
                            ":color=black@0.55:t=fill";
    const std::string encode = " -c:v libx264 -preset veryfast -crf 20 -c:a aac -b:a 128k "
                               "-movflags +faststart ";

    std::printf("clip: %d s, %dx%d, x264 veryfast crf 20 + AAC 128 kb/s\n", seconds, width, height);
    std::atomic<bool> cancel{false};
    for (const bool overlay : {true, false}) {
        std::printf("%s:\n", overlay ? "with the overlay (ffmpeg: a box and three drawtext)"
                                     : "without an overlay");
        std::vector<double> ratios;
        for (int round = 0; round < rounds; ++round) {
            tavolix::exporting::ClipOptions options;
            options.crf = 20;
            options.preset = "veryfast";
            if (overlay) {
                options.overlayText = [&](const tavolix::exporting::ClipMoment& m) {
                    return lines(static_cast<int>(m.recordingSeconds));
                };
                options.overlayPainter = tavolix::exporting::PaintOverlayLines;
            }
            bool ok = false;
            tavolix::exporting::ClipResult result;
            const Cost ours = Measure(
                RUSAGE_SELF,
                [&] {
                    result = tavolix::exporting::ExportClip(
                        {{source}}, (root / "ours.mp4").string(), options, cancel);
                    return result.outcome == tavolix::exporting::ClipOutcome::Written;
                },
                &ok);
            if (!ok) {
                std::fprintf(stderr, "clip_bench: export failed: %s\n", result.error.c_str());
                return 1;
            }
            const std::string filter = overlay ? " -vf '" + box + texts + "'" : "";
            const Cost peer = Measure(
                RUSAGE_CHILDREN,
                [&] {
                    return Run("ffmpeg -v error -y -i " + source + filter + encode +
                               (root / "ffmpeg.mp4").string());
                },
                &ok);
            if (!ok) {
                std::fprintf(stderr, "clip_bench: the ffmpeg program failed\n");
                return 1;
            }
            Print("ours", ours, result.seconds);
            Print("ffmpeg", peer, seconds);
            ratios.push_back(ours.cpu / peer.cpu);
            std::printf("  CPU time ours / ffmpeg: %.3f\n", ratios.back());
            std::fflush(stdout);
            fs::remove(root / "ours.mp4");
            fs::remove(root / "ffmpeg.mp4");
        }
        if (rounds > 1) {
            std::sort(ratios.begin(), ratios.end());
            std::printf("  median CPU time ours / ffmpeg of %d rounds: %.3f\n", rounds,
                        ratios[ratios.size() / 2]);
        }
    }
    fs::remove_all(root);
    return 0;
}
