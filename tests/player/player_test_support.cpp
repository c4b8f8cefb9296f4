/*
 * Shared helpers for the player tests. A gtest global environment makes the single QApplication
 * before the first test, and every helper that pumps events checks that it exists. waitUntil polls
 * a condition while running Qt events and deferred deletions; spin and the PlayerProbe waits are
 * built on it, so they work only after the environment's SetUp. The ffmpeg program generates clips
 * into TAVOLIX_PLAYER_CLIPS once under a private name and then renames them, so other test
 * processes see either no clip or a whole one. PlayerProbe counts and records the player's signals
 * so that those waits have something to poll.
 */
#include "player_test_support.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace tavolix::test {
namespace fs = std::filesystem;

namespace {

// The application lives from before the first test to after the last one; destroying it
// during exit, after Qt's own globals, would crash.
class QtEnvironment : public ::testing::Environment {
public:
    // The third argument 0 keeps any value the caller already exported. Both variables are set
    // before the application and any player exist, so they are in place when the platform and the
    // sound system start.
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        // QApplication holds on to argc and argv for its whole life, which is why they are members
        // that outlive app_ and not locals.
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    // A writable array, because argv needs char* and a string literal only gives const char*.
    char name_[16] = "player_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

// gtest takes ownership of the released pointer. The variable's static initialisation registers
// the environment before main runs the tests.
[[maybe_unused]] ::testing::Environment* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(std::make_unique<QtEnvironment>().release());

// Throws instead of making an application, so a helper called outside a test run fails loudly
// instead of running without an event loop.
void application() {
    if (!QCoreApplication::instance()) {
        throw std::logic_error("the Qt application is made by the test environment");
    }
}

} // namespace

// The condition is checked before any events are pumped, so one that already holds returns true at
// once. The time is checked only after a false check. With a 0 ms timeout the loop runs one round
// of events if the first check finds 0 ms elapsed, and it fails on the next check.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    application();
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout.count()) {
            return false;
        }
        // Each round handles events for at most 5 ms, so the condition is checked again soon.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Outside exec() deferred deletions wait for this; the real event loop does it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The short sleep keeps the loop from spinning the processor when no events are waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The condition never holds, so this always runs events for the whole time and discards
// waitUntil's false.
void spin(std::chrono::milliseconds time) {
    waitUntil([] { return false; }, time);
}

// Creating the folder on every call costs nothing once it exists, and a clip can be written into
// it at any time.
std::string clipPath(const std::string& name) {
    fs::create_directories(TAVOLIX_PLAYER_CLIPS);
    return (fs::path(TAVOLIX_PLAYER_CLIPS) / name).string();
}

// An existing file is returned without checking it, so a clip from an earlier run or another
// process is reused.
std::string makeClip(const std::string& name, const std::string& ffmpegArgs) {
    const std::string path = clipPath(name);
    if (fs::exists(path)) {
        return path;
    }
    // Made under a private name and renamed, so parallel test processes never see half a clip.
    const std::string temp = privateTempName(path) + fs::path(name).extension().string();
    // Only the output path is quoted here. ffmpegArgs goes to the shell as given, so callers quote
    // their own filter graphs.
    const std::string command = "ffmpeg -nostdin -y -v error " + ffmpegArgs + " \"" + temp + "\"";
    if (std::system(command.c_str()) != 0 || !fs::exists(temp)) {
        throw std::runtime_error("cannot make clip: " + command);
    }
    // The temporary file sits in the same folder, so the rename replaces the file in one step.
    // When two processes race, both end with a whole clip.
    fs::rename(temp, path);
    return path;
}

// The pid separates processes and the atomic counter separates calls in one process. For example,
// the third call in process 4321 for /c/a.mp4 gives /c/a.mp4.part-4321-3.
std::string privateTempName(const std::string& path) {
    static std::atomic<int> counter{0};
    return path + ".part-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

// Unlike makeClip, this always replaces an existing file.
std::string writeBytes(const std::string& name, const std::vector<unsigned char>& bytes) {
    const std::string path = clipPath(name);
    const std::string temp = privateTempName(path);
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    fs::rename(temp, path);
    return path;
}

// When the file is missing the stream fails and the result is empty.
std::vector<unsigned char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// canonical throws when path does not exist. The descriptor the directory iterator opens points at
// the /proc folder, so it never matches.
int openDescriptorsTo(const std::string& path) {
    int count = 0;
    const fs::path target = fs::canonical(path);
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // A descriptor can close between the listing and this read. The error code skips it
        // instead of throwing.
        const fs::path link = fs::read_symlink(entry.path(), ec);
        if (!ec && link == target) {
            ++count;
        }
    }
    return count;
}

