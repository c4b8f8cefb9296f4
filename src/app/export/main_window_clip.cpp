// Marks on the drive and the export of a stretch of it from the window: a
// clip with the telemetry in the picture, or the route as a file. Both run on
// workers; the window only asks, shows the progress and reports the end.
#include "app/export/clip_export_dialog.h"
#include "app/export/export_choices.h"
#include "app/export/export_status.h"
#include "app/export/window_stretch.h"
#include "app/main_window.h"
#include "export/clip_export_job.h"
#include "export/file_copy.h"
#include "export/file_copy_job.h"
#include "export/overlay_painter.h"
#include "export/recording_telemetry.h"
#include "export/route_export.h"
#include "export/telemetry_overlay.h"
#include "export/write_target.h"
#include "player/ff_player.h"
#include "settings/texts_clip.h"
#include "settings/texts_export.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>
#include <filesystem>

namespace tavolix {

using window_export::ChosenStretch;
using window_export::ExportStatusKind;
using window_export::IndexOf;
using window_export::ListedRecordings;
using window_export::OnWindow;
using window_export::SelectedRows;
using window_export::Text;

namespace {

constexpr const char* kExportSection = "EXPORT";
constexpr const char* kExportDirKey = "DIR";

QString FromPath(const std::string& path) {
    return QFile::decodeName(path.c_str());
}

std::string ToPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString FileName(const std::string& path) {
    return QFileInfo(FromPath(path)).fileName();
}

// Tells the window which grid row a context menu is for, before the grid
// shows it: the row under the mouse, or the current one from the keyboard.
class RowMenuWatcher final : public QObject {
public:
    explicit RowMenuWatcher(TfrmMain& w) : QObject(&w), w_(w) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ContextMenu) {
            const auto* menu = static_cast<QContextMenuEvent*>(event);
            w_.clipMenuRow =
                menu->reason() == QContextMenuEvent::Mouse && watched == w_.grdFiles->viewport()
                    ? w_.grdFiles->indexAt(menu->pos()).row()
                    : w_.grdFiles->currentIndex().row();
        }
        return false;
    }

private:
    TfrmMain& w_;
};

// Sets a mark and shows it; a mark on the wrong side of the other one
// starts a new stretch.
void SetMark(TfrmMain& w, bool in, const exporting::Mark& mark) {
    (in ? w.markIn : w.markOut) = mark;
    if (w.markIn && w.markOut) {
        const std::vector<std::string> list = ListedRecordings(w);
        const auto inAt = std::make_pair(IndexOf(list, w.markIn->file), w.markIn->seconds);
        const auto outAt = std::make_pair(IndexOf(list, w.markOut->file), w.markOut->seconds);
        if (outAt < inAt) {
            (in ? w.markOut : w.markIn).reset();
        }
    }
    window_export::ShowStatus(w, ExportStatusKind::Mark, [&w, in, mark] {
        const QString name = FileName(mark.file);
        if (std::isinf(mark.seconds)) {
            return Text(w, kOutMarkAtEndStatusKey).arg(name);
        }
        return Text(w, in ? kInMarkStatusKey : kOutMarkStatusKey)
            .arg(name, QString::number(mark.seconds, 'f', 1));
    });
    w.prShowMarks();
}

// The marks name listed recordings only: when a load or a removed card
// takes their rows away, they go.
void DropMarksOfGoneRows(TfrmMain& w) {
    if (!w.markIn && !w.markOut) {
        return;
    }
    const std::vector<std::string> list = ListedRecordings(w);
    const auto gone = [&](const std::optional<exporting::Mark>& m) {
        return m && IndexOf(list, m->file) < 0;
    };
    if (gone(w.markIn) || gone(w.markOut)) {
        w.prClearMarks();
    }
}

} // namespace

