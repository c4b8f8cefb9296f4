// The window's picture strip: the adjustment sliders and their texts, mirror,
// upside-down flip, zoom under the mouse, the full view and the Escape key.
#include "../catalogue/window_fixture.h"
#include "../support/screenshots.h"
#include "../support/slider_input.h"
#include "playback/picture_adjust.h"
#include "player/ff_player.h"
#include "window_picture_clips.h"

#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>
#include <numbers>

using namespace tavolix;
using namespace tavolix::test;

namespace {

// Gives the front player's video-filter text, which most assertions here compare against.
QString Filters(TfrmMain& w) {
    return w.playFront->VideoFilters();
}

// Sends the move straight to the panel, with no button held and with both local and global
// positions. The panel's handler therefore runs before this returns, with no real cursor involved.
void MoveMouse(QWidget* panel, int x, int y) {
    QMouseEvent e(QEvent::MouseMove, QPointF(x, y), panel->mapToGlobal(QPointF(x, y)), Qt::NoButton,
                  Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &e);
}

// Uses the same direct sending as MoveMouse, but as a press with the given button held.
void Press(QWidget* panel, Qt::MouseButton button, int x, int y) {
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(x, y), panel->mapToGlobal(QPointF(x, y)),
                  button, button, Qt::NoModifier);
    QApplication::sendEvent(panel, &e);
}

// The picture panel opens under its button.
void OpenPicturePanel(TfrmMain& w) {
    // Clicks only when the panel is hidden, so a panel that is already open is left alone.
    if (!w.pnlBright->isVisible()) {
        QTest::mouseClick(w.btnBright, Qt::LeftButton);
    }
    ASSERT_TRUE(w.pnlBright->isVisible());
}

// Sends a left double click at (20, 20) straight to the panel.
void DoubleClick(QWidget* panel) {
    QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(20, 20), panel->mapToGlobal(QPointF(20, 20)),
                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &e);
}

} // namespace

// The saturation slider starts at 10, which is FSaturation 1.0. The test checks that moving
// brightness first leaves FSaturation at 1.0 and FHue at 0.
TEST(WindowPicture, BrightnessFirstThingAfterStartKeepsTheColours) {
    WindowFixture f;
    TfrmMain& w = *f.w;
    OpenPicturePanel(w);
    EXPECT_EQ(w.trkSat->value(), 10);
    ClickThumb(w.trkBright); // takes the keyboard, moves nothing
    EXPECT_EQ(Filters(w), "");
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(w.trkBright, Qt::Key_Right);
    }
    EXPECT_EQ(w.trkBright->value(), 5);
    // Five steps of 0.1 give b=0.5.
    EXPECT_EQ(Filters(w), "hue=b=0.5");
    EXPECT_EQ(w.FBrightness, 0.5f);
    EXPECT_EQ(w.FSaturation, 1.0f);
    EXPECT_EQ(w.FHue, 0.0f);

    ClickThumb(w.trkHue);
    QTest::keyClick(w.trkHue, Qt::Key_End);
    // Hue End gives pi, its maximum; saturation Home gives -10.0.
    EXPECT_EQ(w.FHue, std::numbers::pi_v<float>);
    EXPECT_EQ(Filters(w), "hue=b=0.5"); // the hue goes as a command, not in the text
    ClickThumb(w.trkSat);
    QTest::keyClick(w.trkSat, Qt::Key_Home);
    EXPECT_EQ(w.FSaturation, -10.0f);
    ClickThumb(w.trkBright);
    ArrowTo(w.trkBright, 1);
    // The float 0.1f, printed with 15 significant digits, shows as 0.100000001490116.
    EXPECT_EQ(Filters(w), "hue=b=0.100000001490116");
    EXPECT_TRUE(f.errors.isEmpty());
}

