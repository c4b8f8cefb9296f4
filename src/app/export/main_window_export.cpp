// Export from the window: a copy of the recording being played (with the
// files its telemetry is read from) on a worker, and the extraction of still
// pictures by the encoder on a console-capture runner.
#include "app/export/export_status.h"
#include "app/main_window.h"
#include "export/console_capture.h"
#include "export/file_copy.h"
#include "export/file_copy_job.h"
#include "export/frame_extraction.h"
#include "player/ff_player.h"
#include "settings/texts_export.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <filesystem>

namespace tavolix {

using window_export::ExportStatusKind;
using window_export::OnWindow;
using window_export::Text;

namespace {

QString FromPath(const std::string& path) {
    return QFile::decodeName(path.c_str());
}

std::string ToPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// The end of a copy, told on the window's thread.
void FinishCopy(TfrmMain& w, const CopyPlan& plan, const std::string& folder,
                const CopyJobResult& result) {
    window_export::Release(w);
    const std::string target = plan.items.front().target;
    switch (result.outcome) {
    case CopyOutcome::Copied:
        // Where the copy went; the recording names it.
        window_export::ShowStatus(w, ExportStatusKind::Export, [&w, target] {
            return Text(w, kCopySavedKey) + " " + FromPath(target);
        });
        w.Config().WriteString(conf::kSaveSection, conf::kSaveDirKey, folder);
        break;
    case CopyOutcome::Cancelled:
        window_export::ShowStatus(w, ExportStatusKind::Export, [&w, target] {
            return Text(w, kCancelledStatusKey).arg(QFileInfo(FromPath(target)).fileName());
        });
        break;
    case CopyOutcome::Failed:
        window_export::ShowStatusError(
            w, ExportStatusKind::Export, [&w, target, error = result.error] {
                return Text(w, kSaveFailedKey).arg(FromPath(target), QString::fromStdString(error));
            });
        break;
    case CopyOutcome::TargetIsSource:
        break;
    }
}

// The files of the copy are known: ask about those it replaces, then copy.
void StartPlannedCopy(TfrmMain& w, const std::string& folder, const CopyPlan& plan) {
    // A copy into the recording's own folder writes nothing.
    if (plan.items.empty() || plan.OntoSource()) {
        window_export::Release(w);
        return;
    }
    const std::vector<std::string> existing = plan.ExistingTargets();
    if (!existing.empty() && !(w.ConfirmReplace && w.ConfirmReplace(existing))) {
        window_export::Release(w);
        return;
    }
    const std::string target = plan.items.front().target;
    window_export::ShowStatus(w, ExportStatusKind::Export, [&w, target] {
        return Text(w, kSavingStatusKey).arg(QFileInfo(FromPath(target)).fileName());
    });
    QPointer<TfrmMain> self(&w);
    FileCopyJob::Callbacks callbacks;
    callbacks.progress = [self](uint64_t copied, uint64_t total) {
        OnWindow(self, [copied, total](TfrmMain& window) {
            window_export::ShowProgress(window, total == 0 ? 1.0 : double(copied) / double(total));
        });
    };
    callbacks.finished = [self, plan, folder](const CopyJobResult& result) {
        OnWindow(self, [plan, folder, result](TfrmMain& window) {
            FinishCopy(window, plan, folder, result);
        });
    };
    w.copyJob = FileCopyJob::Start(w.retiredThreads, plan, std::move(callbacks));
    window_export::BeginProgress(w, [job = std::weak_ptr<FileCopyJob>(w.copyJob)] {
        if (const auto running = job.lock()) {
            running->Cancel();
        }
    });
}

} // namespace

void TfrmMain::BuildExportControls() {
    connect(btnSaveFront, &QToolButton::clicked, this,
            [this] { Guarded([&] { btnSaveFrontClick(); }); });
    connect(btnImgSaveFront, &QToolButton::clicked, this,
            [this] { Guarded([&] { btnImgSaveFrontClick(); }); });

    FolderDialog = [this](const std::string& start) -> std::optional<std::string> {
        const QString chosen = QFileDialog::getExistingDirectory(this, QString(), FromPath(start));
        if (chosen.isEmpty()) {
            return std::nullopt;
        }
        return ToPath(chosen);
    };
    ConfirmReplace = [this](const std::vector<std::string>& targets) {
        QStringList paths;
        for (const std::string& target : targets) {
            paths << FromPath(target);
        }
        QMessageBox box(QMessageBox::Question, QApplication::applicationName(),
                        Text(*this, targets.size() == 1 ? kReplaceFileKey : kReplaceFilesKey) +
                            "\n" + paths.join("\n"),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setDefaultButton(QMessageBox::No);
        box.button(QMessageBox::Yes)->setText(Text(*this, kYesKey));
        box.button(QMessageBox::No)->setText(Text(*this, kNoKey));
        return box.exec() == QMessageBox::Yes;
    };
    SelectDirectory = [this](const std::string& preset) -> std::optional<std::string> {
        QFileDialog dialog(this);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        // Our own dialog rather than the desktop's: its new-folder button
        // makes a folder that is not there yet, named by the user.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setDirectory(FromPath(preset));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return std::nullopt;
        }
        return ToPath(dialog.selectedFiles().first());
    };
}

void TfrmMain::btnSaveFrontClick() {
    if (playFront->PlayState() == PlayState::psStop || playbackSequence.FrontFile().empty()) {
        return;
    }
    if (window_export::ExportRunning(*this)) {
        window_export::ShowStatus(*this, ExportStatusKind::Export,
                                  [this] { return Text(*this, kExportRunningKey); });
        return;
    }
    // The chooser opens where the user saved last, else in the videos or the
    // home folder; never in the scratch folder, which each load empties.
    const std::string lastSaved =
        ini_.FileExists() ? ini_.ReadString(conf::kSaveSection, conf::kSaveDirKey, "") : "";
    const std::string start = SaveStartFolder(
        lastSaved, ToPath(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation)),
        ToPath(QDir::homePath()), gstrExePath + "temp");
    playbackSequence.Pause();
    if (!FolderDialog) {
        return;
    }
    if (const auto folder = FolderDialog(start)) {
        prCopyFileToFolder(*folder, playbackSequence.FrontFile());
    }
}

