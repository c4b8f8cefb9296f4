// The clip export on recordings made with the ffmpeg program, its clips read
// back with ffmpeg and ffprobe.
#include "clip_media.h"
#include "export/clip_export.h"
#include "export/clip_export_job.h"
#include "export/overlay_painter.h"
#include "export_fixture.h"

#include <QImage>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tavolix::exporting {
namespace {

using namespace test;
namespace fs = std::filesystem;

constexpr int kWidth = 160;
constexpr int kHeight = 120;

// Lossless H.264, so the clip's pictures can be compared with the sources'.
ClipOptions Lossless() {
    ClipOptions o;
    o.crf = 0;
    o.preset = "ultrafast";
    return o;
}

std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class ClipExport : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<ScratchDir>();
        // Two consecutive recordings of three seconds, read-only as on a
        // locked card.
        ASSERT_TRUE(MakeRecording(*dir_ / "A.mp4", "testsrc", 3, 440));
        ASSERT_TRUE(MakeRecording(*dir_ / "B.mp4", "testsrc2", 3, 660));
        for (const auto* name : {"A.mp4", "B.mp4"}) {
            fs::permissions(*dir_ / name, fs::perms::owner_read | fs::perms::group_read);
        }
        sourceA_ = FrameMd5s(*dir_ / "A.mp4");
        sourceB_ = FrameMd5s(*dir_ / "B.mp4");
    }
    static void TearDownTestSuite() { dir_.reset(); }

    std::string A() const { return *dir_ / "A.mp4"; }
    std::string B() const { return *dir_ / "B.mp4"; }

    static std::unique_ptr<ScratchDir> dir_;
    static std::vector<std::string> sourceA_, sourceB_;
    ScratchDir out_;
    std::atomic<bool> cancel_{false};
};

std::unique_ptr<ScratchDir> ClipExport::dir_;
std::vector<std::string> ClipExport::sourceA_;
std::vector<std::string> ClipExport::sourceB_;

TEST_F(ClipExport, StretchAcrossTwoRecordingsHoldsEachFrameOnceFromTheInPoint) {
    ASSERT_EQ(sourceA_.size(), 75u);
    ASSERT_EQ(sourceB_.size(), 75u);
    struct stat before {};
    ASSERT_EQ(::stat(A().c_str(), &before), 0);
    const std::string bytesBefore = ReadBytes(A());

    // In at 1.2 s of A (between key frames), out at 1.6 s of B.
    std::string error;
    const Stretch stretch = BuildStretch({A(), B()}, Mark{A(), 1.2}, Mark{B(), 1.6}, &error);
    ASSERT_EQ(stretch.size(), 2u) << error;
    std::vector<double> progress;
    const std::string clip = out_ / "clip.mp4";
    const ClipResult r = ExportClip(stretch, clip, Lossless(), cancel_,
                                    [&](double done, double) { progress.push_back(done); });
    ASSERT_EQ(r.outcome, ClipOutcome::Written) << r.error;

    // A's frames from the one at 1.2 s (index 30) to its end, then B's up to
    // the one before 1.6 s: no gap, no frame twice.
    std::vector<std::string> expected(sourceA_.begin() + 30, sourceA_.end());
    expected.insert(expected.end(), sourceB_.begin(), sourceB_.begin() + 40);
    EXPECT_EQ(FrameMd5s(clip), expected);
    EXPECT_EQ(r.frames, 85);
    EXPECT_EQ(StreamEntry(clip, "v:0", "codec_name"), "h264");
    EXPECT_EQ(StreamEntry(clip, "a:0", "codec_name"), "aac");
    EXPECT_EQ(StreamEntry(clip, "v:0", "nb_frames"), "85");
    const double picture = std::stod(StreamEntry(clip, "v:0", "duration"));
    const double sound = std::stod(StreamEntry(clip, "a:0", "duration"));
    EXPECT_NEAR(picture, 85 / 25.0, 0.001);
    EXPECT_NEAR(sound, picture, 1 / 25.0);
    // The index before the media data, so a browser plays it as it loads.
    const std::string bytes = ReadBytes(clip);
    EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));

    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_NEAR(progress.back(), 3.4, 0.001);
    EXPECT_EQ(Listing(out_.Path()), std::vector<std::string>{"clip.mp4"});

    struct stat after {};
    ASSERT_EQ(::stat(A().c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(ReadBytes(A()), bytesBefore);
}

TEST_F(ClipExport, SizeAndWholeRecording) {
    ClipOptions o = Lossless();
    o.size = ClipSize::Hd720;
    const std::string clip = out_ / "clip.mp4";
    const ClipResult r = ExportClip({{B()}}, clip, o, cancel_);
    ASSERT_EQ(r.outcome, ClipOutcome::Written) << r.error;
    EXPECT_EQ(StreamEntry(clip, "v:0", "width"), "960");
    EXPECT_EQ(StreamEntry(clip, "v:0", "height"), "720");
    EXPECT_EQ(StreamEntry(clip, "v:0", "nb_frames"), "75");
}

// Pixels of rows [top, bottom) that differ by more than a blend's rounding.
int DifferentPixels(const std::string& a, const std::string& b, int top, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const size_t i = (static_cast<size_t>(y) * kWidth + x) * 3;
            for (int c = 0; c < 3; ++c) {
                if (std::abs(static_cast<unsigned char>(a[i + c]) -
                             static_cast<unsigned char>(b[i + c])) > 48) {
                    ++count;
                    break;
                }
            }
        }
    }
    return count;
}

