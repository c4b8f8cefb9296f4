// How the main window looks at its first show: what a person sees.
#include "../catalogue/window_fixture.h"
#include "../support/screenshots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace tavolix;
using namespace tavolix::test;

TEST(WindowLooks, FirstShow) {
    WindowFixture f;
    EXPECT_FALSE(SaveScreenshot(f.w.get(), "first-show").isEmpty());
}

// The window's buttons are reached with Tab, show where the keyboard is with
// a frame, and take Space as their press; a click leaves the keyboard where
// it was.
TEST(WindowLooks, TabReachesTheButtonsWhichShowAFrameAndTakeSpace) {
    WindowFixture f;
    TfrmMain& w = *f.w;
    w.activateWindow();
    w.grdFiles->setFocus();
    const QImage unfocused = w.btnStop->grab().toImage();
    int presses = 0;
    while (!w.btnStop->hasFocus() && presses < 80) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &w,
                        Qt::Key_Tab);
        ++presses;
    }
    ASSERT_TRUE(w.btnStop->hasFocus()) << "Tab never reached the stop button";
    EXPECT_NE(w.btnStop->grab().toImage(), unfocused) << "no frame shows the focus";

    int clicks = 0;
    QObject::connect(w.btnStop, &QAbstractButton::clicked, [&] { ++clicks; });
    QTest::keyClick(w.btnStop, Qt::Key_Space);
    EXPECT_EQ(clicks, 1);

    // A click on a button leaves the keyboard with the grid.
    w.grdFiles->setFocus();
    QTest::mouseClick(w.btnStop, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
    EXPECT_TRUE(w.grdFiles->hasFocus());
}
