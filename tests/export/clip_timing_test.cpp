// How long each part of a clip lasts and where its sound lies: recordings of
// other frame rates, sound missing inside a recording, a recording cut short,
// and the in and out points, on recordings made with the ffmpeg program whose
// picture flashes as their sound beeps at every second.
#include "clip_fixture.h"
#include "export/clip_export.h"
#include "export/clip_source.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace tavolix::exporting {
namespace {

using namespace test;
namespace fs = std::filesystem;

// Each beep lies beside its flash: 5 ms windows and AAC's smearing of a
// beep's start allow this much; a sound frame out of place is 21 ms or more.
constexpr double kInStep = 0.02;

void ExpectSoundBesidePictures(const std::string& clip, std::size_t seconds) {
    const std::vector<double> offsets = SoundOffsets(clip);
    ASSERT_EQ(offsets.size(), seconds) << "flashes and beeps of " << clip;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        EXPECT_NEAR(offsets[i], 0, kInStep) << "second " << i;
    }
}

double Entry(const std::string& clip, const std::string& stream, const std::string& entry) {
    const std::string v = StreamEntry(clip, stream, entry);
    return v.empty() ? -1 : std::stod(v);
}

TEST_F(ClipExport, RecordingsOfOtherFrameRatesLastAsLongAsRecorded) {
    struct Case {
        int firstRate;
        int secondRate;
    };
    for (const Case c : {Case{30, 15}, Case{15, 30}, Case{25, 30}}) {
        SCOPED_TRACE(std::to_string(c.firstRate) + " then " + std::to_string(c.secondRate));
        const std::string a = out_ / ("a" + std::to_string(c.firstRate) + ".mp4");
        const std::string b = out_ / ("b" + std::to_string(c.secondRate) + ".mp4");
        ASSERT_TRUE(MakeSyncedRecording(a, 3, c.firstRate));
        ASSERT_TRUE(MakeSyncedRecording(b, 3, c.secondRate));
        const std::string clip = out_ / "clip.mp4";
        const ClipResult r = ExportClip({{a}, {b}}, clip, Lossless(), cancel_);
        ASSERT_EQ(r.outcome, ClipOutcome::Written) << r.error;
        // Every picture of both, each second a second long, with its sound.
        EXPECT_EQ(r.frames, 3 * (c.firstRate + c.secondRate));
        EXPECT_NEAR(r.seconds, 6.0, 1e-6);
        EXPECT_NEAR(Entry(clip, "v:0", "duration"), 6.0, 0.001);
        EXPECT_NEAR(Entry(clip, "a:0", "duration"), 6.0, 0.03);
        EXPECT_EQ(FlashTimes(clip), (std::vector<double>{0, 1, 2, 3, 4, 5}));
        ExpectSoundBesidePictures(clip, 6);
        fs::remove(clip);
    }
}

TEST_F(ClipExport, SoundMissingInsideARecordingIsSilenceAndTheRestStaysInStep) {
    const std::string a = out_ / "a.mp4";
    const std::string b = out_ / "b.mp4";
    const std::string c = out_ / "c.mp4";
    const std::string damaged = out_ / "damaged.mp4";
    for (const auto& f : {a, b, c}) {
        ASSERT_TRUE(MakeSyncedRecording(f, 4, 25));
    }
    // Five frames of sound (107 ms) lost at 2.1 s of the middle recording.
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -i " + Quoted(b) +
                         " -c copy -bsf:a \"noise=drop='between(n\\,98\\,102)'\" " +
                         Quoted(damaged))
                  .status,
              0);
    const std::string clip = out_ / "clip.mp4";
    const ClipResult r = ExportClip({{a}, {damaged}, {c}}, clip, Lossless(), cancel_);
    ASSERT_EQ(r.outcome, ClipOutcome::Written) << r.error;
    EXPECT_NEAR(r.seconds, 12.0, 1e-6);
    ExpectSoundBesidePictures(clip, 12);
    ASSERT_EQ(r.damage.size(), 1u);
    EXPECT_EQ(r.damage[0].kind, ClipDamage::Kind::NoSound);
    EXPECT_EQ(r.damage[0].file, damaged);
    EXPECT_NEAR(r.damage[0].to - r.damage[0].from, 5 * 1024 / 48000.0, 0.001);
}

