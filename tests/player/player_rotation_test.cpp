#include "player_clip_table.h"
#include "player_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace std::chrono_literals;
using namespace tavolix::test;

namespace {

// A phone held upright records its pictures on their side and says so in the display
// matrix; `rotate` set while copying the streams writes that matrix.
std::string rotatedClip(int degrees) {
    const std::string source =
        makeClip("rotation_source.mp4", "-f lavfi -i testsrc=size=160x96:rate=25:duration=1 "
                                        "-c:v libx264 -preset ultrafast -pix_fmt yuv444p -qp 0");
    return makeClip("rotated_" + std::to_string(degrees) + ".mp4",
                    "-i \"" + source +
                        "\" -c copy -metadata:s:v:0 rotate=" + std::to_string(degrees));
}

class Rotation : public ::testing::TestWithParam<int> {};

TEST_P(Rotation, PictureIsShownUprightAsTheFfmpegProgramShowsIt) {
    const int degrees = GetParam();
    // The ffmpeg program turns the pictures it decodes by the same matrix.
    const ReferenceClip clip = describeClip(rotatedClip(degrees));
    ASSERT_FALSE(clip.pictures.empty());
    const bool sideways = degrees == 90 || degrees == 270;
    const int width = sideways ? clip.height : clip.width;
    const int height = sideways ? clip.width : clip.height;
    ReferenceClip upright = clip;
    upright.width = width;
    upright.height = height;

    PlayerProbe probe;
    probe.player.TryOpen(QString::fromStdString(clip.path), nullptr, true);
    ASSERT_TRUE(probe.waitOpened());
    EXPECT_EQ(probe.width, width);
    EXPECT_EQ(probe.height, height);
    ASSERT_TRUE(probe.waitPicture());
    const QImage shown = probe.player.CurrentPicture();
    ASSERT_EQ(shown.size(), QSize(width, height));
    EXPECT_LT(meanDifference(shown, upright.picture(0)), 3.0);
    // Not the same as the picture left as stored (turned the other way, or not at all).
    EXPECT_GT(meanDifference(shown, upright.picture(0).mirrored(true, true)), 20.0);
}

INSTANTIATE_TEST_SUITE_P(PlayerRotation, Rotation, ::testing::Values(90, 180, 270),
                         [](const auto& param) { return "rotate_" + std::to_string(param.param); });

} // namespace
