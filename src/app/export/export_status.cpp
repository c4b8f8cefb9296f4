/*
 * Runs the main window's export status area, with all its state in the window's ExportArea. The
 * status line holds a text function rather than a string, so the text can be built again when the
 * language changes. StatusStillShown checks whether the label still shows what was last rendered;
 * if other code has written the label since, it is neither redrawn nor cleared. An export goes
 * through Claim or BeginProgress, then ShowProgress any number of times, then Release.
 * ShowProgress does nothing unless BeginProgress has set share, and it draws the bar at most every
 * 50 ms.
 */
#include "app/export/export_status.h"

#include "settings/texts_export.h"

#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <utility>

namespace tavolix::window_export {

namespace {

constexpr int kCancelKey = 159;
constexpr int kGap = 6;
constexpr qint64 kDrawIntervalMs = 50;

TfrmMain::ExportArea& Area(TfrmMain& w) {
    return *w.exportArea;
}

QString BarFormat(const TfrmMain& w, std::optional<double> secondsLeft) {
    // QProgressBar replaces %p with the percent, and the time-left text filled with m:ss is
    // appended once it can be guessed.
    QString format = QStringLiteral("%p%");
    if (secondsLeft) {
        format += QStringLiteral(" · ") + Text(w, kTimeLeftKey).arg(MinutesSeconds(*secondsLeft));
    }
    return format;
}

// While an export runs the status line moves up (BeginProgress), and the
// bar with Cancel at its right takes the line below it, as wide as the
// status line.
void LayOut(TfrmMain& w) {
    const QRect place = Area(w).statusPlace;
    // Cancel is at least 60 px wide, or its text's width plus 20 px. The bar ends kGap px to its
    // left, and the fixed y places both on the second line.
    const int cancelWidth =
        std::max(60, w.btnCancelExport->fontMetrics().horizontalAdvance(Text(w, kCancelKey)) + 20);
    w.btnCancelExport->setGeometry(place.right() + 1 - cancelWidth, 21, cancelWidth, 18);
    w.prbExport->setGeometry(place.left(), 22, place.width() - cancelWidth - kGap, 16);
}

bool StatusStillShown(TfrmMain& w) {
    const auto& a = Area(w);
    // A null status means cleared. A label text that differs means something else wrote the label,
    // so it is not this area's to touch.
    return a.status && w.lblMessage->text() == a.statusShown;
}

void RenderStatus(TfrmMain& w) {
    auto& a = Area(w);
    const QString full = a.status();
    a.statusShown =
        w.lblMessage->fontMetrics().elidedText(full, Qt::ElideMiddle, w.lblMessage->width());
    w.lblMessage->setText(a.statusShown);
    w.lblMessage->setToolTip(full);
}

void RenderProgress(TfrmMain& w) {
    const auto& a = Area(w);
    if (!a.share) {
        return;
    }
    // The range is 0..1000 from BuildExportArea, so a share of 0.4567 shows as 457.
    w.prbExport->setValue(int(std::lround(*a.share * w.prbExport->maximum())));
    w.prbExport->setFormat(BarFormat(w, SecondsLeft(*a.share, a.started.elapsed() / 1000.0)));
}

} // namespace

QString Text(const TfrmMain& w, int key) {
    const QString text = w.LangText(key);
    // An empty text in the current language falls back to the English table.
    return text.isEmpty() ? QString::fromStdString(w.gstlENG().Value(key)) : text;
}

void ShowHandlerError(TfrmMain& w, const std::exception& e) {
    if (w.Env().showError) {
        w.Env().showError(QString::fromUtf8(e.what()));
    }
}

QString MinutesSeconds(double seconds) {
    // A negative count is clamped to 0; 125.4 rounds to 125 and shows "2:05".
    const long s = std::max(0L, std::lround(seconds));
    return QString("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QChar('0'));
}

std::optional<double> SecondsLeft(double share, double elapsed) {
    // The negated comparisons also reject NaN. For example, a share of 0.25 after 30 s gives 30 ×
    // 0.75 / 0.25 = 90 s left.
    if (!(share >= 0.01) || !(elapsed >= 0)) {
        return std::nullopt;
    }
    return elapsed * (1 - std::min(share, 1.0)) / share;
}

void BuildExportArea(TfrmMain& w) {
    w.exportArea = std::make_shared<TfrmMain::ExportArea>();
    w.exportArea->statusPlace = w.lblMessage->geometry();
    w.prbExport = new QProgressBar(w.pnlTop);
    w.prbExport->setObjectName("prbExport");
    w.prbExport->setRange(0, 1000);
    w.prbExport->setTextVisible(true);
    w.prbExport->setAlignment(Qt::AlignCenter);
    w.prbExport->hide();
    w.btnCancelExport = new QToolButton(w.pnlTop);
    w.btnCancelExport->setObjectName("btnCancelExport");
    w.btnCancelExport->hide();
    QObject::connect(w.btnCancelExport, &QToolButton::clicked, &w, [&w] {
        auto& a = Area(w);
        if (a.cancel) {
            // exchange empties cancel before calling it, so a second click finds nothing to call.
            // The button stays disabled until the next BeginProgress.
            std::exchange(a.cancel, nullptr)();
        }
        w.btnCancelExport->setEnabled(false);
    });
}

void ApplyAreaLanguage(TfrmMain& w) {
    w.btnCancelExport->setText(Text(w, kCancelKey));
    LayOut(w);
    RenderProgress(w);
    if (StatusStillShown(w)) {
        RenderStatus(w);
    }
}

void ShowStatus(TfrmMain& w, ExportStatusKind kind, std::function<QString()> text) {
    auto& a = Area(w);
    a.status = std::move(text);
    a.statusKind = kind;
    RenderStatus(w);
}

void ShowStatusError(TfrmMain& w, ExportStatusKind kind, std::function<QString()> text) {
    ShowStatus(w, kind, std::move(text));
    if (w.Env().showError) {
        // The tooltip holds the full, unelided text that RenderStatus just set.
        w.Env().showError(w.lblMessage->toolTip());
    }
}

void ClearStatus(TfrmMain& w, ExportStatusKind kind) {
    auto& a = Area(w);
    // The label is cleared only while it shows this text. The function is dropped whenever the
    // kind matches, even if the label changed.
    if (StatusStillShown(w) && a.statusKind == kind) {
        w.lblMessage->clear();
        w.lblMessage->setToolTip(QString());
    }
    if (a.statusKind == kind) {
        a.status = nullptr;
    }
}

bool ExportRunning(const TfrmMain& w) {
    return w.exportArea->busy;
}

void Claim(TfrmMain& w) {
    Area(w).busy = true;
}

void BeginProgress(TfrmMain& w, std::function<void()> cancel) {
    auto& a = Area(w);
    a.busy = true;
    a.cancel = std::move(cancel);
    a.started.start();
    a.drawn.invalidate();
    // A set share enables ShowProgress, and the invalidated timer lets the first report draw at
    // once.
    a.share = 0.0;
    // Moves the label so its top sits at y 3, keeping its x, width and height.
    w.lblMessage->setGeometry(a.statusPlace.translated(0, 3 - a.statusPlace.top()));
    w.prbExport->show();
    w.btnCancelExport->setEnabled(true);
    w.btnCancelExport->show();
    ApplyAreaLanguage(w);
}

void ShowProgress(TfrmMain& w, double share) {
    auto& a = Area(w);
    // Reports before BeginProgress or after Release are dropped, such as a queued progress that
    // arrives after the end.
    if (!a.share) {
        return;
    }
    a.share = std::clamp(share, 0.0, 1.0);
    // A copy from the cache reports a thousand times in a fraction of a
    // second, and each new value repaints the bar at once: it is drawn at
    // most every kDrawIntervalMs, with the latest share.
    const qint64 since = a.drawn.isValid() ? a.drawn.elapsed() : kDrawIntervalMs;
    // A share of 1.0 is drawn at once. Drawn 20 ms ago, the timer fires in 30 ms, and reports in
    // between only update share.
    if (since < kDrawIntervalMs && *a.share < 1.0) {
        if (!a.drawDue) {
            a.drawDue = true;
            QTimer::singleShot(int(kDrawIntervalMs - since), &w, [&w] {
                auto& due = Area(w);
                due.drawDue = false;
                // Release may have reset share before the timer fires; then nothing is drawn.
                if (due.share) {
                    RenderProgress(w);
                    due.drawn.start();
                }
            });
        }
        return;
    }
    RenderProgress(w);
    a.drawn.start();
}

void Release(TfrmMain& w) {
    auto& a = Area(w);
    const bool shown = StatusStillShown(w);
    a.busy = false;
    a.cancel = nullptr;
    a.share.reset();
    w.prbExport->hide();
    w.btnCancelExport->hide();
    w.lblMessage->setGeometry(a.statusPlace);
    // A text that is still shown is laid again into the label at its restored place.
    if (shown) {
        RenderStatus(w);
    }
}

} // namespace tavolix::window_export
