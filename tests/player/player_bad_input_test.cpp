#include "player_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

using namespace std::chrono_literals;
using tavolix::PlayState;
using namespace tavolix::test;
namespace fs = std::filesystem;

namespace {

std::vector<unsigned char> firstPart(const std::string& path, double fraction) {
    std::vector<unsigned char> bytes = readBytes(path);
    bytes.resize(static_cast<size_t>(static_cast<double>(bytes.size()) * fraction));
    return bytes;
}

// Replaces every occurrence of a four-character code.
std::vector<unsigned char> replaceFourCC(std::vector<unsigned char> bytes, const char* from,
                                         const char* to) {
    for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
        if (std::memcmp(bytes.data() + i, from, 4) == 0) {
            std::memcpy(bytes.data() + i, to, 4);
        }
    }
    return bytes;
}

// An AVI whose stream header claims a picture of 60000 x 60000.
std::vector<unsigned char> absurdAviSize(std::vector<unsigned char> bytes) {
    const char tag[] = "strf";
    auto it = std::search(bytes.begin(), bytes.end(), tag, tag + 4);
    if (it != bytes.end()) {
        const size_t at = static_cast<size_t>(it - bytes.begin()) + 8 + 4; // after size, biSize
        const uint32_t huge = 60000;
        std::memcpy(bytes.data() + at, &huge, 4);
        std::memcpy(bytes.data() + at + 4, &huge, 4);
    }
    return bytes;
}

std::string moovAtEndMp4() {
    return makeClip("moov_at_end.mp4", "-f lavfi -i testsrc=size=320x240:rate=25:duration=3 "
                                       "-c:v libx264 -preset ultrafast -pix_fmt yuv420p");
}

std::string faststartMp4() {
    return makeClip("faststart.mp4",
                    "-f lavfi -i testsrc=size=320x240:rate=25:duration=3 "
                    "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 "
                    "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ac 2 "
                    "-movflags +faststart -shortest");
}

struct BadCase {
    const char* label;
    std::string (*make)();
};

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.label;
}

class RefusedFiles : public ::testing::TestWithParam<BadCase> {};

