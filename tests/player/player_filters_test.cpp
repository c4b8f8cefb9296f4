/*
 * Checks that video filter text, the vertical flip and filter commands change the pictures the
 * player shows: while playing, while paused, across a rebuild for a new size and across files.
 * Each test opens a generated clip through PlayerProbe and samples CurrentPicture at the centre of
 * one quadrant. The quadrant clip shows red at top left, and the flips and crops bring green, blue
 * or white there. Changes are made while a file is open, and the tests wait for the picture to
 * follow. Where it matters, a test also checks that no second open happened.
 */
#include "player_test_support.h"

#include <gtest/gtest.h>

#include <QColor>

using namespace std::chrono_literals;
using namespace tavolix::test;

namespace {

// True when every channel is within tolerance of r, g, b. The default of 40 absorbs conversion and
// compression drift, so 230, 20, 10 still counts as red.
bool near(QRgb pixel, int r, int g, int b, int tolerance = 40) {
    return std::abs(qRed(pixel) - r) <= tolerance && std::abs(qGreen(pixel) - g) <= tolerance &&
           std::abs(qBlue(pixel) - b) <= tolerance;
}

// The colour in the middle of a quadrant of the shown picture (0 top left, 1 top right,
// 2 bottom left, 3 bottom right).
QRgb quadrant(const QImage& image, int q) {
    // Samples at the quarter or three-quarter points. On a 320 x 240 picture, quadrant 3 is read
    // at (240, 180).
    const int x = (q % 2 == 0 ? 1 : 3) * image.width() / 4;
    const int y = (q < 2 ? 1 : 3) * image.height() / 4;
    return image.pixel(x, y);
}

// Waits up to 2 s for a non-null picture whose quadrant q matches the colour. A picture from
// before a change therefore just keeps the wait going.
bool waitQuadrant(PlayerProbe& probe, int q, int r, int g, int b) {
    return waitUntil(
        [&] {
            const QImage image = probe.player.CurrentPicture();
            return !image.isNull() && near(quadrant(image, q), r, g, b);
        },
        2s);
}

// One row of the parameterised test: the filter text, the flip, and the colour expected at top
// left once both apply.
struct FlipCase {
    const char* label;
    const char* filters;
    bool verticalFlip;
    int topLeft[3]; // expected colour in the top left quadrant
};

// Lets gtest name a failing row by its label instead of printing the struct's bytes.
void PrintTo(const FlipCase& c, std::ostream* os) {
    *os << c.label;
}

class FilterTextWhilePlaying : public ::testing::TestWithParam<FlipCase> {};

TEST_P(FilterTextWhilePlaying, ChangesThePicturesThatFollow) {
    const FlipCase& c = GetParam();
    PlayerProbe probe;
    probe.player.TryOpen(QString::fromStdString(clipQuadrants()), nullptr, false);
    ASSERT_TRUE(probe.waitOpened());
    // Confirms the unfiltered source first, so the later colour can only come from the change.
    ASSERT_TRUE(waitQuadrant(probe, 0, 255, 0, 0));
    probe.player.SetVideoFilters(c.filters);
    probe.player.SetVerticalFlip(c.verticalFlip);
    EXPECT_TRUE(waitQuadrant(probe, 0, c.topLeft[0], c.topLeft[1], c.topLeft[2]))
        << c.filters << " flip " << c.verticalFlip;
    // Same file, same session: changed without reopening.
    EXPECT_EQ(probe.opened, 1);
}

// Expected colours follow from the source layout. hflip brings the top right green to top left,
// the flip brings the bottom left blue up, and both bring the bottom right white. The third-size
// crop at 200,150 of 320 x 240 takes a 106 x 80 area wholly inside the white quadrant. The
// left-half crop keeps red over blue, so flipped it shows blue on top.
INSTANTIATE_TEST_SUITE_P(
    Quadrants, FilterTextWhilePlaying,
    ::testing::Values(
        FlipCase{"mirror", "hflip", false, {0, 255, 0}},
        FlipCase{"upside_down", "", true, {0, 0, 255}},
        FlipCase{"mirror_and_upside_down", "hflip", true, {255, 255, 255}},
        FlipCase{"zoom_bottom_right", "crop=1/3*in_w:1/3*in_h:200:150", false, {255, 255, 255}},
        FlipCase{"left_half_upside_down", "crop=in_w/2:in_h:0:0", true, {0, 0, 255}}),
    [](const auto& param) { return std::string(param.param.label); });

// Filter text set before opening applies to the first picture. A third of 320 x 240 is 106 or 107
// wide and 80 high, taken from the red corner, so all four quadrants of the result are red.
TEST(PlayerFilters, CropShowsAThirdOfTheSourceFromItsOrigin) {
    PlayerProbe probe;
    probe.player.SetVideoFilters("crop=1/3*in_w:1/3*in_h:0:0");
    probe.player.TryOpen(QString::fromStdString(clipQuadrants()), nullptr, false);
    ASSERT_TRUE(probe.waitPicture());
    const QImage image = probe.player.CurrentPicture();
    EXPECT_NEAR(image.width(), 320 / 3, 1);
    EXPECT_EQ(image.height(), 80);
    for (int q = 0; q < 4; ++q) {
        EXPECT_TRUE(near(quadrant(image, q), 255, 0, 0)) << q;
    }
    // Negative origins (the mouse left of the picture) are clamped by the filter, not fatal.
    probe.player.SetVideoFilters("crop=1/3*in_w:1/3*in_h:-75:-56");
    spin(300ms);
    EXPECT_FALSE(probe.player.CurrentPicture().isNull());
}

// A mid-grey clip makes a brightness rise show equally in every channel.
TEST(PlayerFilters, BrightnessRaisesEveryChannel) {
    PlayerProbe probe;
    probe.player.TryOpen(QString::fromStdString(clipGrey()), nullptr, false);
    ASSERT_TRUE(probe.waitPicture());
    const QRgb plain = probe.player.CurrentPicture().pixel(80, 60);
    ASSERT_TRUE(near(plain, 128, 128, 128, 12));
    // The hue filter's b option shifts brightness; 2 must lift the 128 grey past 160 in red within
    // 2 s.
    probe.player.SetVideoFilters("hue=b=2");
    ASSERT_TRUE(
        waitUntil([&] { return qRed(probe.player.CurrentPicture().pixel(80, 60)) > 160; }, 2s));
    const QRgb bright = probe.player.CurrentPicture().pixel(80, 60);
    EXPECT_GT(qGreen(bright), qGreen(plain) + 30);
    EXPECT_GT(qBlue(bright), qBlue(plain) + 30);
    // Colours kept: still grey.
    EXPECT_NEAR(qRed(bright), qBlue(bright), 12);
}

TEST(PlayerFilters, SaturationCommandReachesTheRunningHueFilter) {
    PlayerProbe probe;
    probe.player.TryOpen(QString::fromStdString(clipQuadrants()), nullptr, false);
    ASSERT_TRUE(waitQuadrant(probe, 0, 255, 0, 0));
    // A neutral hue filter gives the command a running target; the 200 ms spin leaves time for the
    // text to apply first.
    probe.player.SetVideoFilters("hue=b=0");
    spin(200ms);
    EXPECT_TRUE(probe.player.SendVideoFilterCommand("hue", "s", "0", 0));
    // Red loses its colour: all three channels meet.
    EXPECT_TRUE(waitUntil(
        [&] {
            const QRgb p = quadrant(probe.player.CurrentPicture(), 0);
            return std::abs(qRed(p) - qGreen(p)) < 12 && std::abs(qRed(p) - qBlue(p)) < 12;
        },
        2s));
    EXPECT_EQ(probe.opened, 1);
    // A new filter text starts from the neutral filter again.
    probe.player.SetVideoFilters("hue=b=0.0");
    EXPECT_TRUE(waitQuadrant(probe, 0, 255, 0, 0));
}

// Only the output size changes here. Quadrant 0 must still be grey at the new 160 width, so the
// saturation command outlives the rebuild.
TEST(PlayerFilters, CommandsSurviveARebuildForANewPanelSize) {
    PlayerProbe probe;
    probe.player.SetVideoFilters("hue=b=0");
    probe.player.TryOpen(QString::fromStdString(clipQuadrants()), nullptr, false);
    ASSERT_TRUE(probe.waitPicture());
    probe.player.SendVideoFilterCommand("hue", "s", "0", 0);
    spin(200ms);
    probe.player.SetOutputSize(160, 120);
    ASSERT_TRUE(waitUntil([&] { return probe.player.CurrentPicture().width() == 160; }, 2s));
    const QRgb p = quadrant(probe.player.CurrentPicture(), 0);
    EXPECT_LT(std::abs(qRed(p) - qGreen(p)), 12);
}

TEST(PlayerFilters, UnusableFilterTextLeavesThePicturePlaying) {
    PlayerProbe probe;
    probe.player.TryOpen(QString::fromStdString(clipQuadrants()), nullptr, false);
    ASSERT_TRUE(probe.waitPicture());
    // Each text fails for a different reason: an unknown filter, a missing value, labelled pads,
    // an unconnected output, or a crop larger than the source.
    for (const char* text : {"nosuchfilter=1", "hue=b=", "[a]split[b][c]", "[extra]hflip",
                             "hflip,split[extra]", "crop=9999:9999:0:0"}) {
        probe.player.SetVideoFilters(text);
        probe.player.SetVerticalFlip(true);
        // The flip still applies; the broken text is ignored.
        EXPECT_TRUE(waitQuadrant(probe, 0, 0, 0, 255)) << text;
        probe.player.SetVerticalFlip(false);
        EXPECT_TRUE(waitQuadrant(probe, 0, 255, 0, 0)) << text;
    }
    // The last text set is reported back as given, even though it was never applied.
    EXPECT_EQ(probe.player.VideoFilters(), "crop=9999:9999:0:0");
}

// Settings made before any file hold for the second file too. hflip plus the flip put the white
// bottom right quadrant at top left.
TEST(PlayerFilters, FilterTextAndFlipCarryOverToTheNextFile) {
    PlayerProbe probe;
    probe.player.SetVideoFilters("hflip");
    probe.player.SetVerticalFlip(true);
    probe.player.TryOpen(QString::fromStdString(clipGrey()), nullptr, false);
    ASSERT_TRUE(probe.waitPicture());
    probe.player.TryOpen(QString::fromStdString(clipQuadrants()), nullptr, false);
    EXPECT_TRUE(waitQuadrant(probe, 0, 255, 255, 255));
    EXPECT_TRUE(probe.player.VerticalFlip());
    EXPECT_EQ(probe.player.VideoFilters(), "hflip");
}

} // namespace