void TfrmMain::BuildClipExport() {
    mnuClip = new QMenu(this);
    mnuClip->setObjectName("mnuClip");
    const auto markAction = [this](bool in) {
        return [this, in] {
            Guarded([&] {
                if (clipMenuRow >= 0) {
                    prSetMarkAtRow(in, clipMenuRow);
                } else {
                    prSetMark(in);
                }
            });
        };
    };
    mnuMarkIn = mnuClip->addAction(QString(), this, markAction(true));
    mnuMarkOut = mnuClip->addAction(QString(), this, markAction(false));
    // The window's keys set the marks; the menu shows them beside the items.
    for (auto [action, key] : {std::pair{mnuMarkIn, Qt::Key_I}, std::pair{mnuMarkOut, Qt::Key_O}}) {
        action->setShortcut(QKeySequence(key));
        action->setShortcutContext(Qt::WidgetShortcut);
    }
    mnuClearMarks = mnuClip->addAction(QString(), this, [this] { prClearMarks(); });
    mnuClip->addSeparator();
    mnuExportClip =
        mnuClip->addAction(QString(), this, [this] { Guarded([&] { prExportClip(); }); });
    mnuExportRoute =
        mnuClip->addAction(QString(), this, [this] { Guarded([&] { prExportRoute(); }); });
    connect(mnuClip, &QMenu::aboutToShow, this, [this] {
        // In the language chosen, also where none of the three is.
        prApplyExportLang();
        const bool playing = !playbackSequence.FrontFile().empty();
        const bool onRow = clipMenuRow >= 0 && clipMenuRow < GridRowCount();
        mnuMarkIn->setEnabled(onRow || playing);
        mnuMarkOut->setEnabled(onRow || playing);
        mnuClearMarks->setEnabled(markIn || markOut);
        const bool any = playing || markIn || markOut || !SelectedRows(*this).empty();
        mnuExportClip->setEnabled(any && !window_export::ExportRunning(*this));
        mnuExportRoute->setEnabled(any);
    });
    // Several recordings can be chosen for an export (shift or control click);
    // the focused row is still the one that plays.
    grdFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The grid's rows show this menu through the grid's one row menu
    // (grdFilesContextMenu), which offers a repair instead where one is due;
    // the row it is for is taken before.
    auto* watcher = new RowMenuWatcher(*this);
    grdFiles->installEventFilter(watcher);
    grdFiles->viewport()->installEventFilter(watcher);
    pnlFront->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pnlFront, &QWidget::customContextMenuRequested, this, [this](QPoint at) {
        clipMenuRow = -1;
        mnuClip->popup(pnlFront->mapToGlobal(at));
    });
    prWatchGridForMarks();

    window_export::BuildExportArea(*this);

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

void TfrmMain::prApplyExportLang() {
    if (!mnuClip) {
        return; // not built yet
    }
    const std::pair<QAction*, int> items[] = {
        {mnuMarkIn, kMarkInMenuKey},           {mnuMarkOut, kMarkOutMenuKey},
        {mnuClearMarks, kClearMarksMenuKey},   {mnuExportClip, kExportClipMenuKey},
        {mnuExportRoute, kExportRouteMenuKey},
    };
    for (const auto& [action, key] : items) {
        action->setText(Text(*this, key));
    }
    window_export::ApplyAreaLanguage(*this);
}

void TfrmMain::prCancelExports() {
    if (clipJob) {
        clipJob->Cancel();
    }
    if (copyJob) {
        copyJob->Cancel();
    }
}

void TfrmMain::prSetMark(bool in) {
    if (playbackSequence.FrontFile().empty()) {
        return;
    }
    SetMark(*this, in,
            {playbackSequence.FrontFile(),
             double(std::max<std::int64_t>(0, playbackSequence.LastPosition())) / 1e6});
}

void TfrmMain::prSetMarkAtRow(bool in, int row) {
    const std::string file = RowPath(row);
    if (file.empty()) {
        return;
    }
    SetMark(*this, in,
            window_export::MarkAtRow(in, file, playbackSequence.FrontFile(),
                                     double(playbackSequence.LastPosition()) / 1e6));
}

void TfrmMain::prWatchGridForMarks() {
    // Each load shows a grid model of its own: the marks follow the one shown.
    connect(grdFilesModel, &QAbstractItemModel::rowsRemoved, this,
            [this] { DropMarksOfGoneRows(*this); });
    connect(grdFilesModel, &QAbstractItemModel::modelReset, this,
            [this] { DropMarksOfGoneRows(*this); });
    DropMarksOfGoneRows(*this);
}

