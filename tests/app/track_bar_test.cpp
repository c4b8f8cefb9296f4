// The track bar under the mouse and the keyboard, as a person drives it.
#include "../support/slider_input.h"
#include "app/controls/controls.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>
#include <memory>

using namespace tavolix;

namespace {

// A window holding one bar of the position bar's design (0 … 580 on 580
// pixels) and a button before it, so Tab has somewhere to come from.
struct BarWindow {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QWidget* before = nullptr;
    TTrackBar* bar = nullptr;

    explicit BarWindow(int min = 0, int max = 580) {
        before = new QLineEdit(window.get()); // owned by the window
        before->setGeometry(0, 0, 100, 20);
        bar = new TTrackBar(window.get()); // owned by the window
        bar->setGeometry(0, 30, 580, 24);
        bar->setRange(min, max);
        window->resize(600, 80);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // Where the user sees the thumb.
    int ThumbCentre() const { return test::ThumbPoint(bar).x(); }
    int Y() const { return bar->height() / 2; }
};

// A move with the left button held (the button state travels in the event).
void DragTo(QWidget* w, QPoint p) {
    QMouseEvent e(QEvent::MouseMove, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::NoButton,
                  Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

TEST(TrackBar, ClickInTheGrooveMovesTheThumbUnderTheMouse) {
    BarWindow b;
    QSignalSpy changed(b.bar, &TTrackBar::UserChanged);
    QSignalSpy released(b.bar, &TTrackBar::Released);
    for (const int x : {435, 120, 560, 20}) {
        const int before = changed.count();
        QTest::mouseClick(b.bar, Qt::LeftButton, {}, QPoint(x, b.Y()));
        EXPECT_NEAR(b.ThumbCentre(), x, 2) << x;
        // The value is the one under the click: about x of 580 pixels.
        EXPECT_NEAR(b.bar->value(), x, 12) << x;
        EXPECT_EQ(changed.count(), before + 1) << x;
        EXPECT_FALSE(b.bar->Dragging());
    }
    EXPECT_EQ(released.count(), 4);
    EXPECT_TRUE(b.bar->hasFocus()); // a click gives the bar the keyboard
}

TEST(TrackBar, WhileTheButtonIsHeldTheThumbFollowsTheMouse) {
    BarWindow b;
    QSignalSpy changed(b.bar, &TTrackBar::UserChanged);
    QSignalSpy released(b.bar, &TTrackBar::Released);
    QTest::mousePress(b.bar, Qt::LeftButton, {}, QPoint(100, b.Y()));
    EXPECT_TRUE(b.bar->Dragging());
    EXPECT_EQ(changed.count(), 1);
    int moves = 1;
    for (const int x : {150, 300, 299, 500, 40}) {
        DragTo(b.bar, QPoint(x, b.Y()));
        EXPECT_NEAR(b.ThumbCentre(), x, 2) << x;
        EXPECT_TRUE(b.bar->Dragging());
        EXPECT_EQ(changed.count(), ++moves) << x;
        EXPECT_EQ(released.count(), 0);
    }
    // Beyond the ends the thumb stays at the end.
    DragTo(b.bar, QPoint(900, b.Y()));
    EXPECT_EQ(b.bar->value(), b.bar->maximum());
    QTest::mouseRelease(b.bar, Qt::LeftButton, {}, QPoint(900, b.Y()));
    EXPECT_FALSE(b.bar->Dragging());
    EXPECT_EQ(released.count(), 1);
    EXPECT_EQ(b.bar->value(), b.bar->maximum());
    // A move without a held button moves nothing.
    const int count = changed.count();
    QTest::mouseMove(b.bar, QPoint(200, b.Y()));
    EXPECT_EQ(b.bar->value(), b.bar->maximum());
    EXPECT_EQ(changed.count(), count);
}

TEST(TrackBar, GrabbingTheThumbDoesNotMakeItJump) {
    BarWindow b;
    b.bar->SetPositionSilently(290);
    const int centre = b.ThumbCentre();
    QSignalSpy changed(b.bar, &TTrackBar::UserChanged);
    // Grabbed off its centre: the thumb stays put, then moves with the mouse.
    QTest::mousePress(b.bar, Qt::LeftButton, {}, QPoint(centre + 4, b.Y()));
    EXPECT_EQ(b.bar->value(), 290);
    EXPECT_EQ(changed.count(), 0);
    DragTo(b.bar, QPoint(centre + 54, b.Y()));
    EXPECT_NEAR(b.ThumbCentre(), centre + 50, 2);
    QTest::mouseRelease(b.bar, Qt::LeftButton, {}, QPoint(centre + 54, b.Y()));
    EXPECT_EQ(changed.count(), 1);
}

TEST(TrackBar, TabAndArrowsAndPageKeysMoveAFocusedBar) {
    BarWindow b(-100, 100);
    b.bar->setPageStep(10);
    b.before->setFocus();
    QTest::keyClick(b.before, Qt::Key_Tab);
    ASSERT_TRUE(b.bar->hasFocus());
    QSignalSpy changed(b.bar, &TTrackBar::UserChanged);
    const struct {
        Qt::Key key;
        int value;
    } steps[] = {
        {Qt::Key_Right, 1},    {Qt::Key_Right, 2},     {Qt::Key_Left, 1},  {Qt::Key_PageUp, 11},
        {Qt::Key_PageDown, 1}, {Qt::Key_PageDown, -9}, {Qt::Key_End, 100}, {Qt::Key_Home, -100},
        {Qt::Key_Up, -99},     {Qt::Key_Down, -100},
    };
    int expected = 0;
    for (const auto& s : steps) {
        QTest::keyClick(b.bar, s.key);
        EXPECT_EQ(b.bar->value(), s.value) << s.key;
        EXPECT_EQ(changed.count(), ++expected) << s.key;
    }
    // At the end, a key that cannot move the thumb reports nothing.
    QTest::keyClick(b.bar, Qt::Key_Left);
    EXPECT_EQ(changed.count(), expected);
}

TEST(TrackBar, ValuesSetFromCodeStaySilent) {
    BarWindow b;
    QSignalSpy changed(b.bar, &TTrackBar::UserChanged);
    QSignalSpy released(b.bar, &TTrackBar::Released);
    b.bar->setValue(200);
    b.bar->SetPositionSilently(300);
    b.bar->setMaximum(100); // the value follows the range
    EXPECT_EQ(b.bar->value(), 100);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(released.count(), 0);
    // Moves from code during a drag stay silent too.
    QTest::mousePress(b.bar, Qt::LeftButton, {}, QPoint(10, b.Y()));
    const int afterPress = changed.count();
    b.bar->setValue(50);
    EXPECT_EQ(changed.count(), afterPress);
    QTest::mouseRelease(b.bar, Qt::LeftButton, {}, QPoint(10, b.Y()));
}

TEST(TrackBar, TheMarkedRangeIsDrawnUnderTheGrooveAndNowhereElse) {
    BarWindow w;
    const auto markedColumns = [&] {
        const QImage image = w.bar->grab().toImage();
        std::vector<bool> marked(image.width(), false);
        for (int x = 0; x < image.width(); ++x) {
            for (int y = 0; y < image.height(); ++y) {
                marked[x] = marked[x] || image.pixelColor(x, y) == QColor(255, 160, 0);
            }
        }
        return marked;
    };
    for (const bool m : markedColumns()) {
        ASSERT_FALSE(m) << "nothing is marked before a range is set";
    }
    // A quarter to a half of the bar.
    w.bar->SetMarkedRange(145, 290);
    const std::vector<bool> marked = markedColumns();
    EXPECT_FALSE(marked[100]);
    EXPECT_TRUE(marked[150]);
    EXPECT_TRUE(marked[280]);
    EXPECT_FALSE(marked[400]);
    // An empty range clears it.
    w.bar->SetMarkedRange(0, -1);
    for (const bool m : markedColumns()) {
        EXPECT_FALSE(m);
    }
}

TEST(TrackBar, EventTicksAreDrawnWhereTheyAreAndNameThemselvesUnderTheMouse) {
    BarWindow w;
    w.bar->SetTicks({{145, "Hard braking"}, {435, "Impact"}});
    const QImage image = w.bar->grab().toImage();
    const auto ticked = [&](int x) {
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixelColor(x, y) == TTrackBar::TickColour()) {
                return true;
            }
        }
        return false;
    };
    const int braking = w.bar->PixelOfValue(145), impact = w.bar->PixelOfValue(435);
    EXPECT_TRUE(ticked(braking));
    EXPECT_TRUE(ticked(impact));
    EXPECT_FALSE(ticked((braking + impact) / 2));

    // The tooltip the mouse asks for at a tick is its name; between them the
    // bar shows none of theirs.
    const auto tipAt = [&](int x) {
        QToolTip::hideText(); // gone only a moment later
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000));
        QHelpEvent help(QEvent::ToolTip, QPoint(x, w.Y()), w.bar->mapToGlobal(QPoint(x, w.Y())));
        QApplication::sendEvent(w.bar, &help);
        QTest::qWait(50);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tipAt(impact + 2), "Impact");
    EXPECT_EQ(tipAt(braking), "Hard braking");
    EXPECT_TRUE(tipAt((braking + impact) / 2).isEmpty());
    w.bar->SetTicks({});
    EXPECT_FALSE(w.bar->grab().toImage().pixelColor(impact, 4) == TTrackBar::TickColour());
}
