// Stepping picture by picture without a player: the seek targets of the
// frame keys from the picture on screen.
#include "playback/picture_step.h"

#include <gtest/gtest.h>

using namespace tavolix;

namespace {
constexpr std::int64_t kFrame = 66'667; // 15 pictures a second
constexpr std::int64_t kFile = 8'000'000;
} // namespace

TEST(PictureStep, TargetsOfOneStepFromThePictureOnScreen) {
    struct Case {
        const char* what;
        std::optional<PictureSpan> shown;
        int direction;
        std::optional<std::int64_t> target;
    } cases[] = {
        {"next: the end of the one shown", PictureSpan{5'600'000, kFrame}, 1, 5'666'667},
        {"previous: just before its start", PictureSpan{5'600'000, kFrame}, -1, 5'599'999},
        {"previous of the first picture", PictureSpan{0, kFrame}, -1, std::nullopt},
        {"next of the last picture", PictureSpan{kFile - kFrame, kFrame}, 1, std::nullopt},
        {"next of the one before the last", PictureSpan{kFile - 2 * kFrame, kFrame}, 1,
         kFile - kFrame},
        {"a picture of unknown length", PictureSpan{1'000'000, 0}, 1, 1'000'001},
        {"no picture on screen", std::nullopt, 1, std::nullopt},
        {"no direction", PictureSpan{1'000'000, kFrame}, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        PictureStepper stepper;
        EXPECT_EQ(stepper.Step(c.shown, c.direction, kFile), c.target) << c.what;
    }
}

TEST(PictureStep, QuickPressesGoOnFromThePictureAskedFor) {
    PictureStepper stepper;
    const PictureSpan screen{2'000'000, kFrame};
    // Three presses before the player has shown the first step's picture.
    EXPECT_EQ(stepper.Step(screen, 1, kFile), 2'066'667);
    EXPECT_EQ(stepper.Step(screen, 1, kFile), 2'133'334);
    // An older report (the first step's picture) does not end the wait.
    stepper.Shown(2'066'667);
    EXPECT_EQ(stepper.Step(screen, -1, kFile), 2'133'333);
    ASSERT_TRUE(stepper.Pending());
    EXPECT_EQ(stepper.Pending()->pts, 2'066'667);
    // The awaited picture arrives: the screen is the base again.
    stepper.Shown(2'066'667);
    EXPECT_FALSE(stepper.Pending());
    const PictureSpan now{2'066'667, kFrame};
    EXPECT_EQ(stepper.Step(now, -1, kFile), 2'066'666);
    // Another way of moving (a seek, play) forgets the wait.
    stepper.Reset();
    EXPECT_EQ(stepper.Step(PictureSpan{4'000'000, kFrame}, 1, kFile), 4'066'667);
}
