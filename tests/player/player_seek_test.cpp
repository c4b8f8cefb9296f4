/*
 * Runs a table of seek and end checks over generated clips of several kinds, compared against
 * reference timings and pictures from describeClip. Each picture gets its own brightness, so a
 * neighbour shown by mistake is detectable. Each row pairs a clip with one action. The test opens
 * the clip paused or playing as that action needs, waits for the first report, then seeks and
 * checks the reported position, the shown picture and the number of ends. Reference clips are
 * built and described once per label and shared by all rows and the race tests.
 */
#include "player_clip_table.h"
#include "player_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

using namespace std::chrono_literals;
using tavolix::PlayState;
using tavolix::TFFPlayer;
using namespace tavolix::test;

namespace {

// A brightness of its own for every picture, so that a neighbour shown instead is plain.
std::string numbered(const std::string& rate, int seconds) {
    // Picture N gets luma mod(37N, 200) + 20, which gives 20, 57 and 94 for pictures 0 to 2. A
    // ramp of up to about 10 is added across the 160 pixel width, and chroma stays neutral.
    return "-f lavfi -i \"color=c=black:s=160x120:r=" + rate + ":d=" + std::to_string(seconds) +
           ",format=yuv420p,geq=lum='mod(N*37\\,200)+20+X/16':cb=128:cr=128\" ";
}

// A 440 Hz tone of the given length, at 44.1 kHz unless another rate is given.
std::string sine(int seconds, int rate = 44100) {
    return "-f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(rate) +
           ":duration=" + std::to_string(seconds) + " ";
}

// -g 25 puts a key frame every 25 pictures, so most targets lie between key frames.
const std::string kH264 = "-c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p ";

// Builds a faststart file, whose index is at the front, then keeps only its first 60%. The index
// survives while the data of the later pictures and sound is gone.
std::string cutKeepingIndex() {
    const std::string whole =
        makeClip("seek_faststart.mp4",
                 numbered("25", 3) + sine(3) + kH264 + "-c:a aac -ac 2 -movflags +faststart");
    std::vector<unsigned char> bytes = readBytes(whole);
    bytes.resize(bytes.size() * 6 / 10);
    const std::string path = clipPath("seek_cut_index_intact.mp4");
    // Written only when absent, so an existing cut file is reused.
    if (!std::filesystem::exists(path)) {
        writeBytes("seek_cut_index_intact.mp4", bytes);
    }
    return path;
}

struct ClipRow {
    const char* label;
    std::string (*make)();
    // Its index names pictures whose data is gone: a seek there may end instead.
    bool dataCut = false;
};

// Nine clips: 29.97 and 25 pictures a second, variable picture lengths, MJPEG with PCM or ADPCM
// sound, no sound, sound only, pictures ending after 1 s of 3 s of sound, and the cut file. The
// race tests use kClips[8] and kClips[3] by index.
const ClipRow kClips[] = {
    {"h264_2997fps",
     [] {
         return makeClip("seek_2997.mp4",
                         numbered("30000/1001", 3) + sine(3) + kH264 + "-c:a aac -ac 2 -shortest");
     }},
    {"h264_25fps",
     [] {
         return makeClip("seek_25.mp4", numbered("25", 3) + sine(3) + kH264 + "-c:a aac -shortest");
     }},
    {"h264_variable_rate",
     [] {
         // Every third picture left out: pictures of 40 and 80 ms.
         return makeClip("seek_vfr.mp4", numbered("25", 3) +
                                             "-vf \"select='not(eq(mod(n\\,3)\\,1))'\" "
                                             "-fps_mode vfr " +
                                             kH264);
     }},
    {"mjpeg_pcm_avi",
     [] {
         return makeClip("seek_mjpeg_pcm.avi", numbered("25", 3) + sine(3, 16000) +
                                                   "-c:v mjpeg -q:v 3 -c:a pcm_s16le -ac 1");
     }},
    {"mjpeg_adpcm_avi",
     [] {
         return makeClip("seek_mjpeg_adpcm.avi", numbered("25", 3) + sine(3, 22050) +
                                                     "-c:v mjpeg -q:v 3 -c:a adpcm_ima_wav -ac 1");
     }},
    {"no_sound", [] { return makeClip("seek_silent.mp4", numbered("25", 3) + kH264); }},
    {"sound_only", [] { return makeClip("seek_sound_only.m4a", sine(3) + "-c:a aac -ac 2"); }},
    {"picture_shorter_than_sound",
     [] {
         return makeClip("seek_short_picture.mp4",
                         numbered("25", 1) + sine(3) + kH264 + "-c:a aac -ac 2");
     }},
    {"cut_with_index_intact", &cutKeepingIndex, true},
};

enum class Action {
    PausedSeekToStarts,
    PausedSeekToMiddles,
    PausedSeekPastTheEnd,
    SeekWhilePlaying,
    PlayToTheEnd
};

struct Row {
    const ClipRow* clip;
    Action action;
};

// Declared ahead because PrintTo uses it.
const char* actionName(Action a);

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.clip->label << " " << actionName(row.action);
}

