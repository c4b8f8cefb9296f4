/*
 * Custom Qt controls and helpers for the window. LineIcon paints white line pictures on a
 * transparent pixmap, and SetTag/Tag keep an integer on any QObject as a dynamic property.
 * TTrackBar replaces QSlider's mouse handling so a press jumps the thumb under the cursor and a
 * drag keeps the grab offset. It runs mouse, key and wheel moves through AsUser so only those emit
 * UserChanged, and it paints the played stretch, the marked band and the tick wedges before the
 * slider itself. TLevelBar draws a level that rises at once and falls on a timer, and
 * TElidedCellTips filters a view's viewport tool tips to show cell text that was cut short.
 */
#include "app/controls/controls.h"

#include <QHelpEvent>
#include <QIcon>
#include <QLinearGradient>
#include <QPainter>
#include <QStringList>
#include <QStyleOptionSlider>
#include <QToolTip>
#include <QVariant>
#include <algorithm>
#include <cstdlib>

namespace tavolix {

QIcon LineIcon(LinePicture kind, int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::white);
    pen.setWidthF(2.0);
    pen.setCapStyle(Qt::SquareCap);
    p.setPen(pen);
    // The lines sit inside a margin of a quarter of the size: for size 16, m = 4 and e = 12, so
    // Close draws diagonals from (4,4) to (12,12) and from (4,12) to (12,4).
    const double m = size * 0.25, e = size - m;
    switch (kind) {
    case LinePicture::Minimize:
        p.drawLine(QPointF(m, e), QPointF(e, e));
        break;
    case LinePicture::Close:
        p.drawLine(QPointF(m, m), QPointF(e, e));
        p.drawLine(QPointF(m, e), QPointF(e, m));
        break;
    case LinePicture::FullView: {
        // Four corners pointing out: the picture grows to the whole screen.
        const double c = size * 0.2;
        // Each corner is an L of three points with arms c long: for size 20, m = 5 and c = 4, so
        // the top-left corner runs (5,9), (5,5), (9,5).
        const QPointF corners[4][3] = {
            {{m, m + c}, {m, m}, {m + c, m}},
            {{e - c, m}, {e, m}, {e, m + c}},
            {{e, e - c}, {e, e}, {e - c, e}},
            {{m + c, e}, {m, e}, {m, e - c}},
        };
        for (const auto& k : corners) {
            p.drawPolyline(k, 3);
        }
        break;
    }
    }
    return QIcon(pm);
}

void SetTag(QObject* object, int tag) {
    object->setProperty("tag", tag);
}

// An object whose tag was never set reads as 0, so it cannot be told apart from one tagged 0.
int Tag(const QObject* object) {
    QVariant v = object->property("tag");
    return v.isValid() ? v.toInt() : 0;
}

TGlowButton::TGlowButton(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    // Reached with Tab only: a click leaves the keyboard where it was (the
    // grid, the picture), so the window's keys keep working.
    setFocusPolicy(Qt::TabFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    // White text on the dark panels in every state: the platform's own
    // hover fill is light and would swallow it.
    setStyleSheet(GlowButtonStyle(QColor(Qt::transparent)));
}

QString GlowButtonStyle(const QColor& background) {
    return QStringLiteral(
               "QToolButton { color: white; background: %1; border: 1px solid transparent;"
               " border-radius: 3px; }"
               "QToolButton:hover { background: rgb(105,105,105); border-color: rgb(150,150,150); }"
               "QToolButton:pressed { background: rgb(45,45,45); border-color: rgb(150,150,150); }"
               "QToolButton:disabled { color: rgb(140,140,140); }"
               "QToolButton:focus { border: 2px solid rgb(255,200,40); }")
        .arg(background.alpha() == 0 ? QStringLiteral("transparent") : background.name());
}

void TSmoothLabel::mousePressEvent(QMouseEvent* event) {
    // Only a left-button press arms the click; any other button clears it.
    pressed_ = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void TSmoothLabel::mouseReleaseEvent(QMouseEvent* event) {
    // The press and the release must both be left-button, and the release must land inside the
    // label, so dragging off and letting go elsewhere emits nothing.
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed_ = false;
    QLabel::mouseReleaseEvent(event);
    if (click) {
        emit Clicked();
    }
}

TLedLabel::TLedLabel(QWidget* parent) : QLabel(parent) {
    QFont f("DejaVu Sans Mono");
    // The style hint lets Qt fall back to another monospace face when the named font is missing.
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
    // The gradient runs top (from_) to bottom (to_) and is rebuilt on every paint, so it follows
    // the current height.
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, from_);
    g.setColorAt(1, to_);
    p.fillRect(rect(), g);
}

TTrackBar::TTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    // Click and Tab: a bar the user has touched answers the keyboard.
    setFocusPolicy(Qt::StrongFocus);
    // valueChanged fires on every setValue; it is passed on as UserChanged only while byUser_ is
    // set.
    connect(this, &QSlider::valueChanged, this, [this] {
        if (byUser_) {
            emit UserChanged();
        }
    });
}

