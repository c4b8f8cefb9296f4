#pragma once
// A label laid over the map that keeps its tooltip but hands presses, drags
// and the wheel to the map beneath it, so the corner it covers can still be
// clicked, dragged and zoomed.
#include <QLabel>
#include <QPointer>

namespace tavolix {

class MouseThroughLabel : public QLabel {
public:
    // `below` takes the mouse: the map's widget that receives its events.
    MouseThroughLabel(QWidget* below, QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // The widget that takes input for `below_` (a web view's is a child).
    QWidget* Receiver() const;
    void Hand(QMouseEvent* event);

    QPointer<QWidget> below_;
};

} // namespace tavolix