// For each slider, a click near value -50 must give focus and a value within 3 of -50, since the
// click position is only near a value. The field must equal value × perStep, and Page Up must add
// exactly one pageStep.
TEST(WindowPicture, EverySliderAnswersTheMouseAndTheKeyboard) {
    WindowFixture f;
    TfrmMain& w = *f.w;
    OpenPicturePanel(w);
    // A click in the groove, then Page Up: each reaches the picture.
    const struct {
        TTrackBar* slider;
        // A pointer to member, so that one loop can read whichever window field belongs to each
        // slider.
        float TfrmMain::*field;
        float perStep;
    } cases[] = {
        {w.trkBright, &TfrmMain::FBrightness, 0.1f},
        {w.trkSat, &TfrmMain::FSaturation, 0.1f},
        {w.trkHue, &TfrmMain::FHue, std::numbers::pi_v<float> / 100},
    };
    for (const auto& c : cases) {
        const QString name = c.slider->objectName();
        QTest::mouseClick(c.slider, Qt::LeftButton, {}, ThumbPoint(c.slider, -50));
        EXPECT_TRUE(c.slider->hasFocus()) << name.toStdString();
        const int clicked = c.slider->value();
        EXPECT_NEAR(clicked, -50, 3) << name.toStdString();
        EXPECT_NEAR(w.*c.field, clicked * c.perStep, 1e-5) << name.toStdString();
        QTest::keyClick(c.slider, Qt::Key_PageUp);
        EXPECT_EQ(c.slider->value(), clicked + c.slider->pageStep()) << name.toStdString();
        EXPECT_NEAR(w.*c.field, c.slider->value() * c.perStep, 1e-5) << name.toStdString();
    }
}

// Brightness 30 gives b=3 and saturation -20 gives -2.0. Reset brings the sliders back to 0, 10
// and 0 and sends the neutral "hue=b=0" text, not an empty one.
TEST(WindowPicture, ResetPutsTheSlidersAndThePictureBack) {
    WindowFixture f;
    TfrmMain& w = *f.w;
    OpenPicturePanel(w);
    const struct {
        TTrackBar* slider;
        int value;
    } moves[] = {{w.trkBright, 30}, {w.trkSat, -20}, {w.trkHue, 40}};
    for (const auto& m : moves) {
        ClickThumb(m.slider);
        ArrowTo(m.slider, m.value);
    }
    ASSERT_EQ(Filters(w), "hue=b=3");
    ASSERT_EQ(w.FSaturation, -2.0f);
    QTest::mouseClick(w.btnReset, Qt::LeftButton);
    EXPECT_EQ(w.trkBright->value(), 0);
    EXPECT_EQ(w.trkSat->value(), 10);
    EXPECT_EQ(w.trkHue->value(), 0);
    // The neutral values went to the player with the sliders.
    EXPECT_EQ(Filters(w), "hue=b=0");
    EXPECT_EQ(w.FBrightness, 0.0f);
    EXPECT_EQ(w.FSaturation, 1.0f);
    EXPECT_EQ(w.FHue, 0.0f);
}

// The filter text holds either the mirror or the brightness. Moving brightness replaces "hflip"
// while gblFlipFront stays true, so the next click reads the flag as set and clears both the flag
// and the text.
TEST(WindowPicture, MirrorAndBrightnessReplaceEachOther) {
    WindowFixture f;
    TfrmMain& w = *f.w;
    OpenPicturePanel(w);
    w.btnFlipFrontHorrizon->click();
    EXPECT_EQ(Filters(w), "hflip");
    EXPECT_TRUE(w.gblFlipFront);
    ClickThumb(w.trkBright);
    ArrowTo(w.trkBright, 2);
    EXPECT_EQ(Filters(w), "hue=b=0.200000002980232");
    EXPECT_TRUE(w.gblFlipFront);
    // The next click takes the mirror as set: no mirror, empty text.
    w.btnFlipFrontHorrizon->click();
    EXPECT_EQ(Filters(w), "");
    EXPECT_FALSE(w.gblFlipFront);
    w.btnFlipFrontHorrizon->click();
    EXPECT_EQ(Filters(w), "hflip");
}