TEST_P(RefusedFiles, ReportOpenFailedAndLeaveThePlayerUsable) {
    PlayerProbe probe;
    const std::string path = GetParam().make();
    probe.player.TryOpen(QString::fromStdString(path), nullptr, false);
    ASSERT_TRUE(probe.waitFailed()) << path;
    EXPECT_EQ(probe.opened, 0);
    EXPECT_EQ(probe.player.PlayState(), PlayState::psStop);
    // The next file plays as usual.
    probe.failed = 0;
    probe.player.TryOpen(QString::fromStdString(clipH264Silent()), nullptr, false);
    ASSERT_TRUE(probe.waitOpened());
    ASSERT_TRUE(probe.waitPicture());
    probe.player.Stop(true);
    if (fs::is_regular_file(path)) {
        EXPECT_EQ(openDescriptorsTo(path), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    BadInput, RefusedFiles,
    ::testing::Values(
        BadCase{"text_file",
                [] {
                    const std::string text = "This is a note, not a recording.\r\n";
                    return writeBytes("note.mp4", {text.begin(), text.end()});
                }},
        BadCase{"empty_file", [] { return writeBytes("empty.avi", {}); }},
        BadCase{"noise",
                [] {
                    std::vector<unsigned char> bytes(64 * 1024);
                    uint32_t x = 12345;
                    for (auto& b : bytes) {
                        x = x * 1103515245u + 12345u;
                        b = static_cast<unsigned char>(x >> 24);
                    }
                    return writeBytes("noise.mov", bytes);
                }},
        BadCase{"index_cut_off",
                [] { return writeBytes("moov_cut.mp4", firstPart(moovAtEndMp4(), 0.5)); }},
        BadCase{"unknown_codec",
                [] {
                    return writeBytes("unknown_codec.avi",
                                      replaceFourCC(readBytes(clipMjpegPcm()), "MJPG", "QQ9Z"));
                }},
        BadCase{"missing_file", [] { return clipPath("does_not_exist.mp4"); }},
        BadCase{"folder",
                [] {
                    const std::string dir = clipPath("a_folder.avi");
                    fs::create_directories(dir);
                    return dir;
                }}),
    [](const auto& param) { return std::string(param.param.label); });

TEST(PlayerBadInput, AbsurdPictureSizeIsRefusedOrCorrectedNeverAllocated) {
    PlayerProbe probe;
    const std::string path =
        writeBytes("absurd_size.avi", absurdAviSize(readBytes(clipMjpegPcm())));
    probe.player.TryOpen(QString::fromStdString(path), nullptr, false);
    ASSERT_TRUE(waitUntil([&] { return probe.opened + probe.failed > 0; }, 5s));
    if (probe.opened > 0) {
        EXPECT_LE(probe.width, 8192);
        EXPECT_LE(probe.height, 8192);
        EXPECT_TRUE(probe.waitEnd(6s));
    }
}

struct CutCase {
    const char* label;
    std::string (*source)();
    const char* name;
};

void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.label;
}

class CutShortFiles : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutShortFiles, PlayToTheLastGoodPictureAndReachTheEnd) {
    PlayerProbe probe;
    const CutCase& c = GetParam();
    const std::string path = writeBytes(c.name, firstPart(c.source(), 0.6));
    const auto start = std::chrono::steady_clock::now();
    probe.player.TryOpen(QString::fromStdString(path), nullptr, false);
    ASSERT_TRUE(probe.waitOpened());
    ASSERT_TRUE(probe.waitEnd(6s));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Played part of the file in real time, not nothing and not all of it.
    EXPECT_GT(seconds, 0.8);
    EXPECT_LT(seconds, 2.9);
    EXPECT_FALSE(probe.player.CurrentPicture().isNull());
    // The last report reaches the end margin, so the window moves on to the next file.
    ASSERT_FALSE(probe.positions.empty());
    EXPECT_GE(probe.positions.back() + 500'000, probe.duration);
    EXPECT_EQ(probe.player.PlayState(), PlayState::psEnd);
}

INSTANTIATE_TEST_SUITE_P(BadInput, CutShortFiles,
                         ::testing::Values(CutCase{"avi_mjpeg", &clipMjpegPcm, "cut.avi"},
                                           CutCase{"mp4_faststart", &faststartMp4, "cut.mp4"}),
                         [](const auto& param) { return std::string(param.param.label); });

TEST(PlayerBadInput, FileShrinkingUnderThePlayerEndsPlayback) {
    // What a pulled card looks like to the reader: the data stops mid-stream.
    PlayerProbe probe;
    const std::string path = writeBytes("shrinking.avi", readBytes(clipMjpegPcm()));
    probe.player.TryOpen(QString::fromStdString(path), nullptr, false);
    ASSERT_TRUE(probe.waitOpened());
    ASSERT_TRUE(probe.waitPicture());
    fs::resize_file(path, 20'000);
    ASSERT_TRUE(probe.waitEnd(6s));
    probe.player.Stop(true);
    EXPECT_EQ(openDescriptorsTo(path), 0);
    probe.opened = 0;
    probe.player.TryOpen(QString::fromStdString(clipH264Silent()), nullptr, false);
    EXPECT_TRUE(probe.waitOpened());
}

TEST(PlayerBadInput, FileDeletedWhilePlayingStillEndsCleanly) {
    PlayerProbe probe;
    const std::string path = writeBytes("deleted.mp4", readBytes(clipH264Aac()));
    probe.player.TryOpen(QString::fromStdString(path), nullptr, false);
    ASSERT_TRUE(probe.waitOpened());
    ASSERT_TRUE(probe.waitPicture());
    fs::remove(path);
    EXPECT_TRUE(probe.waitEnd(6s));
    probe.player.Stop(true);
    probe.opened = 0;
    probe.player.TryOpen(QString::fromStdString(clipH264Silent()), nullptr, false);
    EXPECT_TRUE(probe.waitOpened());
}

TEST(PlayerBadInput, SeekPastTheEndOrBeforeTheStartIsClamped) {
    PlayerProbe probe;
    probe.player.TryOpen(QString::fromStdString(clipH264Aac()), nullptr, true);
    ASSERT_TRUE(probe.waitPicture());
    probe.positions.clear();
    probe.player.Seek(-5'000'000);
    ASSERT_TRUE(waitUntil([&] { return !probe.positions.empty(); }, 3s));
    EXPECT_LT(probe.positions.front(), 40'000);
    probe.player.Resume();
    probe.player.Seek(3'600'000'000LL);
    EXPECT_TRUE(probe.waitEnd(4s));
}

} // namespace