TEST_F(ClipExport, OverlayShowsTheTextOfEachSecond) {
    auto text = [](int second) {
        return std::vector<std::string>{"速度 " + std::to_string(second) + " km/h", "시간 12:30"};
    };
    ClipOptions o = Lossless();
    o.overlayText = [&](const ClipMoment& m) { return text(static_cast<int>(m.recordingSeconds)); };
    o.overlayPainter = PaintOverlayLines;
    const std::string clip = out_ / "clip.mp4";
    ASSERT_EQ(ExportClip({{A()}}, clip, o, cancel_).outcome, ClipOutcome::Written);

    // The expected pictures: the source frame with the strip of the same
    // text laid over it by the ffmpeg program.
    auto expectedAt = [&](int frame, int second, int* stripTop) {
        const QImage strip = PaintOverlayStrip(text(second), kWidth, kHeight);
        const std::string png = out_ / ("strip" + std::to_string(second) + ".png");
        EXPECT_TRUE(strip.save(QString::fromStdString(png)));
        *stripTop = kHeight - strip.height();
        return FrameRgb(A(), frame, " -i " + Quoted(png), "[0][1]overlay=0:H-h:format=yuv420");
    };
    int top = 0;
    for (const auto& [frame, second] : std::vector<std::pair<int, int>>{{37, 1}, {62, 2}}) {
        const std::string shown = FrameRgb(clip, frame);
        const std::string expected = expectedAt(frame, second, &top);
        const std::string otherSecond = expectedAt(frame, second == 1 ? 2 : 1, &top);
        const std::string source = FrameRgb(A(), frame);
        ASSERT_EQ(shown.size(), static_cast<size_t>(kWidth * kHeight * 3));
        ASSERT_GT(top, kHeight / 2);
        // Another digit changes a dozen pixels or more; the same text, hardly any.
        EXPECT_LT(DifferentPixels(shown, expected, top, kHeight), 3) << "frame " << frame;
        EXPECT_GT(DifferentPixels(shown, otherSecond, top, kHeight), 10) << "frame " << frame;
        EXPECT_GT(MeanDifference(shown, source, kWidth, top, kHeight), 20) << "frame " << frame;
        // Above the strip the picture is the recording's.
        EXPECT_LT(MeanDifference(shown, source, kWidth, 0, top), 0.5) << "frame " << frame;
    }
}

