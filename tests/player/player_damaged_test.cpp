// Damaged recordings made by patching bytes of a healthy clip: whatever the tables say,
// opening, seeking and playing end in bounded time with a picture, an end or a refusal.
#include "player_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

using namespace std::chrono_literals;
using tavolix::PlayState;
using namespace tavolix::test;

namespace {

std::string healthyMov() {
    // The index at the end, as a camera writes it; sound as long as the picture.
    return makeClip("damage_source.mov",
                    "-f lavfi -i testsrc=size=160x120:rate=25:duration=3 "
                    "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 "
                    "-c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -ac 2 "
                    "-shortest");
}

std::string healthyFaststart() {
    return makeClip("damage_source_faststart.mp4",
                    "-f lavfi -i testsrc=size=160x120:rate=25:duration=3 "
                    "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 "
                    "-c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -ac 2 "
                    "-movflags +faststart -shortest");
}

// The first box of this type (the picture track's, which ffmpeg writes first): the offset
// of its type code.
size_t findBox(const std::vector<unsigned char>& bytes, const char* type) {
    const auto it = std::search(bytes.begin(), bytes.end(), type, type + 4);
    if (it == bytes.end()) {
        throw std::runtime_error(std::string("no box ") + type);
    }
    return static_cast<size_t>(it - bytes.begin());
}

void putBigEndian(std::vector<unsigned char>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.at(at + static_cast<size_t>(i)) = static_cast<unsigned char>(value >> (24 - 8 * i));
    }
}

// Writes `value` at `offset` bytes after the type code of the picture track's box.
std::string patched(const char* name, const char* box, size_t offset, uint32_t value) {
    const std::string path = clipPath(name);
    std::vector<unsigned char> bytes = readBytes(healthyMov());
    putBigEndian(bytes, findBox(bytes, box) + offset, value);
    return writeBytes(name, bytes);
}

enum class Outcome {
    Plays,   // opens, shows pictures, answers seeks and ends once
    Ends,    // opens and ends once, early, without a picture
    Refused, // reports the open failure
};

struct DamageRow {
    const char* label;
    std::string (*make)();
    Outcome outcome;
};

void PrintTo(const DamageRow& row, std::ostream* os) {
    *os << row.label;
}

const DamageRow kRows[] = {
    // Full box header then version and flags: the fields below count from the type code.
    {"mdhd_time_scale_zero", [] { return patched("damage_mdhd_zero.mov", "mdhd", 16, 0); },
     Outcome::Plays},
    {"mdhd_time_scale_one", [] { return patched("damage_mdhd_one.mov", "mdhd", 16, 1); },
     Outcome::Plays},
    {"stts_huge_delta", [] { return patched("damage_stts_delta.mov", "stts", 16, 0x40000000u); },
     Outcome::Plays},
    {"elst_huge_media_time",
     // The edit starts after the last picture: nothing of the picture track is to be shown.
     [] { return patched("damage_elst_time.mov", "elst", 16, 0x7fff0000u); }, Outcome::Ends},
    {"stsc_huge_samples_per_chunk",
     [] { return patched("damage_stsc.mov", "stsc", 16, 0x7fffffffu); }, Outcome::Plays},
    {"avcc_zeroed",
     [] {
         std::vector<unsigned char> bytes = readBytes(healthyMov());
         const size_t at = findBox(bytes, "avcC");
         uint32_t size = 0;
         for (int i = 0; i < 4; ++i) {
             size = (size << 8) | bytes.at(at - 4 + static_cast<size_t>(i));
         }
         std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                   bytes.begin() + static_cast<std::ptrdiff_t>(at - 4 + size), 0);
         return writeBytes("damage_avcc_zeroed.mov", bytes);
     },
     Outcome::Ends},
    {"data_cut_index_intact",
     [] {
         std::vector<unsigned char> bytes = readBytes(healthyFaststart());
         bytes.resize(bytes.size() / 2);
         return writeBytes("damage_cut_index_intact.mp4", bytes);
     },
     Outcome::Plays},
};

class DamagedFiles : public ::testing::TestWithParam<DamageRow> {};

TEST_P(DamagedFiles, OpenSeekAndPlayEndInBoundedTime) {
    const DamageRow& row = GetParam();
    const std::string path = row.make();
    PlayerProbe probe;
    const auto start = std::chrono::steady_clock::now();
    probe.player.TryOpen(QString::fromStdString(path), nullptr, true);
    ASSERT_TRUE(waitUntil([&] { return probe.opened + probe.failed > 0; }, 5s));
    if (row.outcome == Outcome::Refused) {
        EXPECT_EQ(probe.failed, 1);
        EXPECT_EQ(probe.opened, 0);
        return;
    }
    ASSERT_EQ(probe.opened, 1);
    EXPECT_EQ(probe.failed, 0);

    if (row.outcome == Outcome::Ends) {
        // Opened paused: the end is not waited for playing to begin.
        ASSERT_TRUE(probe.waitEnd(10s));
        spin(500ms);
        EXPECT_EQ(probe.ends, 1);
        EXPECT_TRUE(probe.player.CurrentPicture().isNull());
        EXPECT_GE(probe.positions.back() + 500'000, probe.duration);
        return;
    }

    ASSERT_TRUE(probe.waitPicture(5s));
    ASSERT_TRUE(waitUntil([&] { return !probe.positions.empty(); }, 3s));
    // A seek to the middle of what the file claims is answered.
    for (const qint64 target : {probe.duration / 2, 1'000'000LL, 0LL}) {
        probe.positions.clear();
        const int ends = probe.ends;
        probe.player.Seek(target);
        ASSERT_TRUE(waitUntil([&] { return !probe.positions.empty() || probe.ends > ends; }, 3s))
            << "seek to " << target;
    }
    probe.positions.clear();
    const int endsBefore = probe.ends;
    probe.player.Resume();
    ASSERT_TRUE(waitUntil([&] { return probe.ends > endsBefore; }, 15s));
    spin(500ms);
    EXPECT_EQ(probe.ends, endsBefore + 1);
    EXPECT_EQ(probe.player.PlayState(), PlayState::psEnd);
    ASSERT_FALSE(probe.positions.empty());
    EXPECT_GE(probe.positions.back() + 500'000, probe.duration);
    // Everything happened well within the bound, whatever the tables claimed.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 25s);
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedFiles, ::testing::ValuesIn(kRows),
                         [](const auto& param) { return std::string(param.param.label); });

} // namespace