int threadCount() {
    int count = 0;
    // Each entry of /proc/self/task is one thread of this process.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

std::string clipH264Aac() {
    return makeClip("h264_aac.mp4",
                    "-f lavfi -i testsrc=size=320x240:rate=25:duration=3 "
                    "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 "
                    "-filter_complex \"[1:a]aformat=channel_layouts=stereo[a]\" -map 0:v -map [a] "
                    "-c:v libx264 -preset ultrafast -g 50 -pix_fmt yuv420p -c:a aac -shortest");
}

std::string clipMjpegPcm() {
    return makeClip("mjpeg_pcm.avi", "-f lavfi -i testsrc=size=320x240:rate=25:duration=3 "
                                     "-f lavfi -i sine=frequency=440:sample_rate=16000:duration=3 "
                                     "-c:v mjpeg -q:v 5 -c:a pcm_s16le -ac 1");
}

std::string clipHevcAdpcm() {
    return makeClip("hevc_adpcm.mov",
                    "-f lavfi -i testsrc=size=320x240:rate=25:duration=3 "
                    "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=3 "
                    "-c:v libx265 -preset ultrafast -x265-params log-level=none -tag:v hvc1 "
                    "-pix_fmt yuv420p -c:a adpcm_ima_qt -ac 2");
}

std::string clipH264Silent() {
    return makeClip("h264_silent.mp4", "-f lavfi -i testsrc=size=320x240:rate=25:duration=3 "
                                       "-c:v libx264 -preset ultrafast -g 50 -pix_fmt yuv420p");
}

// The formula gives picture N the level mod(N*37,200)+20, plus X/32 across the row. Picture 1
// starts at 57 and picture 6 at 42, because 222 mod 200 is 22. The escaped comma keeps the filter
// graph from splitting there.
std::string clipH264BFrames() {
    // Every picture has its own brightness, so a picture off by one is plain to see.
    return makeClip("h264_bframes.mp4",
                    "-f lavfi -i \"color=c=black:s=320x240:r=25:d=3,format=yuv420p,"
                    "geq=lum='mod(N*37\\,200)+20+X/32':cb=128:cr=128\" "
                    "-c:v libx264 -preset veryfast -bf 3 -g 50 -pix_fmt yuv420p");
}

QImage referencePicture(const std::string& clip, int frameNumber) {
    const std::string raw =
        clipPath(fs::path(clip).stem().string() + "_frame" + std::to_string(frameNumber) + ".bgra");
    if (!fs::exists(raw)) {
        const std::string command = "ffmpeg -nostdin -y -v error -i \"" + clip +
                                    "\" -vf \"select=eq(n\\," + std::to_string(frameNumber) +
                                    ")\" -frames:v 1 -f rawvideo -pix_fmt bgra \"" + raw + "\"";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("cannot extract picture: " + command);
        }
    }
    const std::vector<unsigned char> bytes = readBytes(raw);
    // Anything other than 320 × 240 × 4 = 307200 bytes, such as an empty output for a picture past
    // the end, gives a null image.
    if (bytes.size() != 320u * 240u * 4u) {
        return {};
    }
    // Format_RGB32 keeps each pixel as a 32-bit 0xffRRGGBB word, which on a little-endian machine
    // lies in memory as B, G, R, A, the order of the extracted rows.
    QImage image(320, 240, QImage::Format_RGB32);
    for (int y = 0; y < 240; ++y) {
        // The rows are copied one by one through scanLine, at 1280 bytes each.
        std::memcpy(image.scanLine(y), bytes.data() + static_cast<size_t>(y) * 320 * 4, 320 * 4);
    }
    return image;
}

std::string clipTenSeconds() {
    return makeClip("ten_seconds.mp4",
                    "-f lavfi -i testsrc=size=160x120:rate=25:duration=10 "
                    "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=10 "
                    "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ac 2 -shortest");
}

std::string clipQuadrants() {
    return makeClip(
        "quadrants.mp4",
        "-f lavfi -i color=c=red:s=160x120:r=25:d=6 -f lavfi -i color=c=lime:s=160x120:r=25:d=6 "
        "-f lavfi -i color=c=blue:s=160x120:r=25:d=6 -f lavfi -i color=c=white:s=160x120:r=25:d=6 "
        "-filter_complex \"[0][1]hstack[top];[2][3]hstack[bottom];[top][bottom]vstack\" "
        "-c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv444p");
}

std::string clipGrey() {
    return makeClip("grey.mp4", "-f lavfi -i color=c=0x808080:s=160x120:r=25:d=6 "
                                "-c:v libx264 -preset ultrafast -pix_fmt yuv420p");
}

PlayerProbe::PlayerProbe() {
    application();
    // The handlers capture this, and the wait methods below only read these fields.
    QObject::connect(&player, &TFFPlayer::OnFileOpen, [this](qint64 d, int w, int h) {
        ++opened;
        duration = d;
        width = w;
        height = h;
    });
    QObject::connect(&player, &TFFPlayer::OnOpenFailed, [this] { ++failed; });
    QObject::connect(&player, &TFFPlayer::OnPlayEnd, [this] { ++ends; });
    QObject::connect(&player, &TFFPlayer::OnPosition, [this](qint64 p) { positions.push_back(p); });
    player.InitSDL();
}

PlayerProbe::~PlayerProbe() {
    player.Stop(true);
}

bool PlayerProbe::waitOpened(std::chrono::milliseconds timeout) {
    // Both waits stop at the first open or failure and then report which one came. A failed open
    // ends waitOpened at once instead of after the timeout.
    return waitUntil([this] { return opened > 0 || failed > 0; }, timeout) && opened > 0;
}

bool PlayerProbe::waitFailed(std::chrono::milliseconds timeout) {
    return waitUntil([this] { return opened > 0 || failed > 0; }, timeout) && failed > 0;
}

bool PlayerProbe::waitEnd(std::chrono::milliseconds timeout) {
    return waitUntil([this] { return ends > 0; }, timeout);
}

bool PlayerProbe::waitPicture(std::chrono::milliseconds timeout) {
    return waitUntil([this] { return !player.CurrentPicture().isNull(); }, timeout);
}

bool PlayerProbe::waitPositionAtLeast(qint64 pts, std::chrono::milliseconds timeout) {
    // Only the latest reported position counts. A report of 250000 followed by one of 100000 does
    // not satisfy a wait for 200000.
    return waitUntil([&] { return !positions.empty() && positions.back() >= pts; }, timeout);
}

} // namespace tavolix::test