template <typename F> void TTrackBar::AsUser(F&& move) {
    // The previous flag is restored rather than cleared, so nested AsUser and SetPositionSilently
    // calls leave the outer state as it was.
    const bool outer = byUser_;
    byUser_ = true;
    move();
    byUser_ = outer;
}

void TTrackBar::SetPositionSilently(int position) {
    const bool outer = byUser_;
    byUser_ = false;
    setValue(position);
    byUser_ = outer;
}

int TTrackBar::PixelAlong(const QPointF& point) const {
    // The coordinate along the bar's axis, rounded to a whole pixel.
    return orientation() == Qt::Horizontal ? qRound(point.x()) : qRound(point.y());
}

namespace {
// Where the thumb's centre can travel along a slider: its first pixel, the
// span its left (top) edge covers, and the thumb's size.
struct ThumbTrack {
    int first = 0, span = 1, thumb = 0;
    bool upsideDown = false;
};
ThumbTrack TrackOf(const QSlider& slider, const QStyleOptionSlider& opt) {
    const QRect groove =
        slider.style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, &slider);
    const QRect handle =
        slider.style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, &slider);
    ThumbTrack t;
    t.upsideDown = opt.upsideDown;
    if (slider.orientation() == Qt::Horizontal) {
        t.thumb = handle.width();
        t.first = groove.x();
        // Example: groove x 0 to 199 and a 20-pixel thumb give span = 199 - 20 + 1 - 0 = 180, so
        // the thumb's left edge travels 0..180. The floor of 1 keeps QStyle's conversions from
        // getting a zero span.
        t.span = std::max(groove.right() - t.thumb + 1 - t.first, 1);
    } else {
        t.thumb = handle.height();
        t.first = groove.y();
        t.span = std::max(groove.bottom() - t.thumb + 1 - t.first, 1);
    }
    return t;
}
} // namespace

int TTrackBar::ValueAtPixel(int pixel) const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const ThumbTrack t = TrackOf(*this, opt);
    // The centre pixel is turned into a left-edge offset first: with the track above and range
    // 0..100, pixel 100 gives 100 - 10 - 0 = 90 of 180, so value 50.
    return QStyle::sliderValueFromPosition(minimum(), maximum(), pixel - t.thumb / 2 - t.first,
                                           t.span, t.upsideDown);
}

int TTrackBar::PixelOfValue(int value) const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const ThumbTrack t = TrackOf(*this, opt);
    // This is the inverse of ValueAtPixel: value 50 maps to offset 90, plus 0 plus 10, so pixel
    // 100.
    return t.first + t.thumb / 2 +
           QStyle::sliderPositionFromValue(minimum(), maximum(), value, t.span, t.upsideDown);
}

void TTrackBar::SetTicks(std::vector<Tick> ticks) {
    // Ticks are compared with Tick::operator== so an unchanged list causes no repaint.
    if (ticks != ticks_) {
        ticks_ = std::move(ticks);
        update();
    }
}

