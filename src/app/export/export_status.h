#pragma once
// The status area of the window's exports: the export texts of the status
// line, and the progress and Cancel of the one export running at a time (a
// clip or a copy). Every text comes from the language tables and is built
// again when the language changes while it is shown.
#include "app/main_window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

namespace tavolix {

namespace window_export {
// What an export text on the status line is about: a mark's text goes with
// the marks, an export's with the next export.
enum class ExportStatusKind { Mark, Export };
} // namespace window_export

struct TfrmMain::ExportArea {
    // The export text shown, as it is built in the current language.
    std::function<QString()> status;
    window_export::ExportStatusKind statusKind = window_export::ExportStatusKind::Export;
    QString statusShown; // as lblMessage got it, elided
    // An export or a copy holds the area from its start (before any
    // question) to its end.
    bool busy = false;
    std::function<void()> cancel;
    QElapsedTimer started;
    std::optional<double> share; // the progress shown, 0 … 1
    QElapsedTimer drawn;         // since the bar was last drawn
    bool drawDue = false;        // a later drawing of the bar is asked for
    // Where the status line lies while no progress is shown.
    QRect statusPlace;
};

namespace window_export {

// A key's text in the current language, English when none is chosen.
QString Text(const TfrmMain& w, int key);

// Shows an error that reached an export's handler in the error box.
void ShowHandlerError(TfrmMain& w, const std::exception& e);

// Runs body on the window's thread later, if the window is still there; an
// error it throws goes to the error box.
template <typename F> void OnWindow(QPointer<TfrmMain> window, F body) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [window = std::move(window), body = std::move(body)]() mutable {
            if (!window) {
                return;
            }
            try {
                body(*window);
            } catch (const std::exception& e) {
                ShowHandlerError(*window, e);
            }
        },
        Qt::QueuedConnection);
}

// Makes the progress bar and its Cancel in pnlTop, hidden while idle.
void BuildExportArea(TfrmMain& w);
// Cancel's text, the bar's width for its text and the texts shown, in the
// language just chosen.
void ApplyAreaLanguage(TfrmMain& w);

// Shows the text on the status line, cut in its middle to fit and whole
// under the mouse; the error box shows it as well with ShowStatusError.
void ShowStatus(TfrmMain& w, ExportStatusKind kind, std::function<QString()> text);
void ShowStatusError(TfrmMain& w, ExportStatusKind kind, std::function<QString()> text);
// Clears the status line when it still shows an export text of that kind.
void ClearStatus(TfrmMain& w, ExportStatusKind kind);

// True from Claim to Release: an export or a copy holds the area.
bool ExportRunning(const TfrmMain& w);
void Claim(TfrmMain& w);
// Shows the bar at 0 and Cancel, which calls cancel once.
void BeginProgress(TfrmMain& w, std::function<void()> cancel);
// The share done, 0 … 1, with the time left once it can be guessed.
void ShowProgress(TfrmMain& w, double share);
// Hides the bar and Cancel and frees the area.
void Release(TfrmMain& w);

// "m:ss" of a count of seconds (rounded, never negative).
QString MinutesSeconds(double seconds);
// The time left when `share` is done after `elapsed` seconds; nothing
// before a hundredth is done (the guess would be wild).
std::optional<double> SecondsLeft(double share, double elapsed);

} // namespace window_export
} // namespace tavolix
