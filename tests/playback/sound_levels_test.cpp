// Peaks of sound blocks, the meter positions and the hand-over between threads.
#include "playback/sound_levels.h"

#include <atomic>
#include <cstdint>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace tavolix;

namespace {
// Little-endian 16-bit samples, byte by byte, as the player hands them over.
std::vector<std::uint8_t> Block(std::initializer_list<int> samples) {
    std::vector<std::uint8_t> b;
    for (int s : samples) {
        const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(s));
        b.push_back(static_cast<std::uint8_t>(u & 0xff));
        b.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return b;
}
} // namespace

TEST(GetPcmPeaks, EvenAndOddChannelsOfWholeFrames) {
    const struct {
        const char* what;
        std::vector<std::uint8_t> block;
        std::size_t size; // bytes handed over; the block's size when 0
        int channels;
        PcmPeaks peaks;
    } cases[] = {
        {"stereo", Block({100, -4096, -2048, 300, 50, 4000}), 0, 2, {2048, 4096}},
        {"mono", Block({10, -700, 300}), 0, 1, {700, 0}},
        {"most negative", Block({-32768, 5, 1, -1}), 0, 2, {32768, 5}},
        {"four channels", Block({1, 2, 30, 40, 5, 6, 7, 8}), 0, 4, {30, 40}},
        {"three channels", Block({-9, 8, 7, 1, -20, 3}), 0, 3, {9, 20}},
        // 5 bytes: two whole samples, one frame of stereo; the odd byte is not read.
        {"odd byte count", Block({11, 22, 999}), 5, 2, {11, 22}},
        // 6 bytes of stereo: one whole frame; the half frame is not read.
        {"half frame", Block({11, 22, 999}), 6, 2, {11, 22}},
        {"no channels", Block({1000, 1000}), 0, 0, {0, 0}},
        {"negative channels", Block({1000, 1000}), 0, -2, {0, 0}},
        {"empty", {}, 0, 2, {0, 0}},
    };
    for (const auto& c : cases) {
        const std::size_t size = c.size ? c.size : c.block.size();
        EXPECT_EQ(GetPcmPeaks(c.block.data(), size, c.channels), c.peaks) << c.what;
    }
}

TEST(GetPcmPeaks, ReadsBlocksAtAnyAlignment) {
    std::vector<std::uint8_t> b = Block({0, 1234, -4321, 7});
    b.insert(b.begin(), 0xAA); // the samples start at an odd address
    EXPECT_EQ(GetPcmPeaks(b.data() + 1, 8, 2), (PcmPeaks{4321, 1234}));
}

TEST(MeterPosition, RoundsHalvesToEvenAndStopsAtTheTop) {
    const struct {
        int peak, position;
    } cases[] = {
        {0, 0},      {2048, 50},  {4096, 100},  {512, 12} /* 12.5 */, {1536, 38} /* 37.5 */,
        {5222, 127}, {5223, 128}, {32767, 128}, {32768, 128},         {20, 0},
        {21, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MeterPosition(c.peak), c.position) << c.peak;
    }
}

TEST(PcmPeakHandOver, GivesTheHighestPeaksSinceTheLastTake) {
    PcmPeakHandOver h;
    EXPECT_FALSE(h.Take().has_value());
    h.Publish({100, 5});
    h.Publish({50, 4000});
    h.Publish({32768, 0});
    EXPECT_EQ(h.Take(), (PcmPeaks{32768, 4000}));
    EXPECT_FALSE(h.Take().has_value());
    h.Publish({0, 0});
    EXPECT_EQ(h.Take(), (PcmPeaks{0, 0})); // silence is news too
}

TEST(PcmPeakHandOver, PairsArriveWholeWhileTheAudioThreadPublishes) {
    PcmPeakHandOver h;
    std::atomic<bool> done{false};
    constexpr int kLast = 16000;
    std::thread audio([&] {
        for (int i = 1; i <= kLast; ++i) {
            h.Publish({i, 2 * i});
        }
        done = true;
    });
    int lastSeen = 0;
    for (;;) {
        const bool finished = done.load();
        if (const auto p = h.Take()) {
            // The peaks only rise, so a take is always one published pair.
            ASSERT_EQ(p->odd, 2 * p->even);
            ASSERT_GT(p->even, lastSeen);
            lastSeen = p->even;
        }
        if (finished) {
            break;
        }
    }
    audio.join();
    if (const auto p = h.Take()) {
        lastSeen = p->even;
    }
    EXPECT_EQ(lastSeen, kLast);
}

TEST(MeterSilenceWatch, ZeroOnceAfterTheSilenceTimeThenNothingUntilSoundReturns) {
    using namespace std::chrono_literals;
    MeterSilenceWatch watch(300ms);
    const auto t0 = MeterSilenceWatch::Clock::time_point{} + 10s;
    const std::optional<PcmPeaks> none;
    const std::optional<PcmPeaks> zero = PcmPeaks{};
    const struct {
        std::chrono::milliseconds at;
        std::optional<PcmPeaks> taken, shown;
    } ticks[] = {
        {0ms, none, none}, // no sound yet: the meters stay at rest
        {400ms, none, none},
        {430ms, PcmPeaks{100, 50}, PcmPeaks{100, 50}},
        {460ms, none, none}, // a gap between blocks keeps the meters up
        {700ms, none, none},
        {730ms, none, zero}, // 300 ms without a block: down to zero, once
        {760ms, none, none},
        {2000ms, none, none},
        {2030ms, PcmPeaks{7, 8}, PcmPeaks{7, 8}},
        {2329ms, none, none},
        {2330ms, none, zero},
    };
    for (const auto& t : ticks) {
        EXPECT_EQ(watch.Next(t.taken, t0 + t.at), t.shown) << t.at.count();
    }
}
