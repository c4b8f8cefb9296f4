// Marks on the drive and the export of a stretch of it from the window: a
// clip with the telemetry in the picture, or the route as a file. Both run on
// workers; the window only asks, shows the progress and reports the end.
#include "app/export/clip_export_dialog.h"
#include "app/export/window_stretch.h"
#include "app/main_window.h"
#include "export/clip_export_job.h"
#include "export/file_copy.h"
#include "export/overlay_painter.h"
#include "export/recording_telemetry.h"
#include "export/route_export.h"
#include "export/telemetry_overlay.h"
#include "player/ff_player.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <thread>

namespace tavolix {

using window_export::ChosenStretch;
using window_export::IndexOf;
using window_export::ListedRecordings;
using window_export::SelectedRows;

namespace {

constexpr const char* kExportSection = "EXPORT";
constexpr const char* kExportDirKey = "DIR";

QString FromPath(const std::string& path) {
    return QFile::decodeName(path.c_str());
}

std::string ToPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString MinutesSeconds(double seconds) {
    const int s = std::max(0, int(std::lround(seconds)));
    return QString("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QChar('0'));
}

// Runs `body` on the window's thread later, if the window is still there.
template <typename F> void OnWindow(QPointer<TfrmMain> window, F body) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [window = std::move(window), body = std::move(body)]() mutable {
            if (window) {
                body(*window);
            }
        },
        Qt::QueuedConnection);
}

// Cancels a running export when the window goes: the job removes its
// unfinished file instead of writing on for nobody.
class ExportCanceller final : public QObject {
public:
    static constexpr const char* kName = "exportCanceller";
    explicit ExportCanceller(QObject* parent) : QObject(parent) { setObjectName(kName); }
    ~ExportCanceller() override {
        if (const auto job = job_.lock()) {
            job->Cancel();
        }
    }
    void Watch(const std::shared_ptr<exporting::ClipExportJob>& job) { job_ = job; }

private:
    std::weak_ptr<exporting::ClipExportJob> job_;
};

void ShowStatus(TfrmMain& w, const QString& text) {
    w.lblMessage->setText(
        w.lblMessage->fontMetrics().elidedText(text, Qt::ElideMiddle, w.lblMessage->width()));
    w.lblMessage->setToolTip(text);
}

void ShowError(TfrmMain& w, const QString& text) {
    ShowStatus(w, text);
    if (w.Env().showError) {
        w.Env().showError(text);
    }
}

} // namespace

void TfrmMain::BuildClipExport() {
    mnuClip = new QMenu(this);
    mnuClip->setObjectName("mnuClip");
    mnuMarkIn = mnuClip->addAction("Set in mark here\tI", this, [this] { prSetMark(true); });
    mnuMarkOut = mnuClip->addAction("Set out mark here\tO", this, [this] { prSetMark(false); });
    mnuClip->addSeparator();
    mnuExportClip =
        mnuClip->addAction("Export clip…", this, [this] { Guarded([&] { prExportClip(); }); });
    mnuExportRoute =
        mnuClip->addAction("Export route…", this, [this] { Guarded([&] { prExportRoute(); }); });
    connect(mnuClip, &QMenu::aboutToShow, this, [this] {
        const bool playing = !playbackSequence.FrontFile().empty();
        mnuMarkIn->setEnabled(playing);
        mnuMarkOut->setEnabled(playing);
        const bool any = playing || markIn || markOut || !SelectedRows(*this).empty();
        mnuExportClip->setEnabled(any && !(clipJob && !clipJob->Finished()));
        mnuExportRoute->setEnabled(any);
    });
    // Several recordings can be chosen for an export (shift or control click);
    // the focused row is still the one that plays.
    grdFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The grid's rows show this menu through the grid's one row menu
    // (grdFilesContextMenu), which offers a repair instead where one is due.
    pnlFront->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pnlFront, &QWidget::customContextMenuRequested, this,
            [this](QPoint at) { mnuClip->popup(pnlFront->mapToGlobal(at)); });

    // The running export beside the status text; hidden when idle.
    prbExport = new QProgressBar(pnlTop);
    prbExport->setObjectName("prbExport");
    prbExport->setGeometry(1000, 11, 126, 18);
    prbExport->setRange(0, 1000);
    prbExport->setTextVisible(true);
    prbExport->hide();
    btnCancelExport = new QToolButton(pnlTop);
    btnCancelExport->setObjectName("btnCancelExport");
    btnCancelExport->setGeometry(1130, 10, 60, 20);
    btnCancelExport->setText("Cancel");
    btnCancelExport->hide();
    connect(btnCancelExport, &QToolButton::clicked, this, [this] { prCancelExport(); });

    // The bar shows the marks of each file as it opens.
    connect(playFront, &TFFPlayer::OnFileOpen, this, [this] { prShowMarks(); });

    ChooseExportFile = [this](const std::string& start,
                              const QString& filter) -> std::optional<std::string> {
        const QString chosen =
            QFileDialog::getSaveFileName(this, QString(), FromPath(start), filter);
        if (chosen.isEmpty()) {
            return std::nullopt;
        }
        return ToPath(chosen);
    };
    RunExportDialog = [](TClipExportDialog& dialog) { return dialog.exec() == QDialog::Accepted; };
}