// The vertical flip is read from the player, not from the filter text. It lasts through mirror,
// brightness and zoom changes until its own button turns it off.
TEST(WindowPicture, UpsideDownStaysWhileTheTextChanges) {
    WindowFixture f;
    TfrmMain& w = *f.w;
    w.btnFlipVerticalFront->click();
    EXPECT_TRUE(w.playFront->VerticalFlip());
    w.btnFlipFrontHorrizon->click();
    OpenPicturePanel(w);
    ClickThumb(w.trkBright);
    ArrowTo(w.trkBright, 4);
    w.btnZoomFront->click();
    MoveMouse(w.pnlFront, 300, 200);
    w.btnZoomFront->click();
    EXPECT_TRUE(w.playFront->VerticalFlip());
    w.btnFlipVerticalFront->click();
    EXPECT_FALSE(w.playFront->VerticalFlip());
}

// ZoomPicture is 16 with zoom off and 17 with it on. With zoom on, each move sets a one-third crop
// whose offsets follow the mouse. They are 0:0 at (131, 73) and negative at (100, 50). A left
// press keeps the zoom; a right press turns it off and clears the text.
TEST(WindowPicture, ZoomFollowsTheMouseUntilRightClick) {
    WindowFixture f;
    TfrmMain& w = *f.w;
    ASSERT_EQ(w.ZoomPicture(), 16);
    MoveMouse(w.pnlFront, 131, 73);
    EXPECT_EQ(Filters(w), ""); // zoom off: moves do nothing
    w.btnZoomFront->click();
    EXPECT_EQ(w.ZoomPicture(), 17);
    MoveMouse(w.pnlFront, 131, 73);
    EXPECT_EQ(Filters(w), "crop=1/3*in_w:1/3*in_h:0:0");
    MoveMouse(w.pnlFront, 100, 50);
    EXPECT_EQ(Filters(w), "crop=1/3*in_w:1/3*in_h:-75:-56");
    Press(w.pnlFront, Qt::LeftButton, 10, 10);
    EXPECT_EQ(w.ZoomPicture(), 17);
    Press(w.pnlFront, Qt::RightButton, 10, 10);
    EXPECT_EQ(w.ZoomPicture(), 16);
    EXPECT_EQ(Filters(w), "");
    MoveMouse(w.pnlFront, 400, 300);
    EXPECT_EQ(Filters(w), "");

    // Off by the button as well.
    w.btnZoomFront->click();
    // At (200, 100) the offsets come out as 168:65.
    MoveMouse(w.pnlFront, 200, 100);
    EXPECT_EQ(Filters(w), "crop=1/3*in_w:1/3*in_h:168:65");
    w.btnZoomFront->click();
    EXPECT_EQ(w.ZoomPicture(), 16);
    EXPECT_EQ(Filters(w), "");
}

// Escape from the file grid clears the filter text but leaves the zoom state at 17. The next move
// therefore rebuilds the crop.
TEST(WindowPicture, EscapeClearsTheTextAndLeavesZoomOn) {
    WindowFixture f;
    TfrmMain& w = *f.w;
    w.btnZoomFront->click();
    MoveMouse(w.pnlFront, 131, 73);
    ASSERT_FALSE(Filters(w).isEmpty());
    QTest::keyClick(w.grdFiles, Qt::Key_Escape);
    EXPECT_EQ(Filters(w), "");
    EXPECT_EQ(w.ZoomPicture(), 17);
    MoveMouse(w.pnlFront, 131, 73);
    EXPECT_EQ(Filters(w), "crop=1/3*in_w:1/3*in_h:0:0");

    // Outside the full view too, any text goes.
    w.btnFlipFrontHorrizon->click();
    // Escape also clears a mirror text when not in full view, and does not open full view.
    QTest::keyClick(w.grdFiles, Qt::Key_Escape);
    EXPECT_EQ(Filters(w), "");
    EXPECT_FALSE(w.gblMaxView);
}

