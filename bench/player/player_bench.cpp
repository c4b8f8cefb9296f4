// Measures the playback engine against the ffmpeg program on the same 1080p clip, in the
// same run: throughput through decode + filter + scale, real-time play, open and seek
// times, and peak memory. Run: tavolix_player_bench [--quick] [throughput] [seek] [realtime]
#include "player/audio_devices.h"
#include "player/playback_session.h"
#include "player/player_settings.h"

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <string>
#include <thread>
#include <vector>

// Passed to posix_spawnp so the peer inherits this process's environment, including the variables
// main sets.
extern char** environ;

namespace {

using namespace tavolix;
using Steady = std::chrono::steady_clock;

// What one peer run cost: CPU seconds (user plus system), wall seconds and peak resident memory in
// kB.
struct Usage {
    double cpuSeconds = 0;
    double wallSeconds = 0;
    long maxRssKb = 0;
};

// Seconds and microseconds are summed separately, so a microsecond total over a million is still
// right. For example, 1 s 600000 us plus 0 s 700000 us gives 2.3 s.
double cpuOf(const rusage& ru) {
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Covers every thread of this process, so the engine's worker threads count. Callers take the
// difference around a run.
double selfCpu() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return cpuOf(ru);
}

double since(Steady::time_point t) {
    return std::chrono::duration<double>(Steady::now() - t).count();
}

// VmHWM of a /proc status file, in kB; 0 when it cannot be read.
long peakRssKb(const std::string& statusPath) {
    // If the status file is gone, for example because the child has exited, the loop reads nothing
    // and 0 is returned.
    std::ifstream in(statusPath);
    std::string line;
    while (std::getline(in, line)) {
        // rfind at position 0 checks that the line starts with the key. strtol then skips the
        // spaces and stops before " kB".
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return 0;
}

// Runs a program and returns its own CPU time, wall time and peak memory.
Usage runPeer(const std::vector<std::string>& args) {
    // The pointers refer into `args`, which outlives the spawn. The list ends with the null that
    // exec requires.
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    const auto start = Steady::now();
    pid_t pid = 0;
    // Searches PATH for argv[0]. A failed start ends the whole bench.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot run %s\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    rusage ru{};
    Usage u;
    // The child's own peak, read while it runs: its rusage peak would include this
    // process, whose memory it shared until exec.
    while (wait4(pid, &status, WNOHANG, &ru) == 0) {
        u.maxRssKb = std::max(u.maxRssKb, peakRssKb("/proc/" + std::to_string(pid) + "/status"));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Wall time can overshoot by up to one 20 ms poll.
    u.wallSeconds = since(start);
    u.cpuSeconds = cpuOf(ru);
    // A nonzero exit status, or death by a signal, ends the bench.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        std::exit(1);
    }
    return u;
}

// An existing clip at the path is reused as it is, so only the first run pays for generating it.
std::string makeClip(const std::string& dir, int seconds) {
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/drive_1080p30_" + std::to_string(seconds) + "s.mp4";
    if (std::filesystem::exists(path)) {
        return path;
    }
    std::printf("generating %s ...\n", path.c_str());
    std::fflush(stdout);
    // Generation writes to a side file and renames it only after ffmpeg succeeds, since runPeer
    // exits on failure. An interrupted run therefore never leaves a file that the exists check
    // would accept.
    const std::string part = path + ".part.mp4";
    const std::string d = std::to_string(seconds);
    runPeer({"ffmpeg",
             "-nostdin",
             "-y",
             "-v",
             "error",
             "-f",
             "lavfi",
             "-i",
             "testsrc2=size=1920x1080:rate=30:duration=" + d,
             "-f",
             "lavfi",
             "-i",
             "sine=frequency=440:sample_rate=48000:duration=" + d,
             "-c:v",
             "libx264",
             "-preset",
             "veryfast",
             "-b:v",
             "8M",
             "-g",
             "30",
             "-pix_fmt",
             "yuv420p",
             "-c:a",
             "aac",
             "-ac",
             "2",
             "-shortest",
             part});
    std::filesystem::rename(part, path);
    return path;
}

// A session with its events turned into something the bench can wait on.
struct Run {
    // Guards ended, failed, lastPts and pictures. Every session event changes them under the lock
    // and then wakes the waiters.
    std::mutex mutex;
    std::condition_variable cv;
    bool ended = false;
    bool failed = false;
    // Stays kNoTime until the first picture arrives.
    int64_t lastPts = kNoTime;
    int64_t pictures = 0;
    // Shared with the session, and set up before start is called.
    std::shared_ptr<PlayerSettings> settings = std::make_shared<PlayerSettings>();
    // Declared last, so it is destroyed before the mutex and condition variable its callbacks use.
    std::unique_ptr<PlaybackSession> session;

    // The callbacks capture `this`, so this Run must outlive the session it starts.
    void start(SessionOptions options) {
        SessionEvents events;
        events.ended = [this] {
            std::lock_guard lock(mutex);
            ended = true;
            cv.notify_all();
        };
        events.openFailed = [this] {
            std::lock_guard lock(mutex);
            failed = true;
            cv.notify_all();
        };
        events.frame = [this](std::shared_ptr<const VideoFrame> frame) {
            std::lock_guard lock(mutex);
            lastPts = frame->ptsUs;
            ++pictures;
            cv.notify_all();
        };
        session =
            std::make_unique<PlaybackSession>(std::move(options), settings, std::move(events));
    }

    // The predicate runs under the lock, so it may read the fields directly. A failed open also
    // wakes the wait. The result is true only when `pred` held before the timeout and the open did
    // not fail.
    template <class Pred> bool waitFor(Pred pred, std::chrono::seconds timeout) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, timeout, [&] { return failed || pred(); }) && !failed;
    }
};