void TfrmMain::prSetMark(bool in) {
    if (playbackSequence.FrontFile().empty()) {
        return;
    }
    const exporting::Mark mark{playbackSequence.FrontFile(),
                               double(std::max<std::int64_t>(0, playbackSequence.LastPosition())) /
                                   1e6};
    (in ? markIn : markOut) = mark;
    // A mark on the wrong side of the other one starts a new stretch.
    if (markIn && markOut) {
        const std::vector<std::string> list = ListedRecordings(*this);
        const auto inAt = std::make_pair(IndexOf(list, markIn->file), markIn->seconds);
        const auto outAt = std::make_pair(IndexOf(list, markOut->file), markOut->seconds);
        if (outAt < inAt) {
            (in ? markOut : markIn).reset();
        }
    }
    const QString name = QFileInfo(FromPath(mark.file)).fileName();
    ShowStatus(
        *this,
        QString("%1 mark: %2 at %3 s").arg(in ? "In" : "Out", name).arg(mark.seconds, 0, 'f', 1));
    prShowMarks();
}

void TfrmMain::prShowMarks() {
    const std::vector<std::string> list = ListedRecordings(*this);
    const auto current = IndexOf(list, playbackSequence.FrontFile());
    if ((!markIn && !markOut) || current < 0 || playbackSequence.Duration() <= 0) {
        trkBar->SetMarkedRange(0, -1);
        return;
    }
    const auto inAt = markIn ? IndexOf(list, markIn->file) : std::ptrdiff_t(0);
    const auto outAt = markOut ? IndexOf(list, markOut->file) : std::ptrdiff_t(list.size() - 1);
    // A lone mark covers its own recording only.
    const auto first = markIn ? inAt : outAt;
    const auto last = markOut ? outAt : inAt;
    if (first < 0 || last < 0 || current < first || current > last) {
        trkBar->SetMarkedRange(0, -1);
        return;
    }
    const auto units = [this](double seconds) {
        return int(
            std::lround(seconds * 1e6 / double(playbackSequence.Duration()) * trkBar->maximum()));
    };
    const int from = markIn && current == first ? units(markIn->seconds) : trkBar->minimum();
    const int to = markOut && current == last ? units(markOut->seconds) : trkBar->maximum();
    trkBar->SetMarkedRange(from, to);
}

namespace {

// The folder the chooser starts in: where the last export went, else the
// videos or the home folder; never the scratch folder.
std::string ExportStartFolder(TfrmMain& w) {
    const std::string last =
        w.Config().FileExists() ? w.Config().ReadString(kExportSection, kExportDirKey, "") : "";
    return SaveStartFolder(last,
                           ToPath(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation)),
                           ToPath(QDir::homePath()), w.gstrExePath + "temp");
}