void TfrmMain::prClearMarks() {
    markIn.reset();
    markOut.reset();
    prShowMarks();
    window_export::ClearStatus(*this, ExportStatusKind::Mark);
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
        const double share = std::min(1.0, seconds * 1e6 / double(playbackSequence.Duration()));
        return int(std::lround(share * trkBar->maximum()));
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

// The dialog in the interface language, with the choices the user left
// last time; each change is kept at once.
void PrepareDialog(TfrmMain& w, TClipExportDialog& dialog) {
    dialog.SetAvailable(w.markIn || w.markOut, !w.playbackSequence.FrontFile().empty(),
                        !SelectedRows(w).empty());
    dialog.SetChoices(ReadExportChoices(w.Config()));
    dialog.SetTarget(SuggestedTarget(w, ToPath(dialog.Extension())));
    dialog.onChoicesChanged = [&w, &dialog] {
        try {
            StoreExportChoices(w.Config(), dialog.Choices());
        } catch (const std::exception& e) {
            window_export::ShowHandlerError(w, e);
        }
    };
}

// The scratch folder is emptied at every start: nothing is exported there.
bool InScratchFolder(const TfrmMain& w, const std::string& target) {
    std::error_code ec;
    const auto scratch = std::filesystem::weakly_canonical(w.gstrExePath + "temp", ec);
    const auto folder =
        std::filesystem::weakly_canonical(std::filesystem::absolute(target, ec).parent_path(), ec);
    return !ec && folder == scratch;
}

// The target may be written: not one of the recordings of the stretch or a
// file read with them (by any name), not in the scratch folder, and an
// existing file only when the user agrees to replace it (*replace then).
bool AcceptTarget(TfrmMain& w, const std::string& target, const exporting::Stretch& stretch,
                  bool* replace) {
    std::vector<std::string> recordings;
    for (const auto& piece : stretch) {
        recordings.push_back(piece.file);
    }
    const exporting::TargetCheck check =
        exporting::CheckWriteTarget(target, recordings, {true, {}});
    if (check.refusal == exporting::TargetRefusal::IsInput) {
        window_export::ShowStatusError(w, ExportStatusKind::Export, [&w, target, check] {
            const QString name = FromPath(target);
            return check.readWith.empty()
                       ? Text(w, kExportTargetIsRecordingKey).arg(name)
                       : Text(w, kExportTargetIsReadWithKey)
                             .arg(name, QFileInfo(FromPath(check.input)).fileName());
        });
        return false;
    }
    if (InScratchFolder(w, target)) {
        window_export::ShowStatusError(w, ExportStatusKind::Export,
                                       [&w] { return Text(w, kScratchFolderKey); });
        return false;
    }
    *replace = std::filesystem::exists(target);
    return !*replace || (w.ConfirmReplace && w.ConfirmReplace({target}));
}

// The warnings of joins that are not one drive, a line each.
QString JoinsText(const TfrmMain& w, const std::vector<exporting::JoinWarning>& warnings,
                  const std::vector<exporting::RecordingSpan>& spans) {
    QStringList lines;
    for (const auto& warning : warnings) {
        const QString before = QFileInfo(FromPath(spans[warning.before].file)).fileName();
        const QString after = QFileInfo(FromPath(spans[warning.before + 1].file)).fileName();
        const QString seconds = QString::number(std::llround(warning.seconds));
        switch (warning.kind) {
        case exporting::JoinKind::Gap:
            lines << Text(w, kExportJoinGapKey).arg(seconds, before, after);
            break;
        case exporting::JoinKind::Overlap:
            lines << Text(w, kExportJoinOverlapKey).arg(seconds, before, after);
            break;
        case exporting::JoinKind::OtherModel:
            lines << Text(w, kExportJoinOtherModelKey).arg(before, after);
            break;
        }
    }
    return lines.join('\n');
}

void RememberFolder(TfrmMain& w, const std::string& target) {
    w.Config().WriteString(kExportSection, kExportDirKey,
                           std::filesystem::path(target).parent_path().string());
}

// The dialog's chooser of the target file, through the window's.
std::function<std::optional<std::string>(const std::string&)> FileChooser(TfrmMain& w,
                                                                          QString filter) {
    return [&w, filter](const std::string& shown) {
        return w.ChooseExportFile ? w.ChooseExportFile(shown, filter)
                                  : std::optional<std::string>();
    };
}

// The stretch, its target, and whether the user agreed to replace an existing
// file there.
struct ChosenExport {
    exporting::Stretch stretch;
    std::string target;
    bool replace = false;
};

// Shows the dialog; what was chosen once the user agreed to write it, else
// nothing (with the reason shown where there is one).
std::optional<ChosenExport> AskStretch(TfrmMain& w, TClipExportDialog& dialog,
                                       bool chosenRows = false) {
    PrepareDialog(w, dialog);
    if (chosenRows && dialog.rdoRows->isEnabled()) {
        dialog.rdoRows->setChecked(true);
    }
    if (!w.RunExportDialog || !w.RunExportDialog(dialog)) {
        return std::nullopt;
    }
    int errorKey = 0;
    exporting::Stretch stretch = ChosenStretch(w, dialog.ChosenSource(), &errorKey);
    const std::string target = dialog.Target();
    if (stretch.empty()) {
        window_export::ShowStatusError(w, ExportStatusKind::Export,
                                       [&w, errorKey] { return Text(w, errorKey); });
        return std::nullopt;
    }
    bool replace = false;
    if (!AcceptTarget(w, target, stretch, &replace)) {
        return std::nullopt;
    }
    RememberFolder(w, target);
    return ChosenExport{std::move(stretch), target, replace};
}

// The end of a clip export, told on the window's thread.
void FinishClip(TfrmMain& w, const std::string& target, const exporting::ClipResult& result) {
    window_export::Release(w);
    switch (result.outcome) {
    case exporting::ClipOutcome::Written:
        window_export::ShowStatus(w, ExportStatusKind::Export, [&w, target] {
            return Text(w, kSavedStatusKey).arg(FromPath(target));
        });
        break;
    case exporting::ClipOutcome::Cancelled:
        window_export::ShowStatus(w, ExportStatusKind::Export, [&w, target] {
            return Text(w, kCancelledStatusKey).arg(FileName(target));
        });
        break;
    case exporting::ClipOutcome::Failed:
        window_export::ShowStatusError(
            w, ExportStatusKind::Export, [&w, target, error = result.error] {
                return Text(w, kSaveFailedKey).arg(FromPath(target), QString::fromStdString(error));
            });
        break;
    }
}

} // namespace