void TfrmMain::prCopyFileToFolder(const std::string& folder, const std::string& sourceFile) {
    if (window_export::ExportRunning(*this)) {
        return;
    }
    // What the last copy said is over.
    window_export::ClearStatus(*this, ExportStatusKind::Export);
    window_export::Claim(*this);
    // Which files go and which targets exist is looked up on a worker: the
    // card may be slow or gone.
    retiredThreads.RetireTask([self = QPointer<TfrmMain>(this), folder, sourceFile] {
        CopyPlan plan = PlanRecordingCopy(folder, sourceFile);
        OnWindow(self, [folder, plan = std::move(plan)](TfrmMain& w) {
            try {
                StartPlannedCopy(w, folder, plan);
            } catch (...) {
                window_export::Release(w);
                throw;
            }
        });
    });
}

void TfrmMain::btnImgSaveFrontClick() {
    if (gstrLastFile.empty()) {
        const QString text = LangText(140);
        if (!text.isEmpty() && env_.showMessage) {
            env_.showMessage(text);
        }
        return;
    }
    std::error_code ec;
    std::filesystem::create_directories(gstrExePath + "images", ec);

    std::string folder;
    if (ini_.FileExists()) {
        folder = ini_.ReadString(conf::kImageSection, conf::kImageDirKey, conf::kDefaultImageDir);
    }
    const std::string source = ToPath(lblDirFile->text());
    if (!SelectDirectory) {
        return;
    }
    const auto chosen = SelectDirectory(folder);
    if (!chosen) {
        return;
    }
    ini_.WriteString(conf::kImageSection, conf::kImageDirKey, *chosen);

    const ExtractionCommand command = BuildExtractionCommand(gstrExePath, source, *chosen);
    gstrLastImageCommand = command.commandText;
    const std::string status = ExtractionStatusText(gstrDefaultLang);
    if (!status.empty()) {
        lblMessage->setText(QString::fromStdString(status));
    }

    SetRunningThreadsCount(RunningThreadsCount() + 1);
    // The runner may outlive the window; its events then find no window.
    QPointer<TfrmMain> self(this);
    auto* runner = TRunConsoleAndCaptureThread::Create(
        RunningThreadsCount(), command.program, command.arguments, command.commandText,
        [self](QObject* sender, int n) {
            if (self) {
                self->Guarded([&] { self->SpecificInstanceThreadComplete(sender, n); });
            }
        },
        [self](QObject* sender, int n, const std::string& data) {
            if (self) {
                self->Guarded([&] { self->SpecificInstanceThreadCurrentData(sender, n, data); });
            }
        },
        [self](QObject* sender, int n, const std::string& data) {
            if (self) {
                self->Guarded([&] { self->SpecificInstanceThreadAllData(sender, n, data); });
            }
        });
    SimpleThreadList.append(runner);
}

void TfrmMain::SpecificInstanceThreadCurrentData(QObject*, int, const std::string&) {
    // The encoder's progress is not shown.
}

void TfrmMain::SpecificInstanceThreadAllData(QObject*, int, const std::string&) {
    lblMessage->clear();
    // The runner waits for this handler: the message is shown from the
    // event loop, and the runner ends meanwhile.
    QMetaObject::invokeMethod(
        this,
        [this] {
            const QString text = LangText(143);
            if (!text.isEmpty() && env_.showMessage) {
                env_.showMessage(text);
            }
        },
        Qt::QueuedConnection);
}

void TfrmMain::SpecificInstanceThreadComplete(QObject* sender, int) {
    SetRunningThreadsCount(RunningThreadsCount() - 1);
    for (qsizetype i = SimpleThreadList.size() - 1; i >= 0; --i) {
        if (SimpleThreadList.at(i) == sender) {
            SimpleThreadList.removeAt(i);
        }
    }
}

} // namespace tavolix
