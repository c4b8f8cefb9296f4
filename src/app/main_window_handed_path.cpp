// A later start of the program hands its folder or recording to this window
// (see main.cpp): the window comes to the front and opens it.
#include "app/main_window.h"

#include <QApplication>

namespace tavolix {

namespace {
// How often a path waiting for a dialog to close looks again.
constexpr int kRetryMs = 250;
} // namespace

void TfrmMain::prTakeHandedPath(const std::string& path) {
    if (FirstShowFailed()) {
        return;
    }
    // To the front, with the dialog that is open over it, if any.
    if (isMinimized()) {
        showNormal();
    }
    raise();
    activateWindow();
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
    if (path.empty()) {
        return;
    }
    handedPath = path; // a later one replaces one still waiting
    prOpenHandedPath();
}

void TfrmMain::prOpenHandedPath() {
    if (!handedPath) {
        return;
    }
    // A load would change the window under an open dialog or menu.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
        if (!tmHandedPath) {
            tmHandedPath = new QTimer(this); // owned by the window
            tmHandedPath->setSingleShot(true);
            tmHandedPath->setInterval(kRetryMs);
            connect(tmHandedPath, &QTimer::timeout, this,
                    [this] { Guarded([this] { prOpenHandedPath(); }); });
        }
        tmHandedPath->start();
        return;
    }
    const std::string path = std::move(*handedPath);
    handedPath.reset();
    prOpenPath(path);
}

} // namespace tavolix