const char* actionName(Action a) {
    switch (a) {
    case Action::PausedSeekToStarts:
        return "paused_seek_to_starts";
    case Action::PausedSeekToMiddles:
        return "paused_seek_to_middles";
    case Action::PausedSeekPastTheEnd:
        return "paused_seek_past_the_end";
    case Action::SeekWhilePlaying:
        return "seek_while_playing";
    case Action::PlayToTheEnd:
        return "play_to_the_end";
    }
    return "";
}

// Every clip with every action, 9 × 5 = 45 rows.
std::vector<Row> allRows() {
    std::vector<Row> rows;
    for (const ClipRow& clip : kClips) {
        for (Action a :
             {Action::PausedSeekToStarts, Action::PausedSeekToMiddles, Action::PausedSeekPastTheEnd,
              Action::SeekWhilePlaying, Action::PlayToTheEnd}) {
            rows.push_back({&clip, a});
        }
    }
    return rows;
}

const ReferenceClip& reference(const ClipRow& row) {
    // Keyed by label; std::map keeps element addresses stable, so returned references stay valid
    // as more clips are added.
    static std::map<std::string, ReferenceClip> cache;
    auto it = cache.find(row.label);
    if (it == cache.end()) {
        it = cache.emplace(row.label, describeClip(row.make())).first;
    }
    return it->second;
}

// The picture on screen is the reference picture `index`: close to it and closer to it
// than to its neighbours.
void expectPicture(const TFFPlayer& player, const ReferenceClip& clip, int index,
                   const std::string& what) {
    const QImage shown = player.CurrentPicture();
    const double own = meanDifference(shown, clip.picture(index));
    // Must be close (under 4) and strictly closer to this picture than to picture index − 1 or
    // index + 1, where those exist.
    EXPECT_LT(own, 4.0) << what << ": picture " << index;
    for (const int other : {index - 1, index + 1}) {
        if (other >= 0 && other < static_cast<int>(clip.pictures.size())) {
            EXPECT_LT(own, meanDifference(shown, clip.picture(other)))
                << what << ": picture " << index << " looks like " << other;
        }
    }
}

// The targets that exercise a clip: near the start, the middle, the end and back again.
std::vector<int> samplePictures(const ReferenceClip& clip) {
    // For 75 pictures this yields 25, 1, 74, 38, 50, 37, 0, 19. Values outside 0 to n − 1 are
    // dropped, and repeats stay for short clips.
    const int n = static_cast<int>(clip.pictures.size());
    std::vector<int> picks;
    for (const int p : {n / 3, 1, n - 1, n / 2 + 1, 2 * n / 3, n / 2, 0, n / 4 + 1}) {
        if (p >= 0 && p < n) {
            picks.push_back(p);
        }
    }
    return picks;
}

// Every seek is answered within this, even on a loaded machine or under a sanitizer; a
// lost answer never comes at all.
constexpr auto kAnswered = 10s;

// Positions sound-only seeks can land on: the start of the sound frame holding the target.
constexpr qint64 kSoundFrameUs = 1024LL * 1'000'000 / 44100 + 1;

class SeekTable : public ::testing::TestWithParam<Row> {};