bool TTrackBar::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && !ticks_.empty()) {
        // The tick under the mouse names its moment; elsewhere the bar's own tip.
        const auto* help = static_cast<QHelpEvent*>(event);
        const int pixel = PixelAlong(help->pos());
        QStringList tips;
        for (const Tick& t : ticks_) {
            // Every tick within kTickReach pixels contributes its tip, so ticks close together
            // show one line each in a single tooltip.
            if (std::abs(PixelOfValue(t.value) - pixel) <= kTickReach) {
                tips << t.tip;
            }
        }
        if (!tips.isEmpty()) {
            QToolTip::showText(help->globalPos(), tips.join('\n'), this);
            return true;
        }
    }
    return QSlider::event(event);
}

void TTrackBar::mousePressEvent(QMouseEvent* event) {
    // Other buttons and a bar with an empty range keep QSlider's handling; dragging_ stays false,
    // so the matching move and release go to QSlider as well.
    if (event->button() != Qt::LeftButton || maximum() == minimum()) {
        QSlider::mousePressEvent(event);
        return;
    }
    event->accept();
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    const int pixel = PixelAlong(event->position());
    const bool onThumb = handle.contains(event->position().toPoint());
    // A press on the thumb holds it where it was grabbed; one beside it
    // brings the thumb's centre under the mouse.
    const int thumbStart = orientation() == Qt::Horizontal ? handle.left() : handle.top();
    const int thumbSize = orientation() == Qt::Horizontal ? handle.width() : handle.height();
    // Example: a handle starting at 40 and 20 wide has its centre at 50; a press at 55 gives
    // grabOffset_ = 5, and later moves subtract it so the centre stays 5 pixels behind the mouse.
    grabOffset_ = onThumb ? pixel - (thumbStart + thumbSize / 2) : 0;
    dragging_ = true;
    // setSliderDown emits QSlider's sliderPressed and marks the bar as held.
    setSliderDown(true);
    if (!onThumb) {
        // A press on the thumb changes no value until the mouse moves.
        AsUser([&] { setValue(ValueAtPixel(pixel)); });
    }
}

void TTrackBar::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) {
        QSlider::mouseMoveEvent(event);
        return;
    }
    event->accept();
    // setValue clamps to the range, so dragging past either end pins the thumb there.
    AsUser([&] { setValue(ValueAtPixel(PixelAlong(event->position()) - grabOffset_)); });
}