// Full view puts the front picture from y 70 across the whole screen width, with 140 pixels less
// than the screen height. It hides the other panels and disables its own button. The first round
// leaves full view by a double click after a screenshot, the second by Escape. Each must bring
// back both panel rectangles and the fixed 1200×620 window.
TEST(WindowPicture, FullViewAndItsReturns) {
    WindowFixture f;
    TfrmMain& w = *f.w;
    const QRect front = w.pnlFront->geometry(), rear = w.pnlRear->geometry();
    ASSERT_EQ(front, QRect(0, 70, 700, 393));
    ASSERT_EQ(w.FFrontRect, front);
    ASSERT_EQ(w.FRearRect, rear);
    // The picture covers the screen below its top 70 pixels and above its
    // bottom 70.
    const QSize screen = w.screen()->size();
    const QRect full(0, 70, screen.width(), screen.height() - 140);

    // A double click on the map panel in the normal layout does nothing.
    DoubleClick(w.pnlRear);
    EXPECT_FALSE(w.gblMaxView);
    EXPECT_EQ(w.pnlFront->geometry(), front);

    for (int way = 0; way < 2; ++way) {
        w.btnMaxFront->click();
        EXPECT_TRUE(w.gblMaxView);
        EXPECT_FALSE(w.btnMaxFront->isEnabled());
        EXPECT_EQ(w.pnlFront->geometry(), full);
        for (QWidget* p : std::initializer_list<QWidget*>{w.pnlTaskBar, w.pnlTop, w.pnlRear,
                                                          w.pnlBox, w.pnlControl, w.pnlFiles}) {
            EXPECT_TRUE(p->isHidden()) << p->objectName().toStdString();
        }
        EXPECT_TRUE(w.pnlFront->isVisible());
        if (way == 0) {
            EXPECT_FALSE(SaveScreenshot(&w, "full-view").isEmpty());
            DoubleClick(w.pnlFront);
        } else {
            QTest::keyClick(w.pnlFront, Qt::Key_Escape);
        }
        EXPECT_FALSE(w.gblMaxView);
        EXPECT_TRUE(w.btnMaxFront->isEnabled());
        EXPECT_EQ(w.pnlFront->geometry(), front);
        EXPECT_EQ(w.pnlRear->geometry(), rear);
        EXPECT_EQ(w.size(), QSize(1200, 620)); // the fixed size again
        EXPECT_EQ(w.minimumSize(), w.maximumSize());
        for (QWidget* p : std::initializer_list<QWidget*>{w.pnlTaskBar, w.pnlTop, w.pnlRear,
                                                          w.pnlControl, w.pnlFiles}) {
            EXPECT_TRUE(p->isVisible()) << p->objectName().toStdString();
        }
    }
}

// Makes a real clip, opens it and waits for a first picture. Moving saturation to 0 must turn the
// playing picture nearly grey, and moving it back to 10 must restore its colour. Each change gets
// up to 5 s, because the effect shows only in later pictures.
TEST(WindowPicture, SaturationCommandsReachThePlayingPicture) {
    TreeDir clips;
    const std::string clip = clips.Folder() + "colour.mp4";
    ASSERT_TRUE(MakeClip(clip));
    WindowFixture f;
    TfrmMain& w = *f.w;
    ASSERT_TRUE(w.playFront->TryOpen(QString::fromStdString(clip), w.pnlFront, false));
    ASSERT_TRUE(WaitUntil([&] { return !w.playFront->CurrentPicture().isNull(); }));

    // How far the picture is from grey: the largest channel spread of a grid of points.
    auto colourfulness = [&] {
        const QImage image = w.playFront->CurrentPicture();
        int spread = 0;
        for (int y = 10; y < image.height(); y += 23) {
            for (int x = 10; x < image.width(); x += 31) {
                const QColor c = image.pixelColor(x, y);
                spread = std::max({spread, std::abs(c.red() - c.green()),
                                   std::abs(c.green() - c.blue()), std::abs(c.red() - c.blue())});
            }
        }
        return spread;
    };
    ASSERT_GT(colourfulness(), 100);
    OpenPicturePanel(w);
    ClickThumb(w.trkSat);
    ArrowTo(w.trkSat, 0);
    // A score of 6 or less is taken as grey.
    EXPECT_TRUE(WaitUntil([&] { return colourfulness() <= 6; }, 5000)) << colourfulness();
    ArrowTo(w.trkSat, 10);
    EXPECT_TRUE(WaitUntil([&] { return colourfulness() > 100; }, 5000)) << colourfulness();
    w.playFront->Stop(true);
}