void TfrmMain::prExportClip() {
    if (window_export::ExportRunning(*this)) {
        return;
    }
    TClipExportDialog dialog(
        TClipExportDialog::Kind::Clip, this, [this](int key) { return Text(*this, key); },
        FileChooser(*this, "*.mp4"));
    auto chosen = AskStretch(*this, dialog);
    if (!chosen) {
        return;
    }
    auto& [stretch, target, replace] = *chosen;

    exporting::ClipOptions options;
    options.replaceExisting = replace;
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

    window_export::ShowStatus(*this, ExportStatusKind::Export, [this, target = target] {
        return Text(*this, kSavingStatusKey).arg(FileName(target));
    });
    QPointer<TfrmMain> self(this);
    exporting::ClipExportJob::Callbacks callbacks;
    callbacks.progress = [self](double done, double total) {
        if (total > 0) {
            OnWindow(self, [share = done / total](TfrmMain& w) {
                window_export::ShowProgress(w, share);
            });
        }
    };
    callbacks.joins = [self](const std::vector<exporting::JoinWarning>& warnings,
                             const std::vector<exporting::RecordingSpan>& spans) {
        OnWindow(self, [warnings, spans](TfrmMain& w) {
            if (w.Env().showMessage) {
                w.Env().showMessage(JoinsText(w, warnings, spans));
            }
        });
    };
    callbacks.finished = [self, target = target](const exporting::ClipResult& result) {
        OnWindow(self, [result, target](TfrmMain& w) { FinishClip(w, target, result); });
    };
    clipJob = exporting::ClipExportJob::Start(retiredThreads, stretch, target, std::move(options),
                                              std::move(callbacks));
    window_export::BeginProgress(*this, [job = std::weak_ptr<exporting::ClipExportJob>(clipJob)] {
        if (const auto running = job.lock()) {
            running->Cancel();
        }
    });
}

void TfrmMain::prExportRoute(bool chosenRows) {
    TClipExportDialog dialog(
        TClipExportDialog::Kind::Route, this, [this](int key) { return Text(*this, key); },
        FileChooser(*this, "*.gpx *.kml *.csv"));
    auto chosen = AskStretch(*this, dialog, chosenRows);
    if (!chosen) {
        return;
    }
    auto& [stretch, target, replace] = *chosen;
    window_export::ShowStatus(*this, ExportStatusKind::Export, [this, target = target] {
        return Text(*this, kSavingStatusKey).arg(FileName(target));
    });
    // The recordings are read on a thread of the window's reaper; it
    // reports to the window if that is still there.
    retiredThreads.RetireTask([window = QPointer<TfrmMain>(this), target = target,
                               format = dialog.Format(), stretch = std::move(stretch),
                               replace = replace]() mutable {
        std::string failure;
        std::vector<std::string> unread;
        const bool written =
            exporting::WriteRouteFile(target, format, stretch, &failure, &unread, replace);
        OnWindow(std::move(window), [written, failure, unread = unread.size(),
                                     target](TfrmMain& w) {
            if (!written) {
                window_export::ShowStatusError(w, ExportStatusKind::Export, [&w, target, failure] {
                    return Text(w, kSaveFailedKey)
                        .arg(FromPath(target), QString::fromStdString(failure));
                });
                return;
            }
            window_export::ShowStatus(w, ExportStatusKind::Export, [&w, target, unread] {
                QString text = Text(w, kSavedStatusKey).arg(FromPath(target));
                if (unread > 0) {
                    text += "  " + Text(w, kUnreadRecordingsKey).arg(unread);
                }
                return text;
            });
        });
    });
}

} // namespace tavolix
