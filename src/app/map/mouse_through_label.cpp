/*
 * Forwards presses, releases, double clicks, button-held moves and wheel turns from the label to
 * the widget beneath it. Each event is rebuilt with its position mapped from global coordinates
 * into the receiver's own, and the original takes the receiver's acceptance. Moves with no button
 * held stay with the label, so its tooltip still shows.
 */
#include "app/map/mouse_through_label.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWheelEvent>

namespace tavolix {

MouseThroughLabel::MouseThroughLabel(QWidget* below, QWidget* parent)
    : QLabel(parent), below_(below) {}

QWidget* MouseThroughLabel::Receiver() const {
    if (!below_) {
        return nullptr;
    }
    // A widget with a focus proxy gets the event on that proxy instead. Once the widget beneath is
    // deleted, the QPointer turns null and events are ignored.
    return below_->focusProxy() ? below_->focusProxy() : below_.data();
}

void MouseThroughLabel::Hand(QMouseEvent* event) {
    QWidget* receiver = Receiver();
    if (!receiver) {
        event->ignore();
        return;
    }
    const QPointF global = event->globalPosition();
    QMouseEvent handed(event->type(), receiver->mapFromGlobal(global), global, event->button(),
                       event->buttons(), event->modifiers(), event->pointingDevice());
    QCoreApplication::sendEvent(receiver, &handed);
    // Copying the acceptance back lets Qt pass an ignored press on to the label's parent as usual.
    event->setAccepted(handed.isAccepted());
}

void MouseThroughLabel::mousePressEvent(QMouseEvent* event) {
    Hand(event);
}

void MouseThroughLabel::mouseReleaseEvent(QMouseEvent* event) {
    Hand(event);
}

void MouseThroughLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    Hand(event);
}

void MouseThroughLabel::mouseMoveEvent(QMouseEvent* event) {
    // Only a drag: a hover over the label shows the label's own tooltip.
    if (event->buttons() != Qt::NoButton) {
        Hand(event);
    }
}

void MouseThroughLabel::wheelEvent(QWheelEvent* event) {
    QWidget* receiver = Receiver();
    if (!receiver) {
        event->ignore();
        return;
    }
    const QPointF global = event->globalPosition();
    QWheelEvent handed(receiver->mapFromGlobal(global), global, event->pixelDelta(),
                       event->angleDelta(), event->buttons(), event->modifiers(), event->phase(),
                       event->inverted(), event->source(), event->pointingDevice());
    QCoreApplication::sendEvent(receiver, &handed);
    event->setAccepted(handed.isAccepted());
}

} // namespace tavolix