// What was shown and heard when, against the steady clock: the real-time reference
// both the pictures and the sound are measured against.
struct SyncRecorder {
    // One event: the steady-clock time it was shown or heard, and its media time, both in
    // microseconds.
    struct Mark {
        int64_t wallUs;
        int64_t ptsUs;
    };
    std::mutex mutex;
    std::vector<Mark> pictures;
    std::vector<Mark> sound;
    // Atomic because main stores it while the audio hook reads it on another thread. It stays 0
    // until the session reports its output latency.
    std::atomic<int64_t> latencyUs{0};

    // Same clock and unit as the marks, so wall times and media times can be subtracted directly.
    static int64_t nowUs() {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   Steady::now().time_since_epoch())
            .count();
    }

    // The hooks ignore the pixel and sample data and record only times. Both hooks are switched on
    // here.
    void attach(PlayerSettings& settings) {
        settings.setVideoHook([this](int64_t pts, const uint8_t*, int, int, int) {
            const int64_t now = nowUs();
            std::lock_guard lock(mutex);
            pictures.push_back({now, pts});
        });
        settings.setAudioHook([this](int64_t pts, const uint8_t*, int, int, int) {
            // Handed to the output now, heard one output buffer later.
            const int64_t heard = nowUs() + latencyUs.load();
            std::lock_guard lock(mutex);
            sound.push_back({heard, pts});
        });
        settings.videoHookOn = true;
        settings.audioHookOn = true;
    }

    // Media time minus wall time of the latest mark at or before `wallUs` (-1: none).
    static bool offsetAt(const std::vector<Mark>& marks, int64_t wallUs, int64_t& offset) {
        auto it = std::upper_bound(marks.begin(), marks.end(), wallUs,
                                   [](int64_t w, const Mark& m) { return w < m.wallUs; });
        if (it == marks.begin()) {
            return false;
        }
        --it;
        offset = it->ptsUs - it->wallUs;
        return true;
    }

    // Prints how far pictures and sound each wander from real time over the run (after a
    // settling second), and how far apart they are at every sound block.
    void report() {
        // Holds the lock for the whole report, so no hook can add marks midway.
        std::lock_guard lock(mutex);
        if (pictures.size() < 2) {
            std::printf("  (too few pictures to measure)\n");
            return;
        }
        // Marks in the first second after the first picture are skipped, both for wander and for
        // gaps.
        const int64_t settle = pictures.front().wallUs + 1'000'000;
        // Each offset is measured against the first settled offset, and the spread hi - lo is the
        // wander. For example, relative offsets 0, +3 and -2 ms give 5 ms.
        auto wander = [&](const std::vector<Mark>& marks, const char* what) {
            int64_t lo = INT64_MAX;
            int64_t hi = INT64_MIN;
            int64_t first = INT64_MIN;
            for (const Mark& m : marks) {
                if (m.wallUs < settle) {
                    continue;
                }
                const int64_t off = m.ptsUs - m.wallUs;
                if (first == INT64_MIN) {
                    first = off;
                }
                lo = std::min(lo, off - first);
                hi = std::max(hi, off - first);
            }
            // Prints nothing for a kind that had no settled marks.
            if (first != INT64_MIN) {
                std::printf("  %s vs real time: wander %.1f ms (%.1f ... %+.1f ms)\n", what,
                            static_cast<double>(hi - lo) / 1000, static_cast<double>(lo) / 1000,
                            static_cast<double>(hi) / 1000);
            }
        };
        wander(pictures, "pictures");
        wander(sound, "sound   ");
        std::vector<double> gaps;
        // For each settled sound mark, the gap is the absolute difference in ms between its offset
        // and the offset of the latest picture at that wall time.
        for (const Mark& m : sound) {
            int64_t pictureOffset = 0;
            if (m.wallUs < settle || !offsetAt(pictures, m.wallUs, pictureOffset)) {
                continue;
            }
            gaps.push_back(std::abs(static_cast<double>(m.ptsUs - m.wallUs - pictureOffset)) /
                           1000);
        }
        if (gaps.empty()) {
            std::printf("  (no sound heard to compare)\n");
            return;
        }
        // Sorted for the percentile index size*99/100, so 500 gaps give index 495. The last
        // element is the maximum.
        std::sort(gaps.begin(), gaps.end());
        double sum = 0;
        for (const double g : gaps) {
            sum += g;
        }
        std::printf("  A/V distance against real time: mean %.1f ms, 99th percentile %.1f ms, "
                    "max %.1f ms (aim < 40 ms)\n",
                    sum / static_cast<double>(gaps.size()), gaps[gaps.size() * 99 / 100],
                    gaps.back());
    }
};