TEST_P(SeekTable, ShowsThePictureAtTheTargetReportsAndEndsOnce) {
    const Row row = GetParam();
    const ReferenceClip& clip = reference(*row.clip);
    const bool pictures = !clip.pictures.empty();
    const qint64 duration = clip.durationUs;
    PlayerProbe probe;
    // Seek actions open paused, so the shown picture changes only by seeking.
    const bool paused =
        row.action != Action::SeekWhilePlaying && row.action != Action::PlayToTheEnd;
    probe.player.TryOpen(QString::fromStdString(clip.path), nullptr, paused);
    ASSERT_TRUE(probe.waitOpened());
    ASSERT_TRUE(waitUntil([&] { return !probe.positions.empty(); }, kAnswered));

    switch (row.action) {
    case Action::PausedSeekToStarts:
    case Action::PausedSeekToMiddles: {
        const bool middles = row.action == Action::PausedSeekToMiddles;
        // Sound only, so there is no picture grid. A position up to one sound frame below the
        // target passes: 1024 samples at 44.1 kHz is 23,219 µs by integer division, plus 1 gives
        // 23,220.
        if (!pictures) {
            for (const qint64 target : {1'500'000LL, 400'000LL, 2'800'000LL, 0LL}) {
                probe.positions.clear();
                probe.player.Seek(target);
                ASSERT_TRUE(waitUntil([&] { return !probe.positions.empty(); }, kAnswered))
                    << target;
                EXPECT_LE(probe.positions.front(), target);
                EXPECT_GT(probe.positions.front(), target - kSoundFrameUs);
            }
            break;
        }
        for (const int index : samplePictures(clip)) {
            const PictureTime& p = clip.pictures[static_cast<size_t>(index)];
            // A middle, and the last microsecond that still belongs to the picture.
            const std::vector<qint64> targets =
                middles ? std::vector<qint64>{(p.startUs + p.endUs) / 2, p.endUs - 1}
                        : std::vector<qint64>{p.startUs};
            for (const qint64 target : targets) {
                probe.positions.clear();
                probe.player.Seek(target);
                ASSERT_TRUE(waitUntil([&] { return !probe.positions.empty(); }, kAnswered))
                    << target;
                EXPECT_EQ(probe.positions.front(), p.startUs) << "target " << target;
                expectPicture(probe.player, clip, index, "target " + std::to_string(target));
            }
        }
        // Paused seeks inside the clip never report the end.
        EXPECT_EQ(probe.ends, 0);
        break;
    }
    case Action::PausedSeekPastTheEnd: {
        probe.positions.clear();
        const int endsBefore = probe.ends;
        probe.player.Seek(duration + 1'000'000);
        // Answered by the last picture there is, or by the end.
        ASSERT_TRUE(waitUntil([&] { return !probe.positions.empty() || probe.ends > endsBefore; },
                              kAnswered));
        spin(300ms);
        // At most one end for this seek, and no position beyond the duration plus 1 ms.
        EXPECT_LE(probe.ends, endsBefore + 1);
        for (const qint64 p : probe.positions) {
            EXPECT_LE(p, duration + 1000);
        }
        // Unless the cut file answered with the end, the last picture must be shown and reported
        // at its start time.
        if (pictures && !(row.clip->dataCut && probe.ends > endsBefore)) {
            ASSERT_FALSE(probe.positions.empty());
            const int last = static_cast<int>(clip.pictures.size()) - 1;
            EXPECT_EQ(probe.positions.front(), clip.pictures.back().startUs);
            expectPicture(probe.player, clip, last, "past the end");
        }
        break;
    }
    case Action::SeekWhilePlaying: {
        // 40% in, so 1.2 s for a 3 s clip.
        const qint64 target = duration * 4 / 10;
        probe.positions.clear();
        probe.player.Seek(target);
        if (pictures) {
            const int index = clip.pictureAt(target);
            const qint64 expected = clip.pictures[static_cast<size_t>(index)].startUs;
            // The picture holding the target must be reported at its start at some point, not
            // necessarily first.
            ASSERT_TRUE(waitUntil(
                [&] {
                    return std::find(probe.positions.begin(), probe.positions.end(), expected) !=
                           probe.positions.end();
                },
                kAnswered))
                << "no report of the picture at " << expected;
        } else {
            ASSERT_TRUE(waitUntil(
                [&] {
                    return std::any_of(
                        probe.positions.begin(), probe.positions.end(), [&](qint64 p) {
                            // Sound only: some report must fall between one sound frame below the
                            // target and 300 ms above it.
                            return p > target - kSoundFrameUs && p < target + 300'000;
                        });
                },
                kAnswered));
        }
        ASSERT_TRUE(probe.waitEnd(std::chrono::milliseconds(duration / 1000) + 4s));
        spin(300ms);
        // The seek while playing adds no extra end.
        EXPECT_EQ(probe.ends, 1);
        break;
    }
    case Action::PlayToTheEnd: {
        ASSERT_TRUE(probe.waitEnd(std::chrono::milliseconds(duration / 1000) + 4s));
        spin(400ms);
        EXPECT_EQ(probe.ends, 1);
        EXPECT_EQ(probe.player.PlayState(), PlayState::psEnd);
        // Steady reports from whichever clock leads, never going back nor past the end.
        EXPECT_GE(probe.positions.size(), static_cast<size_t>(duration / 1'000'000 * 4));
        for (size_t i = 1; i < probe.positions.size(); ++i) {
            EXPECT_GE(probe.positions[i], probe.positions[i - 1]) << "report " << i;
        }
        EXPECT_LE(*std::max_element(probe.positions.begin(), probe.positions.end()),
                  duration + 1000);
        EXPECT_GE(probe.positions.back() + 500'000, duration);
        // Reports keep coming while sound goes on after the last picture (the last report
        // is the end, at the full duration of a file cut short).
        for (size_t i = 1; i + 1 < probe.positions.size(); ++i) {
            EXPECT_LT(probe.positions[i] - probe.positions[i - 1], 600'000) << "report " << i;
        }
        if (pictures) {
            // The last picture stays on screen after the end.
            expectPicture(probe.player, clip, static_cast<int>(clip.pictures.size()) - 1, "end");
        }
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, SeekTable, ::testing::ValuesIn(allRows()), [](const auto& param) {
    return std::string(param.param.clip->label) + "_" + actionName(param.param.action);
});

// The presentation thread used to drop whatever arrived for a new seek while it waited
// on the old one; at the end of a file that is the end marker, so the end went missing.
TEST(SeekRace, EverySeekIntoTheLostTailEnds) {
    // The cut file is played to its end first. Each round seeks into the missing tail, 200 to 390
    // ms before the end, and must produce a new end.
    const ReferenceClip& clip = reference(kClips[8]);
    PlayerProbe probe;
    probe.player.TryOpen(QString::fromStdString(clip.path), nullptr, false);
    ASSERT_TRUE(probe.waitOpened());
    ASSERT_TRUE(probe.waitEnd(8s));
    for (int round = 0; round < 20; ++round) {
        const int before = probe.ends;
        probe.player.Seek(clip.durationUs - 200'000 - round * 10'000);
        ASSERT_TRUE(waitUntil([&] { return probe.ends > before; }, kAnswered)) << "round " << round;
    }
}

TEST(SeekRace, EveryPausedSeekPastTheEndShowsThePicture) {
    // The MJPEG clip is opened paused; each of the twenty seeks past the end must report the last
    // picture's start.
    const ReferenceClip& clip = reference(kClips[3]);
    PlayerProbe probe;
    probe.player.TryOpen(QString::fromStdString(clip.path), nullptr, true);
    ASSERT_TRUE(probe.waitPicture());
    ASSERT_TRUE(waitUntil([&] { return !probe.positions.empty(); }, kAnswered));
    for (int round = 0; round < 20; ++round) {
        probe.positions.clear();
        probe.player.Seek(clip.durationUs + 500'000 + round * 10'000);
        ASSERT_TRUE(waitUntil([&] { return !probe.positions.empty(); }, kAnswered))
            << "round " << round;
        EXPECT_EQ(probe.positions.front(), clip.pictures.back().startUs);
    }
}

} // namespace
