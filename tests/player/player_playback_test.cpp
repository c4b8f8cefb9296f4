/*
 * Exercises playback of generated clips through TFFPlayer and PlayerProbe. It covers reported
 * size, duration and positions, the end state, real-time pace, exact seeks, pause and resume,
 * speed changes, and stopping without leftover threads or file handles. It also covers scaling
 * into a panel widget, stream choice, the audio and video hooks, and device names. Hooks run off
 * the main thread, so their observations are passed back through atomics. Thread counts are taken
 * after a warm-up open and Stop, so helper threads that persist are part of the baseline.
 */
#include "player_test_support.h"

#include "player/audio_devices.h"

#include <gtest/gtest.h>

#include <QThread>
#include <QWidget>

#include <atomic>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using tavolix::PlayState;
using tavolix::TFFPlayer;
using namespace tavolix::test;

namespace {

// Expected properties of one generated clip; make builds the clip and returns its path.
struct ClipCase {
    const char* label;
    std::string (*make)();
    int width;
    int height;
    qint64 durationUs;
    int channels; // 0: no sound
};

void PrintTo(const ClipCase& c, std::ostream* os) {
    *os << c.label;
}

class PlaysEveryFormat : public ::testing::TestWithParam<ClipCase> {};

TEST_P(PlaysEveryFormat, ReportsSizeDurationMonotonicPositionsAndEnd) {
    const ClipCase& c = GetParam();
    PlayerProbe probe;
    std::atomic<int> hookChannels{-1};
    std::atomic<bool> hookBadSize{false};
    std::atomic<bool> hookOnMainThread{false};
    QThread* mainThread = QThread::currentThread();
    // A buffer must hold whole frames of two-byte samples, so stereo needs a multiple of 4 bytes.
    probe.player.SetOnAudioHook([&](int64_t, const uint8_t*, int size, int, int channels) {
        hookChannels = channels;
        if (size <= 0 || size % (2 * channels) != 0) {
            hookBadSize = true;
        }
        if (QThread::currentThread() == mainThread) {
            hookOnMainThread = true;
        }
    });
    // Installing the callback is not enough; delivery is switched on separately.
    probe.player.SetAudioHook(true);

    ASSERT_TRUE(probe.player.TryOpen(QString::fromStdString(c.make()), nullptr, false));
    ASSERT_TRUE(probe.waitOpened());
    EXPECT_EQ(probe.width, c.width);
    EXPECT_EQ(probe.height, c.height);
    // Duration must be within 0.1 s of the clip length.
    EXPECT_NEAR(static_cast<double>(probe.duration), static_cast<double>(c.durationUs), 100'000.0);
    EXPECT_EQ(probe.player.PlayState(), PlayState::psPlay);

    // Allows the clip length plus 4 s for opening and ending.
    ASSERT_TRUE(probe.waitEnd(std::chrono::milliseconds(c.durationUs / 1000) + 4s));
    EXPECT_EQ(probe.player.PlayState(), PlayState::psEnd);
    // Several reports a second, never going back, ending at the end margin or beyond.
    ASSERT_GE(probe.positions.size(), static_cast<size_t>(c.durationUs / 1'000'000 * 4));
    for (size_t i = 1; i < probe.positions.size(); ++i) {
        EXPECT_GE(probe.positions[i], probe.positions[i - 1]) << "report " << i;
    }
    EXPECT_GE(probe.positions.back() + 500'000, probe.duration);
    if (c.channels > 0) {
        EXPECT_EQ(hookChannels.load(), c.channels);
        EXPECT_FALSE(hookBadSize.load());
        EXPECT_FALSE(hookOnMainThread.load());
    } else {
        EXPECT_EQ(hookChannels.load(), -1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    DashCamFormats, PlaysEveryFormat,
    ::testing::Values(ClipCase{"h264_aac_mp4", &clipH264Aac, 320, 240, 3'000'000, 2},
                      ClipCase{"mjpeg_pcm_avi", &clipMjpegPcm, 320, 240, 3'000'000, 1},
                      ClipCase{"hevc_adpcm_mov", &clipHevcAdpcm, 320, 240, 3'000'000, 2},
                      ClipCase{"h264_silent_mp4", &clipH264Silent, 320, 240, 3'000'000, 0}),
    [](const auto& param) { return std::string(param.param.label); });

TEST(PlayerPlayback, PlaybackRunsAtRealTime) {
    PlayerProbe probe;
    // Timed from before the open, so the opening cost falls inside the 0.5 s tolerance on the 3 s
    // clip.
    const auto start = std::chrono::steady_clock::now();
    probe.player.TryOpen(QString::fromStdString(clipH264Aac()), nullptr, false);
    ASSERT_TRUE(probe.waitOpened());
    ASSERT_TRUE(probe.waitEnd(8s));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_NEAR(seconds, 3.0, 0.5);
}

// Mean difference per colour channel.
double meanDifference(const QImage& a, const QImage& b) {
    // Different sizes return 255, the largest channel difference, so a wrongly scaled picture
    // fails every closeness check.
    if (a.size() != b.size()) {
        return 255;
    }
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    }
    // Sums R, G and B differences over all pixels and divides by their count. A 2 x 1 pair
    // differing by 30 in one red value gives 30 / 6 = 5.
    return sum / (3.0 * a.width() * a.height());
}

TEST(PlayerPlayback, SeekShowsExactlyThePictureAtTheTarget) {
    // B-frames and key frames 2 s apart: the picture is decoded on from the key frame,
    // and pictures nothing refers to are skipped on the way.
    const std::string clip = clipH264BFrames();
    PlayerProbe probe;
    probe.player.TryOpen(QString::fromStdString(clip), nullptr, true);
    ASSERT_TRUE(probe.waitPicture());
    ASSERT_TRUE(waitUntil([&] { return !probe.positions.empty(); }, 1s));
    for (const int frameNumber : {37, 49, 62, 11}) {
        probe.positions.clear();
        // Half-way into the picture's 40 ms.
        probe.player.Seek(frameNumber * 40'000LL + 20'000);
        ASSERT_TRUE(waitUntil([&] { return !probe.positions.empty(); }, 3s));
        EXPECT_EQ(probe.positions.front(), frameNumber * 40'000LL);
        const QImage shown = probe.player.CurrentPicture();
        const double exact = meanDifference(shown, referencePicture(clip, frameNumber));
        const double before = meanDifference(shown, referencePicture(clip, frameNumber - 1));
        EXPECT_LT(exact, 3.0) << frameNumber;
        // The previous picture must differ clearly, so showing picture 36 in place of 37 fails.
        EXPECT_GT(before, 15.0) << frameNumber;
    }
}

TEST(PlayerPlayback, SeekLandsWithinOneFrameOfATargetBetweenKeyFrames) {
    PlayerProbe probe;
    // Key frames every 2 s: the targets need decoding on from the key frame before them.
    probe.player.TryOpen(QString::fromStdString(clipH264Aac()), nullptr, true);
    ASSERT_TRUE(probe.waitOpened());
    ASSERT_TRUE(probe.waitPicture());
    ASSERT_TRUE(waitUntil([&] { return !probe.positions.empty(); }, 1s));
    for (const qint64 target : {1'500'000LL, 2'710'000LL, 300'000LL, 0LL}) {
        probe.positions.clear();
        const auto before = std::chrono::steady_clock::now();
        probe.player.Seek(target, 0, false);
        // Non-blocking: the call returns before the new picture exists.
        EXPECT_LT(std::chrono::steady_clock::now() - before, 50ms);
        ASSERT_TRUE(waitUntil([&] { return !probe.positions.empty(); }, 3s)) << target;
        EXPECT_LE(probe.positions.front(), target) << target;
        // Lands on the picture holding the target, in the range (target − 40 ms, target]. A target
        // of 1,500,000 allows 1,460,001 to 1,500,000.
        EXPECT_GT(probe.positions.front(), target - 40'000) << target;
    }
    // Opened paused, and seeking does not start playback.
    EXPECT_EQ(probe.player.PlayState(), PlayState::psPause);
}

TEST(PlayerPlayback, PauseHoldsThePictureAndPositionUntilResumed) {
    PlayerProbe probe;
    probe.player.TryOpen(QString::fromStdString(clipTenSeconds()), nullptr, false);
    ASSERT_TRUE(probe.waitOpened());
    ASSERT_TRUE(probe.waitPositionAtLeast(500'000, 3s));
    probe.player.Pause();
    EXPECT_EQ(probe.player.PlayState(), PlayState::psPause);
    // The spin lets reports already under way arrive before the counts are frozen.
    spin(150ms);
    const size_t reports = probe.positions.size();
    const qint64 held = probe.positions.back();
    const QImage picture = probe.player.CurrentPicture();
    spin(700ms);
    EXPECT_EQ(probe.positions.size(), reports);
    // QImage equality compares content, so the same picture must still be shown after 700 ms.
    EXPECT_EQ(probe.player.CurrentPicture(), picture);

    probe.player.Resume();
    EXPECT_EQ(probe.player.PlayState(), PlayState::psPlay);
    ASSERT_TRUE(probe.waitPositionAtLeast(held + 300'000, 2s));
    // Resumed where it held, not where the wall clock went meanwhile.
    EXPECT_LT(probe.positions.back(), held + 700'000);
}

TEST(PlayerPlayback, SpeedTwoCoversTenSecondsInAboutFive) {
    PlayerProbe probe;
    probe.player.SetPlaybackSpeed(2.0);
    probe.player.SetSyncType(tavolix::SyncType::stExternal);
    std::atomic<int64_t> hooked{0};
    probe.player.SetOnAudioHook(
        [&](int64_t, const uint8_t*, int size, int, int) { hooked += size; });
    probe.player.SetAudioHook(true);
    const auto start = std::chrono::steady_clock::now();
    probe.player.TryOpen(QString::fromStdString(clipTenSeconds()), nullptr, false);
    ASSERT_TRUE(probe.waitOpened());
    ASSERT_TRUE(probe.waitEnd(9s));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // 10 s of media at double speed must take about 5 s.
    EXPECT_NEAR(seconds, 5.0, 0.6);
    // The sound was shortened with the tempo, not cut: about 5 s of 44.1 kHz stereo played.
    EXPECT_NEAR(static_cast<double>(hooked.load()) / (44100 * 4), 5.0, 0.6);
}

TEST(PlayerPlayback, SpeedChangeDuringPlayKeepsPositionContinuous) {
    PlayerProbe probe;
    probe.player.TryOpen(QString::fromStdString(clipTenSeconds()), nullptr, false);
    ASSERT_TRUE(probe.waitOpened());
    ASSERT_TRUE(probe.waitPositionAtLeast(1'000'000, 3s));
    probe.player.SetPlaybackSpeed(0.1);
    EXPECT_DOUBLE_EQ(probe.player.PlaybackSpeed(), 0.1);
    const qint64 at = probe.positions.back();
    spin(1000ms);
    // One second at a tenth of the speed: about 0.1 s of media.
    EXPECT_LT(probe.positions.back() - at, 350'000);
    probe.player.SetPlaybackSpeed(5.0);
    // A request of 5.0 reads back as 2.0, so speeds above 2 are held at 2.
    EXPECT_DOUBLE_EQ(probe.player.PlaybackSpeed(), 2.0);
}

TEST(PlayerPlayback, StopClosesTheFileAndEndsTheThreads) {
    PlayerProbe probe;
    const std::string clip = clipH264Aac();
    // Warm up once so that lasting helper threads (sound system, Qt) are counted in the base.
    probe.player.TryOpen(QString::fromStdString(clip), nullptr, false);
    ASSERT_TRUE(probe.waitOpened());
    probe.player.Stop(true);
    // Baseline taken with nothing open.
    const int baseThreads = threadCount();

    probe.player.TryOpen(QString::fromStdString(clip), nullptr, false);
    ASSERT_TRUE(probe.waitPositionAtLeast(200'000, 3s));
    // While playing, exactly one descriptor is open on the file, and playback adds threads.
    EXPECT_EQ(openDescriptorsTo(clip), 1);
    EXPECT_GT(threadCount(), baseThreads);
    probe.player.Stop(true);
    EXPECT_EQ(openDescriptorsTo(clip), 0);
    EXPECT_EQ(threadCount(), baseThreads);
    EXPECT_EQ(probe.player.PlayState(), PlayState::psStop);
    // Stop also drops the shown picture.
    EXPECT_TRUE(probe.player.CurrentPicture().isNull());
    // Nothing from the stopped file arrives afterwards.
    const size_t reports = probe.positions.size();
    spin(300ms);
    EXPECT_EQ(probe.positions.size(), reports);
}

TEST(PlayerPlayback, RapidOpensTogglesSeeksAndStopsLeakNothing) {
    PlayerProbe probe;
    const std::vector<std::string> clips = {clipH264Aac(), clipMjpegPcm(), clipHevcAdpcm(),
                                            clipH264Silent()};
    probe.player.TryOpen(QString::fromStdString(clips[0]), nullptr, false);
    ASSERT_TRUE(probe.waitOpened());
    probe.player.Stop(true);
    const int baseThreads = threadCount();
    // 24 rounds cycle the four clips; every third round opens paused. Each round waits 0 to 20 ms
    // in 5 ms steps, then pauses, seeks to 1 s plus 50 ms per round, resumes and alternates speed
    // between 2.0 and 0.7. Rounds 1, 5, 9 and so on also stop at once.
    for (int round = 0; round < 24; ++round) {
        const std::string& clip = clips[round % clips.size()];
        probe.player.TryOpen(QString::fromStdString(clip), nullptr, round % 3 == 0);
        spin(std::chrono::milliseconds(5 * (round % 5)));
        probe.player.Pause();
        probe.player.Seek(1'000'000 + round * 50'000, 0, false);
        probe.player.Resume();
        probe.player.SetPlaybackSpeed(round % 2 ? 2.0 : 0.7);
        if (round % 4 == 1) {
            probe.player.Stop(true); // possibly in the middle of the seek
        }
    }
    probe.player.SetPlaybackSpeed(1.0);
    // Open count cleared before the final open, so the opens in the loop are not counted for it.
    probe.opened = 0;
    probe.player.TryOpen(QString::fromStdString(clips[0]), nullptr, false);
    ASSERT_TRUE(probe.waitOpened());
    ASSERT_TRUE(probe.waitPicture());
    probe.player.Stop(true);
    // Whatever state the loop left, after the last Stop no clip stays open and the thread count is
    // back to baseline.
    for (const auto& clip : clips) {
        EXPECT_EQ(openDescriptorsTo(clip), 0) << clip;
    }
    EXPECT_EQ(threadCount(), baseThreads);
}

TEST(PlayerPlayback, PicturesAreScaledOnceToThePanelKeepingAspect) {
    PlayerProbe probe;
    QWidget panel;
    panel.resize(700, 393);
    // A shown widget gives the player a real panel size.
    panel.show();
    probe.player.TryOpen(QString::fromStdString(clipH264Aac()), &panel, true);
    ASSERT_TRUE(probe.waitPicture());
    // 4:3 into 700 x 393: full height, width by the aspect ratio (524 x 393), each
    // rounded down to a multiple of 8 for the fast conversion.
    EXPECT_EQ(probe.player.CurrentPicture().size(), QSize(520, 392));

    panel.resize(400, 400);
    // The seek makes the player draw a picture at the new 400 x 400 size. That means full width
    // and 400 × 3 / 4 = 300 high, rounded down to 296.
    probe.player.Seek(1'000'000);
    ASSERT_TRUE(waitUntil([&] { return probe.player.CurrentPicture().width() == 400; }, 3s));
    EXPECT_EQ(probe.player.CurrentPicture().height(), 296);
    // The player places exactly one child widget in the panel, covering all of it.
    const QList<QWidget*> children = panel.findChildren<QWidget*>();
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(children.front()->geometry(), panel.rect());
}

TEST(PlayerPlayback, ChosenStreamIndexesAreUsedAndWrongOnesIgnored) {
    PlayerProbe probe;
    std::atomic<int> channels{-1};
    probe.player.SetOnAudioHook([&](int64_t, const uint8_t*, int, int, int ch) { channels = ch; });
    probe.player.SetAudioHook(true);
    // Stream 1 is the sound; the indexes name the wrong kinds for the silent clip.
    probe.player.SetVideoStreamIndex(0);
    probe.player.SetAudioStreamIndex(1);
    probe.player.TryOpen(QString::fromStdString(clipHevcAdpcm()), nullptr, false);
    ASSERT_TRUE(probe.waitOpened());
    ASSERT_TRUE(waitUntil([&] { return channels.load() == 2; }, 3s));
    // The kinds are now swapped, so the next open must still find the picture, 320 wide.
    probe.player.SetVideoStreamIndex(1);
    probe.player.SetAudioStreamIndex(0);
    probe.opened = 0;
    probe.player.TryOpen(QString::fromStdString(clipH264Aac()), nullptr, false);
    ASSERT_TRUE(probe.waitOpened());
    EXPECT_EQ(probe.width, 320);
    ASSERT_TRUE(probe.waitPicture());
}

} // namespace

namespace {

TEST(PlayerPlayback, VideoHookSeesEveryShownPictureOffTheMainThread) {
    PlayerProbe probe;
    std::atomic<int> calls{0};
    std::atomic<bool> wrongSize{false};
    std::atomic<bool> onMain{false};
    QThread* mainThread = QThread::currentThread();
    probe.player.SetOnVideoHook([&](int64_t, const uint8_t* bgra, int w, int h, int stride) {
        ++calls;
        // Every BGRA buffer must be 320 x 240, with at least 4 bytes per pixel in a row.
        if (!bgra || w != 320 || h != 240 || stride < w * 4) {
            wrongSize = true;
        }
        if (QThread::currentThread() == mainThread) {
            onMain = true;
        }
    });
    probe.player.TryOpen(QString::fromStdString(clipH264Silent()), nullptr, false);
    ASSERT_TRUE(probe.waitPositionAtLeast(400'000, 3s));
    // Installed but not enabled: no calls during the first 0.4 s.
    EXPECT_EQ(calls.load(), 0); // off until switched on
    probe.player.SetVideoHook(true);
    EXPECT_TRUE(probe.player.VideoHook());
    ASSERT_TRUE(probe.waitEnd(4s));
    // Roughly the pictures of the remaining 2.6 s at 25 per second.
    EXPECT_GT(calls.load(), 50);
    EXPECT_FALSE(wrongSize.load());
    EXPECT_FALSE(onMain.load());
}

TEST(PlayerPlayback, DeviceNamesAreCutTo31CharactersAndThePreferredOneIsInTheList) {
    PlayerProbe probe;
    const QStringList full = probe.player.AudioDevices();
    const QStringList wave = tavolix::GetWaveOutDeviceNames();
    // Player names and wave-out names are compared index by index; each wave-out name is a prefix
    // of the player's name.
    ASSERT_EQ(full.size(), wave.size());
    for (qsizetype i = 0; i < full.size(); ++i) {
        EXPECT_LE(wave[i].size(), 31);
        EXPECT_TRUE(full[i].startsWith(wave[i]));
    }
    const int preferred = tavolix::GetPreferredWaveOutDevice();
    // -1 is allowed; any other value must index the list.
    EXPECT_GE(preferred, -1);
    EXPECT_LT(preferred, static_cast<int>(wave.size()));
}

TEST(PlayerPlayback, LibrariesReportLoaded) {
    TFFPlayer player;
    EXPECT_TRUE(player.AVLibLoaded());
    // Loading reports success even for a path that does not exist.
    EXPECT_TRUE(player.LoadAVLib("/nonexistent/LibAV"));
    EXPECT_TRUE(player.InitSDL());
    EXPECT_EQ(player.PlayState(), PlayState::psStop);
    // Operations on a player with nothing open are harmless.
    player.Pause();
    player.Resume();
    player.Seek(1'000'000);
    // With nothing open there is no filter to send a command to, so it returns false.
    EXPECT_FALSE(player.SendVideoFilterCommand("hue", "s", "0", 0));
    player.Stop(true);
    EXPECT_EQ(player.PlayState(), PlayState::psStop);
}

} // namespace

namespace {

// Moves the player between two panels and checks that its child widget moves with it and leaves
// with the player.
TEST(PlayerPlayback, PanelOutlivesThePlayerAndOtherPanelsCanBeUsed) {
    QWidget first;
    QWidget second;
    first.resize(320, 240);
    second.resize(160, 120);
    first.show();
    second.show();
    {
        PlayerProbe probe;
        probe.player.TryOpen(QString::fromStdString(clipH264Silent()), &first, false);
        ASSERT_TRUE(probe.waitPicture());
        probe.player.TryOpen(QString::fromStdString(clipH264Silent()), &second, false);
        // The second panel is 160 x 120, so a width of 160 shows the move took place.
        ASSERT_TRUE(waitUntil([&] { return probe.player.CurrentPicture().width() == 160; }, 3s));
        spin(50ms);
        // The first panel has lost its child and the second holds exactly one.
        EXPECT_TRUE(first.findChildren<QWidget*>().isEmpty());
        EXPECT_EQ(second.findChildren<QWidget*>().size(), 1);
    }
    // The player is gone; the panel repaints and resizes without it.
    second.resize(200, 150);
    second.repaint();
    spin(50ms);
    EXPECT_TRUE(second.findChildren<QWidget*>().isEmpty());
}

} // namespace
