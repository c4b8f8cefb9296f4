#pragma once
// A person's way with a slider: find its thumb, click it, press keys on it.
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTest>

namespace tavolix::test {

// The centre of the thumb as the slider draws it for `value`.
inline QPoint ThumbPoint(const QSlider* s, int value) {
    QStyleOptionSlider opt;
    opt.initFrom(s);
    opt.orientation = s->orientation();
    opt.minimum = s->minimum();
    opt.maximum = s->maximum();
    opt.sliderPosition = value;
    opt.sliderValue = value;
    opt.singleStep = s->singleStep();
    opt.pageStep = s->pageStep();
    opt.upsideDown =
        s->orientation() == Qt::Horizontal ? s->invertedAppearance() : !s->invertedAppearance();
    opt.tickPosition = s->tickPosition();
    opt.tickInterval = s->tickInterval();
    opt.subControls = QStyle::SC_All;
    return s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s).center();
}

inline QPoint ThumbPoint(const QSlider* s) {
    return ThumbPoint(s, s->value());
}

// A click on the thumb where it stands: the slider takes the keyboard and
// keeps its value.
inline void ClickThumb(QSlider* s) {
    QTest::mouseClick(s, Qt::LeftButton, {}, ThumbPoint(s));
}

// Arrow presses on the slider until it shows `value` (at most one press per step).
inline void ArrowTo(QSlider* s, int value) {
    for (int guard = s->maximum() - s->minimum(); s->value() != value && guard > 0; --guard) {
        QTest::keyClick(s, s->value() < value ? Qt::Key_Right : Qt::Key_Left);
    }
}

} // namespace tavolix::test