void TTrackBar::mouseReleaseEvent(QMouseEvent* event) {
    // A release of another button during a drag does not end it.
    if (!dragging_ || event->button() != Qt::LeftButton) {
        QSlider::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    dragging_ = false;
    setSliderDown(false);
    emit Released();
}

void TTrackBar::keyPressEvent(QKeyEvent* event) {
    // Keys and the wheel keep QSlider's steps; running them inside AsUser makes their changes emit
    // UserChanged.
    AsUser([&] { QSlider::keyPressEvent(event); });
}

void TTrackBar::wheelEvent(QWheelEvent* event) {
    AsUser([&] { QSlider::wheelEvent(event); });
}

void TTrackBar::SetSelEnd(int position) {
    if (position != selEnd_) {
        selEnd_ = position;
        update();
    }
}

void TTrackBar::SetMarkedRange(int from, int to) {
    if (from != markFrom_ || to != markTo_) {
        markFrom_ = from;
        markTo_ = to;
        update();
    }
}

void TTrackBar::paintEvent(QPaintEvent* event) {
    // An empty range would make share divide by zero, so only the slider is drawn then.
    if (maximum() > minimum()) {
        QPainter p(this);
        // share gives a value's clamped fraction of the range: for range 0..200, v = 50 gives
        // 0.25. It is scaled by the widget's full width, not by the thumb track that PixelOfValue
        // uses.
        const auto share = [this](int v) {
            return double(std::clamp(v, minimum(), maximum()) - minimum()) /
                   (maximum() - minimum());
        };
        if (selEnd_ > minimum()) {
            p.fillRect(QRectF(0, height() / 2.0 - 2, share(selEnd_) * width(), 4),
                       QColor(0, 120, 215));
        }
        // The marked stretch: a band wider than the played part, under it.
        if (markFrom_ <= markTo_) {
            const double left = share(markFrom_) * width();
            // The band is at least 2 pixels wide, so a range covering one value stays visible.
            const double right = std::max(left + 2, share(markTo_) * width());
            p.fillRect(QRectF(left, height() / 2.0 + 3, right - left, 3), QColor(255, 160, 0));
        }
        // The events: small red wedges pointing down at the groove.
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(TickColour());
        for (const Tick& t : ticks_) {
            const double x = PixelOfValue(t.value);
            const double tip = height() / 2.0 - 3;
            // Each wedge is 8 pixels wide and 6 tall, with its point 3 pixels above the middle.
            const QPointF wedge[] = {{x - 4, tip - 6}, {x + 4, tip - 6}, {x, tip}};
            p.drawPolygon(wedge, 3);
        }
    }
    // The slider is painted last, so its groove and thumb lie over the bands and wedges.
    QSlider::paintEvent(event);
}

TElidedCellTips::TElidedCellTips(QAbstractItemView* view) : QObject(view), view_(view) {
    // Cell tool tip events are delivered to the viewport, not to the view.
    view_->viewport()->installEventFilter(this);
}

bool TElidedCellTips::Elided(const QModelIndex& index) const {
    if (!index.isValid()) {
        return false;
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    const QVariant font = index.data(Qt::FontRole);
    // The cell's FontRole font is used when the model gives one, otherwise the view's font.
    const QFontMetrics metrics(font.isValid() ? font.value<QFont>() : view_->font());
    // The text margins the item delegate keeps on both sides.
    const int margin =
        view_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view_) + 1;
    // Example: if the margin comes to 3, text 120 pixels wide needs 126, which is more than a
    // 110-pixel cell, so it counts as elided.
    return metrics.horizontalAdvance(text) + 2 * margin > view_->visualRect(index).width();
}

bool TElidedCellTips::eventFilter(QObject* watched, QEvent* event) {
    if (watched != view_->viewport() || event->type() != QEvent::ToolTip) {
        return QObject::eventFilter(watched, event);
    }
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = view_->indexAt(help->pos());
    if (index.isValid() && !index.data(Qt::ToolTipRole).toString().isEmpty()) {
        // Returning false lets the view show the item's own tooltip.
        return false; // the item's own tip
    }
    if (Elided(index)) {
        QToolTip::showText(help->globalPos(), index.data(Qt::DisplayRole).toString(),
                           view_->viewport(), view_->visualRect(index));
    } else {
        // Hiding the tip keeps a tip from another cell from lingering; returning true below stops
        // the view's default tooltip.
        QToolTip::hideText();
    }
    return true;
}

TLevelBar::TLevelBar(QWidget* parent) : QWidget(parent), fall_(new QTimer(this)) {
    // The level falls one step every 30 ms while the timer runs.
    fall_->setInterval(30);
    connect(fall_, &QTimer::timeout, this, &TLevelBar::DecayStep);
}

void TLevelBar::SetPosition(int position) {
    position = std::clamp(position, 0, max_);
    position_ = position;
    // A rise shows at once, and so does any change when decay is 0; a fall with decay starts the
    // timer unless it is already running.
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
    // Example: shown 100, position 20, decay 0.5 gives 60, 40, 30, 25, 22.5, 21.25, 20.625, then
    // 20.3125, which is under 0.5 away and snaps to 20 as the timer stops. Decay 1 lands on the
    // position in one step.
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
    // Example: a shown level of 64 of 128 fills 100 pixels of a 200-pixel bar.
    const int filled = static_cast<int>(shown_ * width() / max_);
    // The colour depends on x, not on the level: the first 60% of the width is green, up to 85% is
    // yellow, and the rest is red.
    const int yellowFrom = width() * 60 / 100, redFrom = width() * 85 / 100;
    // Segments 2 pixels wide every 3 pixels leave a one-pixel gap, with a one-pixel border at the
    // top and bottom.
    for (int x = 0; x < filled; x += 3) {
        QColor c = x >= redFrom ? Qt::red : x >= yellowFrom ? Qt::yellow : Qt::green;
        p.fillRect(QRect(x, 1, 2, height() - 2), c);
    }
}

} // namespace tavolix