namespace {

TEST(PlayerFilters, ChangesWhilePausedShowOnTheHeldPicture) {
    PlayerProbe probe;
    // Opened paused (third argument true). Every change must redraw the held picture without
    // playing on.
    probe.player.TryOpen(QString::fromStdString(clipQuadrants()), nullptr, true);
    ASSERT_TRUE(waitQuadrant(probe, 0, 255, 0, 0));
    probe.player.SetVideoFilters("hflip");
    EXPECT_TRUE(waitQuadrant(probe, 0, 0, 255, 0));
    probe.player.SetVerticalFlip(true);
    EXPECT_TRUE(waitQuadrant(probe, 0, 255, 255, 255));
    probe.player.SetVideoFilters("hue=b=0");
    probe.player.SetVerticalFlip(false);
    probe.player.SendVideoFilterCommand("hue", "s", "0", 0);
    EXPECT_TRUE(waitUntil(
        [&] {
            const QRgb p = quadrant(probe.player.CurrentPicture(), 0);
            // Red close to green and above 40 means grey but still lit, so the saturation command
            // reached the paused picture.
            return std::abs(qRed(p) - qGreen(p)) < 12 && qRed(p) > 40;
        },
        2s));
    // Still paused on the first picture: nothing played meanwhile.
    EXPECT_EQ(probe.player.PlayState(), tavolix::PlayState::psPause);
    ASSERT_FALSE(probe.positions.empty());
    // The latest report is still 0, the first picture.
    EXPECT_EQ(probe.positions.back(), 0);
}

} // namespace
