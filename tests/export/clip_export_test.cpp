// The clip export on recordings made with the ffmpeg program, its clips read
// back with ffmpeg and ffprobe.
#include "clip_fixture.h"
#include "export/clip_export.h"
#include "export/clip_export_job.h"

#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tavolix::exporting {
namespace {

using namespace test;
namespace fs = std::filesystem;

// A and B are each 3 s at 25 pictures a second, 75 frames. The stat and the bytes taken before the
// export show afterwards that the read-only source was left untouched.
TEST_F(ClipExport, StretchAcrossTwoRecordingsHoldsEachFrameOnceFromTheInPoint) {
    const std::vector<std::string> sourceA = FrameMd5s(A());
    const std::vector<std::string> sourceB = FrameMd5s(B());
    ASSERT_EQ(sourceA.size(), 75u);
    ASSERT_EQ(sourceB.size(), 75u);
    struct stat before {};
    ASSERT_EQ(::stat(A().c_str(), &before), 0);
    const std::string bytesBefore = ReadBytes(A());

    // In at 1.2 s of A (between key frames), out at 1.6 s of B.
    std::string error;
    // One part is expected per recording. When the count differs, `error` is printed.
    const Stretch stretch = BuildStretch({A(), B()}, Mark{A(), 1.2}, Mark{B(), 1.6}, &error);
    ASSERT_EQ(stretch.size(), 2u) << error;
    std::vector<double> progress;
    const std::string clip = out_ / "clip.mp4";
    // Progress reports the seconds done so far. The stretch is (3.0 − 1.2) + 1.6 = 3.4 s, which
    // the last report must reach.
    const ClipResult r = ExportClip(stretch, clip, Lossless(), cancel_,
                                    [&](double done, double) { progress.push_back(done); });
    ASSERT_EQ(r.outcome, ClipOutcome::Written) << r.error;

    // A's frames from the one at 1.2 s (index 30) to its end, then B's up to
    // the one before 1.6 s: no gap, no frame twice.
    std::vector<std::string> expected(sourceA.begin() + 30, sourceA.end());
    // Index 30 is 1.2 × 25. B gives frames 0 to 39, because frame 40 lies exactly at the 1.6 s out
    // point, which is excluded: 45 + 40 = 85.
    expected.insert(expected.end(), sourceB.begin(), sourceB.begin() + 40);
    EXPECT_EQ(FrameMd5s(clip), expected);
    EXPECT_EQ(r.frames, 85);
    EXPECT_EQ(StreamEntry(clip, "v:0", "codec_name"), "h264");
    EXPECT_EQ(StreamEntry(clip, "a:0", "codec_name"), "aac");
    EXPECT_EQ(StreamEntry(clip, "v:0", "nb_frames"), "85");
    const double picture = std::stod(StreamEntry(clip, "v:0", "duration"));
    const double sound = std::stod(StreamEntry(clip, "a:0", "duration"));
    EXPECT_NEAR(picture, 85 / 25.0, 0.001);
    // Sound may differ from picture by less than one frame, 1/25 s.
    EXPECT_NEAR(sound, picture, 1 / 25.0);
    // The index before the media data, so a browser plays it as it loads.
    const std::string bytes = ReadBytes(clip);
    // find returns each atom name's first offset. moov ahead of mdat means the index was written
    // before the media.
    EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));

    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_NEAR(progress.back(), 3.4, 0.001);
    // Only the clip remains, so no temporary file survives a successful export.
    EXPECT_EQ(Listing(out_.Path()), std::vector<std::string>{"clip.mp4"});

    struct stat after {};
    ASSERT_EQ(::stat(A().c_str(), &after), 0);
    // The modification time to the nanosecond and the bytes in full show that reading A wrote
    // nothing to it.
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(ReadBytes(A()), bytesBefore);
}

TEST_F(ClipExport, SizeAndWholeRecording) {
    ClipOptions o = Lossless();
    o.crf = 35; // only the size and the count are looked at
    o.size = ClipSize::Hd720;
    const std::string clip = out_ / "clip.mp4";
    const ClipResult r = ExportClip({{B()}}, clip, o, cancel_);
    ASSERT_EQ(r.outcome, ClipOutcome::Written) << r.error;
    // Hd720 gives 720 lines. The 160x120 source keeps its 4:3 shape, so the width is 720 × 4 / 3 =
    // 960.
    EXPECT_EQ(StreamEntry(clip, "v:0", "width"), "960");
    EXPECT_EQ(StreamEntry(clip, "v:0", "height"), "720");
    EXPECT_EQ(StreamEntry(clip, "v:0", "nb_frames"), "75");
}

