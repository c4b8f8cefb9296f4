/*
 * Paints the player's current picture, centred on black, over the whole of its parent. The
 * constructor installs the widget as an event filter on the parent, so every parent resize runs
 * fitToParent. fitToParent copies the parent's rect and tells the player the new output size.
 * resizeEvent reports the size as well. Each paint asks the player for CurrentPicture and shrinks
 * it only when it is larger than the widget.
 */
#include "player/ff_video_widget.h"

#include "player/ff_player.h"

#include <QEvent>
#include <QPainter>

namespace tavolix {

TFFVideoWidget::TFFVideoWidget(TFFPlayer* player, QWidget* parent)
    : QWidget(parent), player_(player) {
    // paintEvent fills the whole rect with black before drawing, so Qt need not clear the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Mouse work (zoom, double click) belongs to the panel underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The parent is dereferenced here, so it must not be null.
    parent->installEventFilter(this);
}

void TFFVideoWidget::fitToParent() {
    if (parentWidget()) {
        setGeometry(parentWidget()->rect());
    }
    if (player_) {
        player_->SetOutputSize(width(), height());
    }
}

bool TFFVideoWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        fitToParent();
    }
    // The event is passed on rather than consumed, so the parent still gets its own resize
    // handling.
    return QWidget::eventFilter(watched, event);
}

void TFFVideoWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (player_) {
        player_->SetOutputSize(width(), height());
    }
}

void TFFVideoWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QImage image = player_ ? player_->CurrentPicture() : QImage();
    if (image.isNull()) {
        return;
    }
    QSize size = image.size();
    // For example, a 1920x1080 picture in a 1280x1080 widget scales to 1280x720 and is drawn at x
    // 0, y 180.
    if (size.width() > width() || size.height() > height()) {
        // Only while a resize waits for pictures at the new size.
        size.scale(this->size(), Qt::KeepAspectRatio);
    }
    const QRect target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                       size.height());
    painter.drawImage(target, image);
}

} // namespace tavolix
