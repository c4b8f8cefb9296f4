// Export from the window: a copy of the recording being played, and the
// extraction of still pictures by the encoder on a console-capture runner.
#include "app/main_window.h"
#include "export/console_capture.h"
#include "export/file_copy.h"
#include "export/frame_extraction.h"
#include "player/ff_player.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>
#include <filesystem>

namespace tavolix {

namespace {

QString FromPath(const std::string& path) {
    return QFile::decodeName(path.c_str());
}

std::string ToPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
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
    ConfirmReplace = [this](const std::string& target) {
        // Without a chosen language the question still has to be understood.
        QString question = LangText(kReplaceFileKey);
        if (question.isEmpty()) {
            question = QString::fromStdString(gstlENG().Value(kReplaceFileKey));
        }
        return QMessageBox::question(
                   this, QApplication::applicationName(), question + "\n" + FromPath(target),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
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
    const std::string target = CopyTargetPath(folder, sourceFile);
    if (CopyTargetState(folder, sourceFile) == TargetState::Exists &&
        !(ConfirmReplace && ConfirmReplace(target))) {
        return;
    }
    // A failure reaches the window's error box with its reason; no
    // incomplete copy is left behind.
    if (CopyFileToFolder(folder, sourceFile) != CopyResult::Copied) {
        return;
    }
    ini_.WriteString(conf::kSaveSection, conf::kSaveDirKey, folder);
    // The status line says where the copy went; a long path is cut in its
    // middle there and shown whole under the mouse.
    const QString saved = LangText(kCopySavedKey);
    const QString text = saved.isEmpty() ? FromPath(target) : saved + " " + FromPath(target);
    lblMessage->setText(
        lblMessage->fontMetrics().elidedText(text, Qt::ElideMiddle, lblMessage->width()));
    lblMessage->setToolTip(text);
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
    QApplication::processEvents();
    lblMessage->clear();
    const QString text = LangText(143);
    if (!text.isEmpty() && env_.showMessage) {
        env_.showMessage(text);
    }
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