TEST_F(ClipExport, SoundStaysInStepAcrossRecordingsWithOtherOrNoSound) {
    // A silent recording and one sampled at 22050 Hz between two at 44100.
    const std::string silent = out_ / "silent.mp4";
    const std::string low = out_ / "low.mp4";
    ASSERT_TRUE(MakeRecording(silent, "testsrc", 1, 0));
    ASSERT_TRUE(MakeRecording(low, "testsrc2", 1, 330, 22050));
    const std::string clip = out_ / "clip.mp4";
    const ClipResult r =
        ExportClip({{A(), 2.0}, {silent}, {low}, {B(), 0, 1.0}}, clip, Lossless(), cancel_);
    ASSERT_EQ(r.outcome, ClipOutcome::Written) << r.error;
    EXPECT_EQ(StreamEntry(clip, "v:0", "nb_frames"), "100");
    // The clip keeps 44100 Hz even where a part is sampled at 22050 Hz or has no sound at all.
    EXPECT_EQ(StreamEntry(clip, "a:0", "sample_rate"), "44100");
    const double picture = std::stod(StreamEntry(clip, "v:0", "duration"));
    EXPECT_NEAR(picture, 4.0, 0.001);
    EXPECT_NEAR(std::stod(StreamEntry(clip, "a:0", "duration")), picture, 1 / 25.0);
    // The silent second is silent, the others are not: loudness per second.
    const Command levels = RunCommand(
        "ffmpeg -v info -i " + Quoted(clip) +
        " -map 0:a -af 'asetnsamples=44100,astats=metadata=1:reset=1,ametadata=print:key=lavfi."
        "astats.Overall.RMS_level' -f null - 2>&1 | grep -o 'RMS_level=[-0-9.a-z]*'");
    std::vector<double> rms;
    std::istringstream in(levels.out);
    std::string line;
    while (std::getline(in, line)) {
        const std::string v = line.substr(line.find('=') + 1);
        // A silent block reports -inf, which is read as -1000 so that it falls below any
        // threshold.
        rms.push_back(v == "-inf" ? -1000 : std::stod(v));
    }
    ASSERT_GE(rms.size(), 4u) << levels.out;
    EXPECT_GT(rms[0], -30);
    EXPECT_LT(rms[1], -60); // the silent recording (edges may carry a few ms of tone)
    EXPECT_GT(rms[2], -30);
    EXPECT_GT(rms[3], -30);
}

TEST_F(ClipExport, CancelLeavesNothingBehind) {
    const std::string clip = out_ / "clip.mp4";
    int calls = 0;
    // The first progress report sets the cancel flag. The export must then stop after at least one
    // report and remove what it wrote.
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
    // With read and search rights only, creating a file inside fails unless the user is root.
    fs::permissions(out_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    struct Case {
        Stretch stretch;
        std::string target;
        bool needsRights; // root writes into a read-only folder anyway
    };
    // Each case must fail with a message: a missing or damaged second recording, a target under a
    // file, a locked folder, an empty stretch, and a part starting past A's 3 s end.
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
    // Only what the test made itself remains; no failed case left any output.
    EXPECT_EQ(Listing(out_.Path()), (std::vector<std::string>{"damaged.mp4", "locked"}));
    EXPECT_TRUE(fs::is_empty(out_ / "locked"));
}

} // namespace
} // namespace tavolix::exporting

namespace tavolix::exporting {
namespace {

// What a job reported, filled on its thread and read on the test's.
struct JobReport {
    // Guards progress, result and joins, which the job's thread writes and the test's thread
    // reads.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<double> progress;
    std::optional<ClipResult> result;
    std::vector<JoinWarning> joins;

    // Returns the progress, result and join-warning callbacks, in that order. `onProgress` runs
    // after the lock is released, so it can take other locks or cancel the job without holding
    // `mutex`.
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
                },
                [this](const std::vector<JoinWarning>& found, const std::vector<RecordingSpan>&) {
                    std::lock_guard lock(mutex);
                    joins = found;
                }};
    }
    bool WaitForResult() {
        std::unique_lock lock(mutex);
        // Waits at most 90 s. The predicate also covers a result that arrived before the wait
        // began, and false means the time ran out.
        return changed.wait_for(lock, std::chrono::seconds(90),
                                [this] { return result.has_value(); });
    }
};

TEST_F(ClipExport, JobRunsOnItsOwnThreadAndCancels) {
    const std::string clip = out_ / "clip.mp4";
    ThreadReaper threads;
    JobReport done;
    auto job = ClipExportJob::Start(threads, {{A()}}, clip, Lossless(), done.Callbacks());
    job.reset(); // the caller may let go; the thread keeps the job
    ASSERT_TRUE(done.WaitForResult());
    EXPECT_EQ(done.result->outcome, ClipOutcome::Written) << done.result->error;
    EXPECT_EQ(done.result->frames, 75);
    EXPECT_FALSE(done.progress.empty());
    EXPECT_TRUE(fs::exists(clip));

    const std::string second = out_ / "second.mp4";
    JobReport cancelled;
    std::shared_ptr<ClipExportJob> running;
    // `handle` is held while Start runs, so a progress callback that comes before `running` is
    // assigned waits for it instead of calling Cancel through an empty pointer.
    std::mutex handle;
    {
        std::lock_guard lock(handle);
        running = ClipExportJob::Start(threads, {{A()}, {B()}}, second, Lossless(),
                                       cancelled.Callbacks([&] {
                                           std::lock_guard l(handle);
                                           running->Cancel();
                                       }));
    }
    ASSERT_TRUE(cancelled.WaitForResult());
    EXPECT_EQ(cancelled.result->outcome, ClipOutcome::Cancelled);
    EXPECT_TRUE(running->Finished());
    // The cancelled export left no second.mp4; only the first job's clip remains.
    EXPECT_EQ(Listing(out_.Path()), std::vector<std::string>{"clip.mp4"});
}

} // namespace
} // namespace tavolix::exporting
