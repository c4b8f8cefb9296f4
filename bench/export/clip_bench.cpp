// The clip export with the overlay against the ffmpeg program doing the same
// decode, overlay and encode (same encoder, preset and quality) on the same
// recording in the same run: prints the CPU time of each, the ratio ours /
// ffmpeg and each one's real-time factor (clip seconds per wall second).
//
//   clip_bench [SECONDS [HEIGHT]]   (default 60 s of 1080p30)
#include "export/clip_export.h"
#include "export/overlay_painter.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QGuiApplication>
#include <QImage>
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double CpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Since(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

int Run(const std::string& cmd) {
    const int st = std::system(cmd.c_str());
    return st;
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int height = argc > 2 ? std::atoi(argv[2]) : 1080;
    if (seconds <= 0 || height < 120) {
        std::fprintf(stderr, "usage: clip_bench [SECONDS [HEIGHT]]\n");
        return 2;
    }
    const int width = height * 16 / 9 / 2 * 2;
    av_log_set_level(AV_LOG_ERROR); // the encoders' statistics are not for the user
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qargc = 1;
    QGuiApplication app(qargc, argv);

    const fs::path root =
        fs::temp_directory_path() / ("tavolix-clip-bench-" + std::to_string(::getpid()));
    fs::create_directories(root);
    const std::string source = (root / "REC_0001.MP4").string();
    std::printf("making a %d s %dx%d 30 fps recording...\n", seconds, width, height);
    std::fflush(stdout);
    if (Run("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(width) + "x" +
            std::to_string(height) + ":rate=30:duration=" + std::to_string(seconds) +
            " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" +
            std::to_string(seconds) +
            " -ac 2 -c:v libx264 -preset ultrafast -g 30 -pix_fmt yuv420p -c:a aac " + source) !=
        0) {
        std::fprintf(stderr, "clip_bench: ffmpeg could not make the recording\n");
        return 1;
    }

    tavolix::exporting::ClipOptions options;
    options.crf = 20;
    options.preset = "veryfast";
    const auto lines = [](int second) {
        return std::vector<std::string>{"2023-04-01 12:30:" + std::to_string(10 + second % 50),
                                        std::to_string(40 + second % 60) +
                                            " km/h   37.512345, 127.054321"};
    };
    options.overlayText = [&](const tavolix::exporting::ClipMoment& m) {
        return lines(static_cast<int>(m.recordingSeconds));
    };
    options.overlayPainter = tavolix::exporting::PaintOverlayLines;

    // The peer lays one strip of the same size over the whole clip.
    const std::string strip = (root / "strip.png").string();
    tavolix::exporting::PaintOverlayStrip(lines(0), width, height)
        .save(QString::fromStdString(strip));

    std::atomic<bool> cancel{false};
    const double cpu0 = CpuSeconds(RUSAGE_SELF);
    const auto wall0 = Clock::now();
    const auto result =
        tavolix::exporting::ExportClip({{source}}, (root / "ours.mp4").string(), options, cancel);
    const double oursWall = Since(wall0);
    const double oursCpu = CpuSeconds(RUSAGE_SELF) - cpu0;
    if (result.outcome != tavolix::exporting::ClipOutcome::Written) {
        std::fprintf(stderr, "clip_bench: export failed: %s\n", result.error.c_str());
        return 1;
    }

    const double child0 = CpuSeconds(RUSAGE_CHILDREN);
    const auto wall1 = Clock::now();
    if (Run("ffmpeg -v error -y -i " + source + " -i " + strip +
            " -filter_complex '[0:v][1:v]overlay=0:H-h:format=yuv420' -c:v libx264 -preset "
            "veryfast "
            "-crf 20 -c:a aac -b:a 128k -movflags +faststart " +
            (root / "ffmpeg.mp4").string()) != 0) {
        std::fprintf(stderr, "clip_bench: the ffmpeg program failed\n");
        return 1;
    }
    const double peerWall = Since(wall1);
    const double peerCpu = CpuSeconds(RUSAGE_CHILDREN) - child0;

    std::printf("clip: %.1f s, %lld frames, %dx%d, overlay, x264 veryfast crf 20 + AAC\n",
                result.seconds, static_cast<long long>(result.frames), width, height);
    std::printf("ours:   CPU %.2f s  wall %.2f s  real-time factor %.2f\n", oursCpu, oursWall,
                result.seconds / oursWall);
    std::printf("ffmpeg: CPU %.2f s  wall %.2f s  real-time factor %.2f\n", peerCpu, peerWall,
                seconds / peerWall);
    std::printf("CPU time ours / ffmpeg: %.3f\n", oursCpu / peerCpu);
    fs::remove_all(root);
    return 0;
}