// A target in the start folder named after the first recording of the
// stretch the dialog offers first.
std::string SuggestedTarget(TfrmMain& w, const std::string& extension) {
    std::string first = w.markIn ? w.markIn->file : w.playbackSequence.FrontFile();
    if (first.empty() && !SelectedRows(w).empty()) {
        first = w.RowPath(SelectedRows(w).front());
    }
    const std::string base =
        first.empty() ? "clip" : ToPath(QFileInfo(FromPath(first)).completeBaseName());
    return (std::filesystem::path(ExportStartFolder(w)) / (base + extension)).string();
}

void PrepareDialog(TfrmMain& w, TClipExportDialog& dialog, const std::string& extension) {
    dialog.SetAvailable(w.markIn || w.markOut, !w.playbackSequence.FrontFile().empty(),
                        !SelectedRows(w).empty());
    dialog.SetTarget(SuggestedTarget(w, extension));
}

// The scratch folder is emptied at every start: nothing is exported there.
bool InScratchFolder(const TfrmMain& w, const std::string& target) {
    std::error_code ec;
    const auto scratch = std::filesystem::weakly_canonical(w.gstrExePath + "temp", ec);
    const auto folder =
        std::filesystem::weakly_canonical(std::filesystem::absolute(target, ec).parent_path(), ec);
    return !ec && folder == scratch;
}

// The target may be written: not in the scratch folder, and an existing file
// only when the user agrees to replace it.
bool AcceptTarget(TfrmMain& w, const std::string& target) {
    if (InScratchFolder(w, target)) {
        ShowError(w, "The program's temporary folder is emptied at every start; choose "
                     "another folder.");
        return false;
    }
    return !std::filesystem::exists(target) || (w.ConfirmReplace && w.ConfirmReplace(target));
}

void RememberFolder(TfrmMain& w, const std::string& target) {
    w.Config().WriteString(kExportSection, kExportDirKey,
                           std::filesystem::path(target).parent_path().string());
}

} // namespace