TEST_F(ClipExport, ARecordingCutShortFailsUnlessAShorterClipIsAccepted) {
    const std::string a = out_ / "a.mp4";
    const std::string b = out_ / "b.mp4";
    const std::string c = out_ / "c.mp4";
    for (const auto& f : {a, b, c}) {
        // The index at the front, as a camera writes it: a cut file still
        // opens and claims its whole length.
        ASSERT_TRUE(MakeSyncedRecording(f, 4, 25, "-movflags +faststart"));
    }
    const std::string cut = out_ / "cut.mp4";
    WriteBytes(cut, ReadBytes(b).substr(0, ReadBytes(b).size() * 6 / 10));
    ASSERT_NEAR(OpenClipSource(cut).length, 4.0, 1e-6);

    const std::string clip = out_ / "clip.mp4";
    const ClipResult refused = ExportClip({{a}, {cut}, {c}}, clip, Lossless(), cancel_);
    EXPECT_EQ(refused.outcome, ClipOutcome::Failed);
    EXPECT_NE(refused.error.find(cut), std::string::npos) << refused.error;
    EXPECT_NE(refused.error.find("not at 4.000 s"), std::string::npos) << refused.error;
    EXPECT_FALSE(fs::exists(clip));

    ClipOptions accept = Lossless();
    accept.acceptShortened = true;
    const ClipResult r = ExportClip({{a}, {cut}, {c}}, clip, accept, cancel_);
    ASSERT_EQ(r.outcome, ClipOutcome::Written) << r.error;
    ASSERT_EQ(r.damage.size(), 1u);
    const ClipDamage& d = r.damage[0];
    EXPECT_EQ(d.kind, ClipDamage::Kind::PicturesEnd);
    EXPECT_EQ(d.file, cut);
    EXPECT_NEAR(d.to, 4.0, 1e-6);
    EXPECT_GT(d.from, 1.0);
    EXPECT_LT(d.from, 3.5);
    // Shorter by what is missing, and still in step after it.
    EXPECT_NEAR(r.seconds, 8.0 + d.from, 1e-6);
    EXPECT_NEAR(Entry(clip, "v:0", "duration"), r.seconds, 0.001);
    const std::vector<double> flashes = FlashTimes(clip);
    ASSERT_FALSE(flashes.empty());
    ExpectSoundBesidePictures(clip, flashes.size());
    EXPECT_NEAR(flashes.back(), 4.0 + d.from + 3.0, 1e-6) << "the last second of c";
}

