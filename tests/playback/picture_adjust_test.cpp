// The picture strip's texts and arithmetic.
#include "playback/picture_adjust.h"

#include <gtest/gtest.h>
#include <numbers>

using namespace tavolix;

// The float is widened to double and written with 15 significant digits, so 0.1f shows its float
// error; trailing zeros drop, the separator is the caller's, and very small (1e-5) or large (1e16)
// values switch to E notation.
TEST(AdjustNumberText, WritesTheWidenedValueWithFifteenDigits) {
    const struct {
        float value;
        char separator;
        const char* text;
    } cases[] = {
        {0.5f, '.', "0.5"},
        {0.1f, '.', "0.100000001490116"},
        {std::numbers::pi_v<float>, '.', "3.14159274101257"},
        {-std::numbers::pi_v<float>, '.', "-3.14159274101257"},
        {1.0f, '.', "1"},
        {0.0f, '.', "0"},
        {-10.0f, '.', "-10"},
        {-0.3f, '.', "-0.300000011920929"},
        {0.5f, ',', "0,5"},
        {0.0001f, '.', "0.0000999999974737875"},
        {0.00001f, '.', "9.99999974737875E-6"},
        {123456.0f, '.', "123456"},
        {1e15f, '.', "999999986991104"},
        {1e16f, '.', "1.00000002725642E16"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AdjustNumberText(c.value, c.separator), c.text) << c.value;
    }
}

// Per the cases, brightness and saturation are the slider divided by 10 (5 gives 0.5, 100 gives
// 10), and hue maps 100 to pi, so 50 gives pi/2 and -1 gives -pi/100.
TEST(PictureAdjustment, SliderPositionsGiveTheFilterTextAndTheHueCommands) {
    const struct {
        int bright, sat, hue;
        const char* filter;
        const char* s;
        const char* h;
    } cases[] = {
        // Brighter first thing after start: colours stay as they are.
        {5, 10, 0, "hue=b=0.5", "1", "0"},
        {0, 10, 100, "hue=b=0", "1", "3.14159274101257"},
        {-100, -100, -100, "hue=b=-10", "-10", "-3.14159274101257"},
        {1, 0, 50, "hue=b=0.100000001490116", "0", "1.57079637050629"},
        {100, 100, -1, "hue=b=10", "10", "-0.0314159281551838"},
    };
    for (const auto& c : cases) {
        const PictureAdjustment a = ComputePictureAdjustment(c.bright, c.sat, c.hue);
        EXPECT_EQ(a.filterText, c.filter) << c.bright;
        EXPECT_EQ(a.saturationArg, c.s) << c.sat;
        EXPECT_EQ(a.hueArg, c.h) << c.hue;
    }
    const PictureAdjustment top = ComputePictureAdjustment(0, 10, 100);
    // The numeric fields are compared exactly, so the float results have to land on pi_v<float>
    // and 1.0f.
    EXPECT_EQ(top.hue, std::numbers::pi_v<float>);
    EXPECT_EQ(top.saturation, 1.0f);
    EXPECT_EQ(ComputePictureAdjustment(5, 10, 0).brightness, 0.5f);
}

// Per the cases, the origin is (x-131, y-73) times 2.44 truncated toward zero: x 132 gives 2.44,
// hence 2; x 100 gives -75.64, hence -75; y 392 gives 778.36, hence 778.
TEST(Zoom, CropOriginFollowsTheMouseAndTruncatesTowardZero) {
    const struct {
        int x, y;
        CropOrigin origin;
    } cases[] = {
        {131, 73, {0, 0}},
        {100, 50, {-75, -56}}, // left of and above the start: negative, toward zero
        {132, 74, {2, 2}},     // 2.44
        {130, 72, {-2, -2}},
        {156, 98, {61, 61}}, // 25 * 2.44 is 61 exactly in extended precision
        {699, 392, {1385, 778}},
        {0, 0, {-319, -178}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZoomCropOrigin(c.x, c.y), c.origin) << c.x << "," << c.y;
    }
    // The filter crops a third of the input's width and height starting at that origin.
    EXPECT_EQ(ZoomFilterText(131, 73), "crop=1/3*in_w:1/3*in_h:0:0");
    EXPECT_EQ(ZoomFilterText(100, 50), "crop=1/3*in_w:1/3*in_h:-75:-56");
}

TEST(FullView, CoversTheScreenBelowTheTopSeventyPixels) {
    // The view starts 70 pixels down and is 70 pixels shorter than the screen: 1080 gives 940.
    EXPECT_EQ(FullViewBounds(1920, 1080), (PanelBounds{0, 70, 1920, 940}));
    EXPECT_EQ(FullViewBounds(1200, 620), (PanelBounds{0, 70, 1200, 480}));
}