TEST_F(ClipExport, CancelLeavesNothingBehind) {
    const std::string clip = out_ / "clip.mp4";
    int calls = 0;
    const ClipResult r = ExportClip({{A()}, {B()}}, clip, Lossless(), cancel_, [&](double, double) {
        ++calls;
        cancel_ = true;
    });
    EXPECT_EQ(r.outcome, ClipOutcome::Cancelled);
    EXPECT_GE(calls, 1);
    EXPECT_TRUE(Listing(out_.Path()).empty());
}

TEST_F(ClipExport, FailuresLeaveNothingBehind) {
    const std::string damaged = out_ / "damaged.mp4";
    WriteBytes(damaged, Pattern(4096));
    fs::create_directories(out_ / "locked");
    fs::permissions(out_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    struct Case {
        Stretch stretch;
        std::string target;
        bool needsRights; // root writes into a read-only folder anyway
    };
    const std::vector<Case> cases = {
        {{{A()}, {out_ / "missing.mp4"}}, out_ / "a.mp4", false},
        {{{A()}, {damaged}}, out_ / "b.mp4", false},
        {{{A()}}, A() + "/clip.mp4", false}, // the folder is a file
        {{{A()}}, out_ / "locked/clip.mp4", true},
        {{}, out_ / "c.mp4", false},
        {{{A(), 5.0, 6.0}}, out_ / "d.mp4", false}, // past the end: no picture
    };
    for (const auto& c : cases) {
        if (c.needsRights && ::geteuid() == 0) {
            continue;
        }
        const ClipResult r = ExportClip(c.stretch, c.target, Lossless(), cancel_);
        EXPECT_EQ(r.outcome, ClipOutcome::Failed) << c.target;
        EXPECT_FALSE(r.error.empty()) << c.target;
    }
    EXPECT_EQ(Listing(out_.Path()), (std::vector<std::string>{"damaged.mp4", "locked"}));
    EXPECT_TRUE(fs::is_empty(out_ / "locked"));
}

} // namespace
} // namespace tavolix::exporting

namespace tavolix::exporting {
namespace {

// What a job reported, filled on its thread and read on the test's.
struct JobReport {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<double> progress;
    std::optional<ClipResult> result;

    ClipExportJob::Callbacks Callbacks(std::function<void()> onProgress = {}) {
        return {[this, onProgress](double done, double) {
                    {
                        std::lock_guard lock(mutex);
                        progress.push_back(done);
                    }
                    if (onProgress) {
                        onProgress();
                    }
                },
                [this](const ClipResult& r) {
                    std::lock_guard lock(mutex);
                    result = r;
                    changed.notify_all();
                }};
    }
    bool WaitForResult() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(90),
                                [this] { return result.has_value(); });
    }
};

TEST_F(ClipExport, JobRunsOnItsOwnThreadAndCancels) {
    const std::string clip = out_ / "clip.mp4";
    JobReport done;
    auto job = ClipExportJob::Start({{A()}}, clip, Lossless(), done.Callbacks());
    job.reset(); // the caller may let go; the thread keeps the job
    ASSERT_TRUE(done.WaitForResult());
    EXPECT_EQ(done.result->outcome, ClipOutcome::Written) << done.result->error;
    EXPECT_EQ(done.result->frames, 75);
    EXPECT_FALSE(done.progress.empty());
    EXPECT_TRUE(fs::exists(clip));

    const std::string second = out_ / "second.mp4";
    JobReport cancelled;
    std::shared_ptr<ClipExportJob> running;
    std::mutex handle;
    {
        std::lock_guard lock(handle);
        running = ClipExportJob::Start({{A()}, {B()}}, second, Lossless(), cancelled.Callbacks([&] {
            std::lock_guard l(handle);
            running->Cancel();
        }));
    }
    ASSERT_TRUE(cancelled.WaitForResult());
    EXPECT_EQ(cancelled.result->outcome, ClipOutcome::Cancelled);
    EXPECT_TRUE(running->Finished());
    EXPECT_EQ(Listing(out_.Path()), std::vector<std::string>{"clip.mp4"});
}

} // namespace
} // namespace tavolix::exporting