void TfrmMain::prExportClip() {
    if (clipJob && !clipJob->Finished()) {
        return;
    }
    TClipExportDialog dialog(TClipExportDialog::Kind::Clip, this, [this](const std::string& shown) {
        return ChooseExportFile ? ChooseExportFile(shown, "MP4 video (*.mp4)")
                                : std::optional<std::string>();
    });
    PrepareDialog(*this, dialog, ".mp4");
    if (!RunExportDialog || !RunExportDialog(dialog)) {
        return;
    }
    std::string error;
    const exporting::Stretch stretch = ChosenStretch(*this, dialog.ChosenSource(), &error);
    const std::string target = dialog.Target();
    if (stretch.empty()) {
        ShowError(*this, FromPath(error));
        return;
    }
    if (!AcceptTarget(*this, target)) {
        return;
    }
    RememberFolder(*this, target);

    exporting::ClipOptions options;
    options.size = dialog.Size();
    options.overlayEdge = dialog.Edge();
    if (auto fields = dialog.Overlay()) {
        fields->speedUnit = gintSpeedUnit;
        fields->defaultLat = gdblDefaultLAT;
        fields->defaultLon = gdblDefaultLON;
        // The telemetry is read on the export's thread, at its first picture.
        auto text = std::make_shared<std::optional<exporting::TelemetryOverlayText>>();
        options.overlayText = [text, fields = *fields,
                               stretch](const exporting::ClipMoment& moment) {
            if (!*text) {
                std::vector<route::FileTelemetry> pieces;
                for (const auto& piece : stretch) {
                    pieces.push_back(route::ReadFileTelemetry(piece.file, std::nullopt));
                }
                text->emplace(fields, std::move(pieces));
            }
            return (**text)(moment);
        };
        options.overlayPainter = exporting::PaintOverlayLines;
    }

    prbExport->setValue(0);
    prbExport->setFormat("%p%");
    prbExport->show();
    btnCancelExport->setEnabled(true);
    btnCancelExport->show();
    ShowStatus(*this, "Exporting " + QFileInfo(FromPath(target)).fileName());

    QPointer<TfrmMain> self(this);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    exporting::ClipExportJob::Callbacks callbacks;
    callbacks.progress = [self, started](double done, double total) {
        OnWindow(self, [done, total, started](TfrmMain& w) {
            if (total <= 0 || !w.prbExport->isVisible()) {
                return;
            }
            const double share = std::clamp(done / total, 0.0, 1.0);
            w.prbExport->setValue(int(share * 1000));
            const double elapsed = started->elapsed() / 1000.0;
            if (share > 0.01) {
                w.prbExport->setFormat("%p% · " + MinutesSeconds(elapsed * (1 - share) / share) +
                                       " left");
            }
        });
    };
    callbacks.finished = [self, target](const exporting::ClipResult& result) {
        OnWindow(self, [result, target](TfrmMain& w) {
            w.prbExport->hide();
            w.btnCancelExport->hide();
            const QString name = FromPath(target);
            switch (result.outcome) {
            case exporting::ClipOutcome::Written:
                ShowStatus(
                    w, QString("Clip saved (%1 s): %2").arg(result.seconds, 0, 'f', 1).arg(name));
                break;
            case exporting::ClipOutcome::Cancelled:
                ShowStatus(w, "Clip export cancelled");
                break;
            case exporting::ClipOutcome::Failed:
                ShowError(w,
                          "The clip could not be written: " + QString::fromStdString(result.error));
                break;
            }
        });
    };
    clipJob = exporting::ClipExportJob::Start(retiredThreads, stretch, target, std::move(options),
                                              std::move(callbacks));
    // Without a meta-object of its own it is found by its name.
    auto* canceller = static_cast<ExportCanceller*>(
        findChild<QObject*>(ExportCanceller::kName, Qt::FindDirectChildrenOnly));
    if (!canceller) {
        canceller = new ExportCanceller(this);
    }
    canceller->Watch(clipJob);
}

void TfrmMain::prCancelExport() {
    if (clipJob) {
        clipJob->Cancel();
        btnCancelExport->setEnabled(false);
    }
}

void TfrmMain::prExportRoute() {
    TClipExportDialog dialog(
        TClipExportDialog::Kind::Route, this, [this](const std::string& shown) {
            return ChooseExportFile ? ChooseExportFile(shown, "GPS route (*.gpx *.kml *.csv)")
                                    : std::optional<std::string>();
        });
    PrepareDialog(*this, dialog, ".gpx");
    if (!RunExportDialog || !RunExportDialog(dialog)) {
        return;
    }
    std::string error;
    exporting::Stretch stretch = ChosenStretch(*this, dialog.ChosenSource(), &error);
    const std::string target = dialog.Target();
    if (stretch.empty()) {
        ShowError(*this, FromPath(error));
        return;
    }
    if (!AcceptTarget(*this, target)) {
        return;
    }
    RememberFolder(*this, target);
    ShowStatus(*this, "Writing the route to " + QFileInfo(FromPath(target)).fileName());
    // The recordings are read on a thread of the window's reaper; it
    // reports to the window if that is still there.
    retiredThreads.RetireTask([window = QPointer<TfrmMain>(this), target, format = dialog.Format(),
                               stretch = std::move(stretch)]() mutable {
        std::string failure;
        std::vector<std::string> unread;
        const bool written = exporting::WriteRouteFile(target, format, stretch, &failure, &unread);
        OnWindow(std::move(window), [written, failure, unread, target](TfrmMain& w) {
            if (!written) {
                ShowError(w, "The route could not be written: " + QString::fromStdString(failure));
                return;
            }
            QString text = "Route saved: " + FromPath(target);
            if (!unread.empty()) {
                text += QString(" (%1 recording(s) could not be read)").arg(unread.size());
            }
            ShowStatus(w, text);
        });
    });
}

} // namespace tavolix