// Takes a copy, sorts it and returns index size/2, the upper middle for even counts. The vector
// must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    bool quick = false;
    std::vector<std::string> only;
    // "--quick" shortens the real-time part. Any other argument names a part to run, and with none
    // named every part runs.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quick") {
            quick = true;
        } else {
            only.push_back(arg);
        }
    }
    const auto wanted = [&](const char* part) {
        return only.empty() || std::find(only.begin(), only.end(), part) != only.end();
    };
    // The last argument 0 keeps an audio driver the caller already chose.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // hardware_concurrency may report 0, so the thread count is clamped to at least 1.
    const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const std::string threadText = std::to_string(threads);
    const std::string clip = makeClip(TAVOLIX_BENCH_CLIPS, 60);
    std::printf("clip: %s, decoder threads: %d\n\n", clip.c_str(), threads);

    // 1. Throughput, clock unthrottled: decode + hue + scale to 700x393, null sink.
    if (wanted("throughput")) {
        Run run;
        run.settings->setFilterText("hue=b=0.5");
        run.settings->setOutputBox(700, 393);
        SessionOptions options;
        options.path = clip;
        options.unthrottled = true;
        options.useAudioDevice = false;
        options.decoderThreads = threads;
        // CPU and wall time are taken before the session starts, so its thread start-up is
        // counted.
        const double cpu0 = selfCpu();
        const auto t0 = Steady::now();
        run.start(options);
        if (!run.waitFor([&] { return run.ended; }, std::chrono::seconds(600))) {
            std::printf("throughput run did not end\n");
            return 1;
        }
        const double cpu = selfCpu() - cpu0;
        const double wall = since(t0);
        // Read before the reset, which destroys the session that owns the stats.
        const int64_t pictures = run.session->stats().framesShown.load();
        // Ending the engine before ffmpeg runs keeps its threads from competing with the peer.
        run.session.reset();
        // Same thread count and the same hue and scale chain, sent to a null sink as the engine's
        // output is.
        const Usage peer =
            runPeer({"ffmpeg", "-nostdin", "-v", "error", "-threads", threadText, "-i", clip, "-vf",
                     "hue=b=0.5,scale=700:393", "-f", "null", "-"});
        std::printf("throughput (60 s 1080p30, hue=b=0.5, scale 700x393, null sink)\n");
        std::printf("  engine : %.2f s CPU, %.2f s wall, %lld pictures\n", cpu, wall,
                    static_cast<long long>(pictures));
        std::printf("  ffmpeg : %.2f s CPU, %.2f s wall\n", peer.cpuSeconds, peer.wallSeconds);
        std::printf("  CPU ratio engine/ffmpeg: %.3f (aim <= 1.1)\n\n", cpu / peer.cpuSeconds);
    }

    // 2. Open to first picture, and seek to a picture between key frames.
    if (wanted("seek")) {
        std::vector<double> opens;
        std::vector<double> seeks;
        // Five fresh sessions, each timed from start to first picture and then through five seeks,
        // for 25 seek times.
        for (int i = 0; i < 5; ++i) {
            Run run;
            run.settings->setOutputBox(700, 393);
            SessionOptions options;
            options.path = clip;
            // Starting paused shows the first picture and then holds, so seeks land on a still
            // session.
            options.startPaused = true;
            options.useAudioDevice = false;
            options.decoderThreads = threads;
            const auto t0 = Steady::now();
            run.start(options);
            if (!run.waitFor([&] { return run.pictures > 0; }, std::chrono::seconds(10))) {
                std::printf("no first picture\n");
                return 1;
            }
            opens.push_back(since(t0) * 1000);
            for (const double target : {7.3, 21.7, 45.13, 12.93, 33.37}) {
                const int64_t us = static_cast<int64_t>(target * 1e6);
                const auto s0 = Steady::now();
                run.session->seek(us);
                // A seek has landed when the shown picture is at or before the target by less than
                // 34 ms, just over one frame at the clip's 30 fps.
                if (!run.waitFor([&] { return run.lastPts <= us && run.lastPts > us - 34'000; },
                                 std::chrono::seconds(10))) {
                    std::printf("seek to %.2f did not land\n", target);
                    return 1;
                }
                seeks.push_back(since(s0) * 1000);
            }
        }
        std::vector<double> peerOpens;
        std::vector<double> peerSeeks;
        // Each ffmpeg sample is a whole process start, so the ratios compare the engine with a
        // full program run.
        for (int i = 0; i < 3; ++i) {
            peerOpens.push_back(
                runPeer({"ffmpeg", "-nostdin", "-v", "error", "-threads", threadText, "-i", clip,
                         "-frames:v", "1", "-f", "null", "-"})
                    .wallSeconds *
                1000);
            peerSeeks.push_back(
                runPeer({"ffmpeg", "-nostdin", "-v", "error", "-threads", threadText, "-ss", "21.7",
                         "-i", clip, "-frames:v", "1", "-f", "null", "-"})
                    .wallSeconds *
                1000);
        }
        std::printf("open and seek (1080p, pictures scaled to 700x393)\n");
        std::printf("  open to first picture: median %.1f ms, max %.1f ms (aim < 100 ms)\n",
                    median(opens), *std::max_element(opens.begin(), opens.end()));
        std::printf("  seek to new picture  : median %.1f ms, max %.1f ms (aim < 150 ms)\n",
                    median(seeks), *std::max_element(seeks.begin(), seeks.end()));
        std::printf("  ffmpeg run to first picture: %.1f ms, with accurate seek: %.1f ms\n",
                    median(peerOpens), median(peerSeeks));
        std::printf("  ratios engine/ffmpeg: open %.2f, seek %.2f\n\n",
                    median(opens) / median(peerOpens), median(seeks) / median(peerSeeks));
    }

    // 3. Real-time play at 1x, with the clock led by the sound and by the wall clock.
    if (wanted("realtime")) {
        const int seconds = quick ? 15 : 60;
        // The session uses the sound device only when the audio subsystem starts. Otherwise it
        // plays silently.
        const bool device = initAudioSubsystem();
        // Index 0 holds the sound-led run, index 1 the wall-clock run.
        double engineCpu[2] = {};
        for (const SyncType sync : {SyncType::stAudio, SyncType::stExternal}) {
            Run run;
            run.settings->setOutputBox(700, 393);
            run.settings->syncType = sync;
            SyncRecorder recorder;
            // Attached before start, so the recorder sees marks from the first picture on.
            recorder.attach(*run.settings);
            SessionOptions options;
            options.path = clip;
            options.useAudioDevice = device;
            options.decoderThreads = threads;
            const double cpu0 = selfCpu();
            const auto t0 = Steady::now();
            run.start(options);
            // If the session does not open within 10 s, the latency stays 0 and the next wait
            // decides the outcome.
            if (run.waitFor([&] { return run.session->opened(); }, std::chrono::seconds(10))) {
                recorder.latencyUs = run.session->outputLatencyUs();
            }
            // The run is done when the last picture is within 100 ms of the target length, or when
            // playback ends first. It gets 20 s of slack over the play time.
            if (!run.waitFor(
                    [&] { return run.lastPts >= seconds * 1'000'000LL - 100'000 || run.ended; },
                    std::chrono::seconds(seconds + 20))) {
                std::printf("real-time run failed\n");
                return 1;
            }
            const double cpu = selfCpu() - cpu0;
            const double wall = since(t0);
            // The stats are read and printed while the session still lives, since the reset below
            // destroys them.
            const SessionStats& st = run.session->stats();
            const bool external = sync == SyncType::stExternal;
            engineCpu[external ? 1 : 0] = cpu;
            std::printf("real-time play at 1x for %d s, %s clock (%s sound output)\n", seconds,
                        external ? "wall" : "sound-led", device ? "SDL device" : "silent");
            std::printf("  %.2f s wall, %.2f s CPU, %lld pictures shown, %lld dropped\n", wall, cpu,
                        static_cast<long long>(st.framesShown.load()),
                        static_cast<long long>(st.framesDropped.load()));
            std::printf("  A/V drift (sound heard vs picture on screen) max %.1f ms (aim < 40 ms)\n"
                        "  sound vs clock max %.1f ms, picture lateness max %.1f ms, %lld sound "
                        "corrections\n",
                        static_cast<double>(st.maxAvDriftUs.load()) / 1000,
                        static_cast<double>(st.maxAudioDriftUs.load()) / 1000,
                        static_cast<double>(st.maxVideoLateUs.load()) / 1000,
                        static_cast<long long>(st.audioCorrections.load()));
            // Ending playback first stops the hooks from adding marks while the report reads them.
            run.session.reset();
            recorder.report();
        }
        // VmHWM is this process's peak since it started, so it includes the throughput and seek
        // parts when they ran.
        const long selfPeak = peakRssKb("/proc/self/status");
        // `-re` reads the input at its own rate, and `-t` limits it to the same play time as the
        // engine's runs.
        const Usage peer = runPeer({"ffmpeg", "-nostdin", "-v", "error", "-re", "-threads",
                                    threadText, "-t", std::to_string(seconds), "-i", clip, "-vf",
                                    "scale=700:393", "-f", "null", "-"});
        std::printf("  reference: ffmpeg -re decode+scale %.2f s CPU; ratios engine/ffmpeg: "
                    "sound-led %.3f, wall clock %.3f\n\n",
                    peer.cpuSeconds, engineCpu[0] / peer.cpuSeconds,
                    engineCpu[1] / peer.cpuSeconds);
        std::printf("peak resident memory: engine process %.1f MB (aim < 250 MB), ffmpeg -re %.1f "
                    "MB, ratio %.2f\n",
                    static_cast<double>(selfPeak) / 1024, static_cast<double>(peer.maxRssKb) / 1024,
                    static_cast<double>(selfPeak) / static_cast<double>(peer.maxRssKb));
    }
    return 0;
}
