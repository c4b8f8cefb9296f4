#include "player/audio_filter.h"
#include "player/audio_volume.h"
#include "player/play_clock.h"
#include "player/player_settings.h"
#include "player/video_filter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

using namespace tavolix;

namespace {

TEST(TempoChain, FactorsStayInRangeAndMultiplyToTheSpeed) {
    for (const double speed : {0.1, 0.3, 0.7, 1.3, 1.7, 2.0}) {
        const std::string chain = tempoChain(speed);
        std::istringstream in(chain);
        std::string part;
        double product = 1.0;
        while (std::getline(in, part, ',')) {
            ASSERT_EQ(part.rfind("atempo=", 0), 0u) << chain;
            const double factor = std::strtod(part.c_str() + 7, nullptr);
            EXPECT_GE(factor, 0.5) << chain;
            EXPECT_LE(factor, 2.0) << chain;
            product *= factor;
        }
        EXPECT_NEAR(product, speed, 1e-5) << chain;
    }
    EXPECT_EQ(tempoChain(1.0), "");
}

TEST(VideoTail, FlipComesBeforeTheSingleScale) {
    EXPECT_EQ(videoTailChain(false, 0, 0), "format=bgra");
    EXPECT_EQ(videoTailChain(true, 700, 393),
              "vflip,scale=w=700:h=393:force_original_aspect_ratio=decrease:force_divisible_by=8:"
              "flags=bilinear,"
              "format=yuv420p,format=bgra");
}

TEST(PlayClock, RunsAtTheSpeedAndHoldsWhenPaused) {
    PlayClock clock;
    EXPECT_EQ(clock.get(), kNoTime);
    clock.setSpeed(2.0);
    clock.set(1'000'000, 3);
    EXPECT_EQ(clock.serial(), 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int64_t running = clock.get();
    EXPECT_GE(running, 1'000'000 + 190'000);
    EXPECT_LT(running, 1'000'000 + 320'000);
    clock.setPaused(true);
    const int64_t held = clock.get();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(clock.get(), held);
    clock.setPaused(false);
    clock.setSpeed(0.5);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LT(clock.get() - held, 90'000);
    EXPECT_GT(clock.get() - held, 40'000);
}

TEST(PlayerSettings, CommandsAreKeptPerFilterTextNewestOfEachKind) {
    PlayerSettings settings;
    settings.setFilterText("hue=b=0.5");
    const uint64_t v = settings.version();
    settings.addCommand({"hue", "s", "1", 0, 0});
    settings.addCommand({"hue", "H", "0", 0, 0});
    settings.addCommand({"hue", "s", "2", 0, 0});
    EXPECT_NE(settings.version(), v);
    FilterState state = settings.snapshot();
    ASSERT_EQ(state.commands.size(), 2u);
    EXPECT_EQ(state.commands[0].command, "H");
    EXPECT_EQ(state.commands[1].argument, "2");
    EXPECT_LT(state.commands[0].sequence, state.commands[1].sequence);
    const uint64_t generation = state.generation;
    settings.setFilterText("hflip");
    state = settings.snapshot();
    EXPECT_TRUE(state.commands.empty());
    EXPECT_NE(state.generation, generation);
}

} // namespace

namespace {

std::vector<uint8_t> samples(std::initializer_list<int16_t> values) {
    std::vector<uint8_t> bytes(values.size() * 2);
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

std::vector<int16_t> asSamples(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> values(bytes.size() / 2);
    std::memcpy(values.data(), bytes.data(), values.size() * 2);
    return values;
}

TEST(WriteAtVolume, ScalesMutesAndLeavesTheSourceAlone) {
    const std::vector<uint8_t> src = samples({32767, -32768, 1000, -1000});
    struct Case {
        int volume;
        bool mute;
        std::vector<int16_t> expected;
    };
    const Case cases[] = {
        {128, false, {32767, -32768, 1000, -1000}},
        {64, false, {16383, -16384, 500, -500}},
        {0, false, {0, 0, 0, 0}},
        {128, true, {0, 0, 0, 0}},
        {500, false, {32767, -32768, 1000, -1000}}, // beyond full is full
        {-3, false, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> dst(src.size(), 0xAB);
        writeAtVolume(dst.data(), src.data(), static_cast<int>(src.size()), c.volume, c.mute);
        EXPECT_EQ(asSamples(dst), c.expected) << c.volume << (c.mute ? " muted" : "");
    }
    EXPECT_EQ(asSamples(src), (std::vector<int16_t>{32767, -32768, 1000, -1000}));
}

} // namespace