TEST_F(ClipExport, TheClipStartsWithThePictureShownAtTheInPoint) {
    // 15 pictures a second: picture 30 is shown from 2.000 s to 2.067 s.
    const std::string source = out_ / "r15.mp4";
    ASSERT_TRUE(MakeRecording(source, "testsrc", 3, 440, 44100, 15));
    const std::vector<std::string> frames = FrameMd5s(source);
    ASSERT_EQ(frames.size(), 45u);
    struct Case {
        double from;
        double to;
        std::size_t first; // the picture shown at `from`
        std::size_t end;   // one past the last picture that starts before `to`
    };
    const std::vector<Case> cases = {
        {2.04, 3.0, 30, 45}, {2.0, 3.0, 30, 45},  {1.99, 3.0, 29, 45}, {0.0, 2.04, 0, 31},
        {0.0, 2.0, 0, 30},   {2.96, 3.0, 44, 45}, {0.5, 0.55, 7, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("from " + std::to_string(c.from) + " to " + std::to_string(c.to));
        const std::string clip = out_ / "clip.mp4";
        const ClipResult r = ExportClip({{source, c.from, c.to}}, clip, Lossless(), cancel_);
        ASSERT_EQ(r.outcome, ClipOutcome::Written) << r.error;
        EXPECT_EQ(FrameMd5s(clip),
                  std::vector<std::string>(frames.begin() + c.first, frames.begin() + c.end));
        fs::remove(clip);
    }
}

TEST_F(ClipExport, APointOutsideItsRecordingNamesItsLength) {
    const auto lengthOf = [](const std::string&) { return 3.0; };
    struct Case {
        Stretch stretch;
        std::string message; // empty: inside
    };
    const std::vector<Case> cases = {
        {{{"A", 0, 3.0}}, ""},
        {{{"A", 2.999, 3.0}}, ""},
        {{{"A", 3.0}}, "the in point 3.000 s lies past the end of A, which is 3.000 s long"},
        {{{"A", 5.0}, {"B"}}, "the in point 5.000 s lies past the end of A, which is 3.000 s long"},
        {{{"A"}, {"B", 0, 99}},
         "the out point 99.000 s lies past the end of B, which is 3.000 s long"},
        {{{"A", 0, 3.0004}}, ""}, // typed to the millisecond
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PointOutsideRecording(c.stretch, lengthOf).value_or(""), c.message);
    }
    // The export itself refuses such a stretch before it writes anything.
    const ClipResult r = ExportClip({{A(), 3.5}, {B()}}, out_ / "clip.mp4", Lossless(), cancel_);
    EXPECT_EQ(r.outcome, ClipOutcome::Failed);
    EXPECT_NE(r.error.find("3.000 s long"), std::string::npos) << r.error;
    EXPECT_TRUE(Listing(out_.Path()).empty());
}

TEST_F(ClipExport, TheTargetIsNeverARecordingAndAnExistingFileOnlyReplacedWhenAsked) {
    // Copies the test may write beside (the suite's recordings are read-only).
    const std::string a = out_ / "a.mp4";
    fs::copy_file(A(), a);
    const std::string bytes = ReadBytes(a);
    fs::create_symlink(a, out_ / "link.mp4");
    fs::create_hard_link(a, out_ / "hard.mp4");
    fs::create_directories(out_ / "sub");
    for (const std::string& target :
         {a, out_ / "link.mp4", out_ / "hard.mp4", out_ / "sub/../a.mp4"}) {
        ClipOptions replace = Lossless();
        replace.replaceExisting = true;
        const ClipResult r = ExportClip({{a}}, target, replace, cancel_);
        EXPECT_EQ(r.outcome, ClipOutcome::Failed) << target;
        EXPECT_NE(r.error.find("one of the recordings read"), std::string::npos) << r.error;
    }
    EXPECT_EQ(ReadBytes(a), bytes);

    const std::string existing = out_ / "existing.mp4";
    WriteBytes(existing, "kept");
    EXPECT_EQ(ExportClip({{a}}, existing, Lossless(), cancel_).outcome, ClipOutcome::Failed);
    EXPECT_EQ(ReadBytes(existing), "kept");
    ClipOptions replace = Lossless();
    replace.replaceExisting = true;
    EXPECT_EQ(ExportClip({{a}}, existing, replace, cancel_).outcome, ClipOutcome::Written);
    EXPECT_EQ(StreamEntry(existing, "v:0", "nb_frames"), "75");
    EXPECT_EQ(ReadBytes(a), bytes);
}

TEST_F(ClipExport, ATargetNameAsLongAsTheFolderTakes) {
    const std::string name = std::string(246, 'n') + ".mp4"; // 250 bytes
    const ClipResult r = ExportClip({{A(), 0, 1}}, out_ / name, Lossless(), cancel_);
    ASSERT_EQ(r.outcome, ClipOutcome::Written) << r.error;
    EXPECT_EQ(Listing(out_.Path()), std::vector<std::string>{name});
}

} // namespace
} // namespace tavolix::exporting
