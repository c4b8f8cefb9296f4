// Recordings damaged inside their media data as well as cut (a stretch of
// noise in the middle, zeros over the start): the repair passes over the
// damaged stretch, reports it, and recovers everything after it from the
// next key picture on, with sound and pictures together.
#include "repair/repair.h"
#include "repair_corpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <span>

namespace tavolix::test {
namespace fs = std::filesystem;

namespace {

enum class Damage { NoiseInTheMiddle, ZerosOverTheStart };

struct DamageCase {
    std::string name;
    ClipFormat format;
    Damage damage;
};

void PrintTo(const DamageCase& c, std::ostream* out) {
    *out << c.name;
}

// Sound that never repeats, so that a stretch of it tells where it lies.
ClipFormat WithNoise(ClipFormat format) {
    format.name += "_noise";
    format.sound = "anoisesrc=color=pink:seed=7:amplitude=0.3";
    return format;
}

std::vector<DamageCase> Cases() {
    return {
        {"noise_h264_aac", WithNoise(CameraFormat("h264_aac_mov")), Damage::NoiseInTheMiddle},
        {"zeros_h264_aac", WithNoise(CameraFormat("h264_aac_mov")), Damage::ZerosOverTheStart},
        {"noise_h264_pcm", WithNoise(CameraFormat("h264_pcm_mov")), Damage::NoiseInTheMiddle},
        {"zeros_h264_pcm", WithNoise(CameraFormat("h264_pcm_mov")), Damage::ZerosOverTheStart},
        {"noise_h265_bframes", WithNoise(CameraFormat("h265_bframes_aac_mp4")),
         Damage::NoiseInTheMiddle},
    };
}

struct Stretch {
    uint64_t begin = 0, end = 0;
};

// The healthy recording up to its index, with the stretch overwritten.
Stretch Damaged(const fs::path& healthy, const fs::path& damaged, Damage damage) {
    const TopAtomPlace mdat = FindTopAtom(healthy, "mdat");
    CopyHead(healthy, damaged, FindTopAtom(healthy, "moov").offset);
    Stretch s;
    std::string bytes;
    if (damage == Damage::NoiseInTheMiddle) {
        s.begin = mdat.offset + mdat.size / 2;
        s.end = s.begin + mdat.size / 25;
        uint32_t x = 12345;
        for (uint64_t i = s.begin; i < s.end; ++i) {
            x = x * 1103515245 + 12345;
            bytes += static_cast<char>(x >> 23);
        }
    } else {
        s.begin = mdat.offset + 8;
        s.end = s.begin + 100000;
        bytes.assign(s.end - s.begin, '\0');
    }
    std::fstream f(damaged, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(s.begin));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return s;
}

// The pictures a repair can give back, by their times in the healthy
// recording: those written whole before the damage, and from the first key
// picture after it on but the pictures shown before that one (they refer to
// pictures the damage took).
std::set<double> Recoverable(const std::vector<Packet>& packets, const Stretch& damage) {
    std::set<double> times;
    double resume = -1;
    for (const Packet& p : packets) {
        if (p.stream != 0) {
            continue;
        }
        if (p.pos + p.size <= damage.begin) {
            times.insert(p.pts);
        } else if (p.pos >= damage.end && (resume >= 0 || p.key)) {
            resume = resume >= 0 ? resume : p.pts;
            if (p.pts >= resume) {
                times.insert(p.pts);
            }
        }
    }
    return times;
}

// Where a stretch of the repaired sound lies in the healthy recording's.
double SoundTime(const std::vector<int16_t>& healthy, const std::vector<int16_t>& repaired,
                 size_t at) {
    const auto stretch = std::span(repaired).subspan(at, 4800);
    const auto found = std::search(healthy.begin(), healthy.end(), stretch.begin(), stretch.end());
    return found == healthy.end() ? -1 : static_cast<double>(found - healthy.begin()) / 48000;
}

class RepairDamage : public testing::TestWithParam<DamageCase> {};

TEST_P(RepairDamage, PassesOverTheDamageAndRecoversTheRest) {
    const DamageCase& c = GetParam();
    const fs::path healthy = HealthyClip(c.format, 20, "testsrc2");
    const fs::path folder = RowFolder("damage_" + c.name);
    const fs::path damaged = folder / ("REC0001." + c.format.extension);
    const Stretch hole = Damaged(healthy, damaged, c.damage);
    fs::copy_file(HealthyClip(c.format, 3, "testsrc"), folder / ("REC0000." + c.format.extension));

    const repair::RepairOutcome outcome = repair::RepairRecording(damaged);
    ASSERT_TRUE(outcome.repaired) << outcome.error;

    // One stretch reported, from the item the damage began in to the first
    // item after it.
    ASSERT_EQ(outcome.damaged.size(), 1u);
    const repair::SkippedBytes& skipped = outcome.damaged.front();
    EXPECT_LE(skipped.offset, hole.begin);
    EXPECT_LT(hole.begin - skipped.offset, 64u << 10);
    EXPECT_GE(skipped.offset + skipped.bytes, hole.end);
    EXPECT_LT(skipped.offset + skipped.bytes - hole.end, 64u << 10);

    // Every picture before the damage and from the next key picture on, in
    // order, identical; nothing else.
    const std::vector<Packet> packets = Packets(healthy);
    const std::set<double> recoverable = Recoverable(packets, hole);
    std::map<double, std::string> original;
    for (const Picture& p : Pictures(healthy)) {
        original[p.pts] = p.md5;
    }
    std::vector<std::string> expected;
    for (double t : recoverable) {
        const auto it = original.lower_bound(t - 1e-3);
        ASSERT_NE(it, original.end());
        expected.push_back(it->second);
    }
    const std::vector<Picture> repaired = Pictures(outcome.output);
    std::vector<std::string> got;
    for (const Picture& p : repaired) {
        got.push_back(p.md5);
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(outcome.pictures, recoverable.size());
    const size_t allPictures = original.size();
    EXPECT_GT(recoverable.size(), allPictures * 8 / 10) << "the damage takes a small part";

    // After the damage, sound and pictures resume together: each as far from
    // its time in the healthy recording as the other, within a picture.
    ASSERT_FALSE(repaired.empty());
    const Picture& last = repaired.back();
    const double pictureShift = std::find_if(original.begin(), original.end(),
                                             [&](const auto& o) { return o.second == last.md5; })
                                    ->first -
                                last.pts;
    const std::vector<int16_t> originalSound = SoundSamples(healthy);
    const std::vector<int16_t> sound = SoundSamples(outcome.output);
    ASSERT_GT(sound.size(), 48000u * 2);
    const size_t at = sound.size() - 48000 * 2;
    const double soundAt = SoundTime(originalSound, sound, at);
    ASSERT_GE(soundAt, 0) << "the sound after the damage is the recording's";
    const double soundShift = soundAt - static_cast<double>(at) / 48000;
    EXPECT_NEAR(pictureShift, soundShift, 1.0 / 30);
    EXPECT_NEAR(Duration(outcome.output, "v"), Duration(outcome.output, "a"), 0.1);
}

INSTANTIATE_TEST_SUITE_P(Rows, RepairDamage, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<DamageCase>& row) {
                             return row.param.name;
                         });

} // namespace
} // namespace tavolix::test
