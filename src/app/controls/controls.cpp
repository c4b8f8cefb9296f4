#include "app/controls/controls.h"

#include <QLinearGradient>
#include <QPainter>
#include <QStyleOptionSlider>
#include <QVariant>

namespace tavolix {

void SetTag(QObject* object, int tag) {
    object->setProperty("tag", tag);
}

int Tag(const QObject* object) {
    QVariant v = object->property("tag");
    return v.isValid() ? v.toInt() : 0;
}

TGlowButton::TGlowButton(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
}

TLedLabel::TLedLabel(QWidget* parent) : QLabel(parent) {
    QFont f("DejaVu Sans Mono");
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(28);
    f.setBold(true);
    setFont(f);
    setAlignment(Qt::AlignCenter);
    setStyleSheet("color: lime; background: black;");
}

TGradientPanel::TGradientPanel(QColor from, QColor to, QWidget* parent)
    : QFrame(parent), from_(from), to_(to) {}

void TGradientPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, from_);
    g.setColorAt(1, to_);
    p.fillRect(rect(), g);
}

TTrackBar::TTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QSlider::valueChanged, this, [this] {
        if (!silent_) {
            emit UserChanged();
        }
    });
}

void TTrackBar::SetPositionSilently(int position) {
    silent_ = true;
    setValue(position);
    silent_ = false;
}

void TTrackBar::SetSelEnd(int position) {
    if (position != selEnd_) {
        selEnd_ = position;
        update();
    }
}

void TTrackBar::paintEvent(QPaintEvent* event) {
    if (selEnd_ > minimum() && maximum() > minimum()) {
        QPainter p(this);
        const double frac =
            double(std::min(selEnd_, maximum()) - minimum()) / (maximum() - minimum());
        p.fillRect(QRectF(0, height() / 2.0 - 2, frac * width(), 4), QColor(0, 120, 215));
    }
    QSlider::paintEvent(event);
}

TLevelBar::TLevelBar(QWidget* parent) : QWidget(parent), fall_(new QTimer(this)) {
    fall_->setInterval(30);
    connect(fall_, &QTimer::timeout, this, &TLevelBar::DecayStep);
}

void TLevelBar::SetPosition(int position) {
    position = std::clamp(position, 0, max_);
    position_ = position;
    if (position_ >= shown_ || decay_ <= 0) {
        fall_->stop();
        if (shown_ != position_) {
            shown_ = position_;
            update();
        }
    } else if (!fall_->isActive()) {
        fall_->start();
    }
}

void TLevelBar::SetDecay(double factor) {
    decay_ = std::clamp(factor, 0.0, 1.0);
}

void TLevelBar::DecayStep() {
    shown_ -= (shown_ - position_) * decay_;
    if (shown_ - position_ < 0.5 || decay_ <= 0) {
        shown_ = position_;
        fall_->stop();
    }
    update();
}

void TLevelBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const int filled = static_cast<int>(shown_ * width() / max_);
    const int yellowFrom = width() * 60 / 100, redFrom = width() * 85 / 100;
    for (int x = 0; x < filled; x += 3) {
        QColor c = x >= redFrom ? Qt::red : x >= yellowFrom ? Qt::yellow : Qt::green;
        p.fillRect(QRect(x, 1, 2, height() - 2), c);
    }
}

} // namespace tavolix
