#pragma once
// A person at the keyboard and in front of dialogs: keys go to the window
// that has the focus, as a keyboard's do, and a dialog that opens with its own
// event loop is acted on from inside that loop, as a person would while it
// waits for them.
#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <vector>

namespace tavolix::test {

// Types `text` into whatever window has the keyboard focus now.
inline void Type(const QString& text) {
    for (const QChar c : text) {
        QWindow* window = QGuiApplication::focusWindow();
        if (!window) {
            return;
        }
        QTest::keyClick(window, c.toLatin1());
    }
}

// A key (with modifiers) to the window that has the keyboard focus.
inline void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    if (QWindow* window = QGuiApplication::focusWindow()) {
        QTest::keyClick(window, key, modifiers);
    }
}

// A click in the middle of a widget. A click into a window that is not the
// active one makes it active first, as the window manager does.
inline void Click(QWidget* widget, Qt::MouseButton button = Qt::LeftButton) {
    if (QGuiApplication::focusWindow() != widget->window()->windowHandle()) {
        widget->window()->activateWindow();
        QApplication::processEvents();
    }
    QTest::mouseClick(widget, button, {}, widget->rect().center());
}

// Watches for modal dialogs and message boxes while it lives: each one that
// opens is handed to `act` once, from inside its own event loop (also one
// that opens while `act` deals with another). `act` closes it (a click on
// one of its buttons, Escape) unless it is left open on purpose; shown again
// later, it is handed over again.
class ModalWatcher {
public:
    explicit ModalWatcher(std::function<void(QWidget* modal)> act) : act_(std::move(act)) {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
        timer_.start();
    }
    ModalWatcher(const ModalWatcher&) = delete;
    ModalWatcher& operator=(const ModalWatcher&) = delete;
    int Seen() const { return seen_; }

private:
    void Look() {
        std::erase_if(handled_, [](const QPointer<QWidget>& w) { return !w || !w->isVisible(); });
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) {
            return;
        }
        for (const QPointer<QWidget>& w : handled_) {
            if (w == modal) {
                return;
            }
        }
        handled_.push_back(modal);
        ++seen_;
        // Acted on outside this timer's own call: a dialog opened by `act`
        // is then seen by the timer while `act` waits for it.
        QTimer::singleShot(0, modal, [this, modal] { act_(modal); });
    }
    std::function<void(QWidget*)> act_;
    QTimer timer_;
    std::vector<QPointer<QWidget>> handled_;
    int seen_ = 0;
};

// A click on a message box's button of the given role.
inline void Answer(QWidget* modal, QMessageBox::StandardButton button) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        if (QAbstractButton* b = box->button(button)) {
            Click(b);
        }
    }
}

} // namespace tavolix::test
