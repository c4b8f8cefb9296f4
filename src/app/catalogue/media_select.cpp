/*
 * Builds the frameless media selection dialog and handles its buttons, its fields and the drive
 * events that keep its drive list current. ShowModal first calls FormShow, which resets bResult,
 * applies the current language, reads the saved drive and adds any ready card drives not yet
 * listed. It then either accepts the current choice without showing the dialog or runs the modal
 * loop. btnOKClick checks the chosen file or folder and reports a missing one. The drive list, the
 * saved drive letter, the folder and the config are shared with the main window through host_
 * pointers that this code reads and writes.
 */
#include "app/catalogue/media_select.h"

#include "settings/app_config.h"
#include "settings/texts_window.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStyle>

namespace tavolix {

namespace {

// Constructs T from the given arguments with the parent appended as the last constructor argument,
// then names it and places it; the parent deletes it.
template <typename T, typename... Args>
T* Make(QWidget* parent, const char* name, QRect bounds, Args&&... args) {
    T* w = new T(std::forward<Args>(args)..., parent); // owned by its parent
    w->setObjectName(name);
    w->setGeometry(bounds);
    return w;
}

// A tag of 0 falls under the threshold in prApplyDialogLang, so the "..." buttons keep their text
// whatever the language; OK and Cancel pass language keys instead.
TGlowButton* TextButton(QWidget* parent, const char* name, QRect bounds, const QString& text,
                        int tag) {
    auto* b = Make<TGlowButton>(parent, name, bounds);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setText(text);
    b->setStyleSheet(GlowButtonStyle(QColor(70, 70, 70)));
    SetTag(b, tag);
    return b;
}

// Returns the first selected file, or nothing when the dialog is cancelled or nothing is selected;
// the unique_ptr destroys the dialog on return.
std::optional<QString> SystemFileDialog(QWidget* parent, const QString& title,
                                        const QString& filter) {
    const auto dialog = TfrmMediaSelect::MakeFileDialog(parent, filter);
    dialog->setWindowTitle(title);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog->selectedFiles().first();
}

// A non-native dialog limited to folders, placed with its top-left at topLeft.
std::optional<QString> SystemFolderDialog(QWidget* parent, const QString& title,
                                          const QString& start, QPoint topLeft) {
    QFileDialog dialog(parent, title, start);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.move(topLeft);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().first();
}

} // namespace

// The choosers are installed after Build and capture this. Text is looked up on each call, so the
// titles follow a language chosen later.
TfrmMediaSelect::TfrmMediaSelect(MediaSelectHost host, std::shared_ptr<IDriveSystem> drives,
                                 QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), host_(std::move(host)),
      drives_(std::move(drives)) {
    setObjectName("frmMediaSelect");
    Build();
    chooseFile = [this](const QString& filter) {
        return SystemFileDialog(this, Text(kChooseFileHintKey), filter);
    };
    chooseFolder = [this](const QString& start, QPoint topLeft) {
        return SystemFolderDialog(this, Text(kChooseFolderHintKey), start, topLeft);
    };
}

std::unique_ptr<QFileDialog> TfrmMediaSelect::MakeFileDialog(QWidget* parent,
                                                             const QString& filter) {
    auto dialog = std::make_unique<QFileDialog>(parent);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(filter);
    // Camera files come as .AVI as often as .avi.
    dialog->setFilter(dialog->filter() & ~QDir::CaseSensitive);
    return dialog;
}

// For example, the name "AVI Files" gives "AVI Files (*.avi *.mp4 *.mov)".
QString TfrmMediaSelect::FileFilter(const QString& name) {
    return name + QStringLiteral(" (*.avi *.mp4 *.mov)");
}

QString TfrmMediaSelect::FileFilter() const {
    const QString name = Text(kRecordingFilesKey);
    // An empty language text, or no language table at all, falls back to the English name.
    return FileFilter(name.isEmpty() ? QStringLiteral("AVI Files") : name);
}

// Gives an empty string both when no lookup is installed and when the lookup returns no table.
QString TfrmMediaSelect::Text(int key) const {
    const TLangTable* table = host_.langTable ? host_.langTable() : nullptr;
    return table ? QString::fromStdString(table->Value(key)) : QString();
}

// Tags 154 to 159 are language keys that prApplyDialogLang later uses to replace the English texts
// set here.
void TfrmMediaSelect::Build() {
    setFixedSize(478, 254);
    setModal(true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(91, 91, 91));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    setFont(QFont("Tahoma"));

    pnlTaskBar = Make<QLabel>(this, "pnlTaskBar", QRect(0, 0, 478, 30));
    pnlTaskBar->setText("Select media");
    pnlTaskBar->setIndent(10);
    pnlTaskBar->setStyleSheet("#pnlTaskBar { background: rgb(128,128,128); color: white; }");
    SetTag(pnlTaskBar, 154);
    btnClose = Make<TGlowButton>(pnlTaskBar, "btnClose", QRect(450, 2, 26, 26));
    btnClose->setIcon(LineIcon(LinePicture::Close, 20));

    rdoDisk = Make<TOfficeRadioButton>(this, "rdoDisk", QRect(20, 52, 110, 24));
    rdoDisk->setText("Disk");
    SetTag(rdoDisk, 155);
    // The disk is the source until the user picks another, so OK with no other choice checks no
    // path.
    rdoDisk->setChecked(true);
    cboDrive = Make<QComboBox>(this, "cboDrive", QRect(140, 52, 318, 24));
    cboDrive->setEditable(false);

    rdoOpenFile = Make<TOfficeRadioButton>(this, "rdoOpenFile", QRect(20, 97, 110, 24));
    rdoOpenFile->setText("File");
    SetTag(rdoOpenFile, 156);
    edtOpenFile = Make<QLineEdit>(this, "edtOpenFile", QRect(140, 97, 280, 24));
    btnOpenFile = TextButton(this, "btnOpenFile", QRect(424, 97, 34, 24), "...", 0);
    btnOpenFile->setToolTip("Choose a file");

    rdoOpenFolder = Make<TOfficeRadioButton>(this, "rdoOpenFolder", QRect(20, 142, 110, 24));
    rdoOpenFolder->setText("Folder");
    SetTag(rdoOpenFolder, 157);
    edtOpenFolder = Make<QLineEdit>(this, "edtOpenFolder", QRect(140, 142, 280, 24));
    btnOpenFolder = TextButton(this, "btnOpenFolder", QRect(424, 142, 34, 24), "...", 0);
    btnOpenFolder->setToolTip("Choose a folder");
    // A path can be typed or pasted as well as browsed to: typing chooses the
    // field's source, and Enter accepts as OK does.
    for (auto [edit, radio] :
         {std::pair{edtOpenFile, rdoOpenFile}, {edtOpenFolder, rdoOpenFolder}}) {
        connect(edit, &QLineEdit::textEdited, radio, [radio] { radio->setChecked(true); });
        connect(edit, &QLineEdit::returnPressed, this,
                [this] { Guarded([this] { btnOKClick(); }); });
    }

    for (auto* r : {rdoDisk, rdoOpenFile, rdoOpenFolder}) {
        r->setStyleSheet("QRadioButton { color: white; }");
    }
    btnOK = TextButton(this, "btnOK", QRect(262, 208, 96, 30), "OK", 158);
    btnCancel = TextButton(this, "btnCancel", QRect(364, 208, 96, 30), "Cancel", 159);

    connect(btnOK, &QToolButton::clicked, this, [this] { Guarded([this] { btnOKClick(); }); });
    connect(btnCancel, &QToolButton::clicked, this,
            [this] { Guarded([this] { btnCancelClick(); }); });
    connect(btnClose, &QToolButton::clicked, this,
            [this] { Guarded([this] { btnCancelClick(); }); });
    connect(btnOpenFile, &QToolButton::clicked, this,
            [this] { Guarded([this] { btnOpenFileClick(); }); });
    connect(btnOpenFolder, &QToolButton::clicked, this,
            [this] { Guarded([this] { btnOpenFolderClick(); }); });
    // The user's choice only: filling the list from code must not move the radio buttons.
    connect(cboDrive, &QComboBox::activated, this,
            [this] { Guarded([this] { cboDriveChange(); }); });
}

// Without a host guard, exceptions from the body reach the caller unhandled.
void TfrmMediaSelect::Guarded(const std::function<void()>& body) {
    if (host_.guarded) {
        host_.guarded(body);
    } else {
        body();
    }
}

bool TfrmMediaSelect::ShowModal() {
    // FormShow runs on both paths, so even an unseen acceptance sees a fresh drive list and a
    // reset bResult.
    FormShow();
    if (acceptUnseen_) {
        // Cleared before btnOKClick, so only one showing is skipped.
        acceptUnseen_ = false;
        // The dialog is not visible here, so a missing path does not keep it open: btnOKClick ends
        // with done(Rejected) and ShowModal returns false.
        btnOKClick();
        return bResult;
    }
    if (host_.mainWindow) {
        const QRect main = host_.mainWindow->frameGeometry();
        move(main.center() - QPoint(width() / 2, height() / 2));
    }
    if (modalRunner) {
        modalRunner(*this);
    } else {
        exec();
    }
    return bResult;
}

void TfrmMediaSelect::prApplyDialogLang() {
    const TLangTable* table = host_.langTable ? host_.langTable() : nullptr;
    if (!table) {
        return;
    }
    btnOpenFile->setToolTip(QString::fromStdString(table->Value(kChooseFileHintKey)));
    btnOpenFolder->setToolTip(QString::fromStdString(table->Value(kChooseFolderHintKey)));
    btnClose->setToolTip(QString::fromStdString(table->Value(kCloseHintKey)));
    // Key 154 also names the task bar, so the title and the bar show the same text.
    setWindowTitle(QString::fromStdString(table->Value(154)));
    for (QObject* c : findChildren<QObject*>()) {
        const int tag = Tag(c);
        // Tags of 100 or below, including 0 for controls never tagged, are not language keys and
        // are skipped.
        if (tag <= 100) {
            continue;
        }
        const QString text = QString::fromStdString(table->Value(tag));
        if (auto* glow = qobject_cast<TGlowButton*>(c)) {
            glow->setText(text);
        } else if (auto* radio = qobject_cast<TOfficeRadioButton*>(c)) {
            radio->setText(text);
        } else if (c == pnlTaskBar) {
            pnlTaskBar->setText(text);
        }
    }
}

bool TfrmMediaSelect::ListsRoot(const QString& root) const {
    // The match is exact and case-sensitive, so "e:" and "E:" would be listed as two entries.
    return cboDrive->findText(root, Qt::MatchFixedString | Qt::MatchCaseSensitive) >= 0;
}

void TfrmMediaSelect::FormShow() {
    bResult = false;
    prApplyDialogLang();
    // The saved drive is read only when the config file exists; otherwise sdDriveLetter keeps its
    // current value.
    if (host_.config && host_.config->FileExists() && host_.sdDriveLetter) {
        *host_.sdDriveLetter =
            host_.config->ReadString(conf::kDriveSection, conf::kDriveKey, conf::kDefaultDrive);
    }
    // Entries are only added here, never removed, so roots listed by earlier showings or drive
    // events stay. ListsRoot keeps repeated showings from adding duplicates, and drives that are
    // not ready are skipped.
    for (const std::string& root : drives_->ListCardDrives()) {
        try {
            if (drives_->IsVolumeReady(root)) {
                const QString r = QString::fromStdString(root);
                if (!ListsRoot(r)) {
                    cboDrive->addItem(r);
                }
            }
        } catch (const std::exception&) {
            // One drive that cannot be asked does not keep the others out.
        }
    }
    // With no drives there is no selection, and the saved drive is not applied.
    if (cboDrive->count() == 0) {
        cboDrive->setCurrentIndex(-1);
        return;
    }
    // For example, with the list ["E:", "F:"] and "F:" saved the index is 1. With "G:" saved,
    // findText gives -1 and the first entry is selected.
    const int preset = host_.sdDriveLetter
                           ? cboDrive->findText(QString::fromStdString(*host_.sdDriveLetter),
                                                Qt::MatchFixedString | Qt::MatchCaseSensitive)
                           : -1;
    cboDrive->setCurrentIndex(preset >= 0 ? preset : 0);
}

namespace {
// A typed "~" stands for the home folder, as in a shell.
void ExpandHome(QLineEdit* edit) {
    // "~/clips" becomes the home folder followed by "/clips"; a form like "~name" is left
    // unchanged.
    const QString path = edit->text().trimmed();
    if (path == "~" || path.startsWith("~/")) {
        edit->setText(QDir::homePath() + path.mid(1));
    }
}
} // namespace

void TfrmMediaSelect::btnOKClick() {
    // Set first: only a missing file or folder turns it false, so Cancel is the only other way to
    // a false result.
    bResult = true;
    // An empty field counts as present and is accepted. A folder must be a directory, while a file
    // must exist and not be a directory, so a folder typed in the file field is reported missing.
    const auto missing = [](QLineEdit* edit, bool folder) {
        const QString path = edit->text().trimmed();
        if (path.isEmpty()) {
            return false;
        }
        const QFileInfo info(path);
        return folder ? !info.isDir() : !(info.exists() && !info.isDir());
    };
    // With the disk chosen, chosen is null and no path is checked or expanded.
    QLineEdit* chosen = rdoOpenFile->isChecked()     ? edtOpenFile
                        : rdoOpenFolder->isChecked() ? edtOpenFolder
                                                     : nullptr;
    if (chosen) {
        ExpandHome(chosen);
    }
    const bool folderSource = chosen == edtOpenFolder;
    if (chosen && missing(chosen, folderSource)) {
        // The message names the path, so a typing error shows at once.
        const TLangTable* table = host_.langTable ? host_.langTable() : nullptr;
        if (table && host_.showMessage) {
            // Key 160 is the message for a missing file.
            const int key = folderSource ? kFolderMissingKey : 160;
            host_.showMessage(QString::fromStdString(table->Value(key)) + "\n" +
                              chosen->text().trimmed());
        }
        bResult = false;
        // When the dialog is hidden, as in an unseen acceptance, the code falls through to
        // done(Rejected) with bResult false.
        if (isVisible()) {
            // The dialog stays with the path selected, so that what is typed
            // next puts it right instead of reaching the window behind.
            activateWindow();
            chosen->setFocus(Qt::OtherFocusReason);
            chosen->selectAll();
            return;
        }
    }
    // The folder is stored only for an accepted folder source with text in the field.
    if (bResult && folderSource && host_.folder && !chosen->text().trimmed().isEmpty()) {
        // The folder browser starts at a typed folder next time, as at a browsed one.
        *host_.folder = QFile::encodeName(chosen->text().trimmed()).toStdString();
    }
    // ShowModal returns bResult, not exec's code, so this result code matters only to the modal
    // loop.
    done(bResult ? QDialog::Accepted : QDialog::Rejected);
}

void TfrmMediaSelect::btnCancelClick() {
    bResult = false;
    done(QDialog::Rejected);
}

void TfrmMediaSelect::btnOpenFileClick() {
    // The radio is checked even when the chooser is cancelled; a cancel leaves the field's text as
    // it was.
    rdoOpenFile->setChecked(true);
    if (!chooseFile) {
        return;
    }
    if (const auto chosen = chooseFile(FileFilter())) {
        edtOpenFile->setText(*chosen);
    }
}

void TfrmMediaSelect::btnOpenFolderClick() {
    rdoOpenFolder->setChecked(true);
    std::string folder = host_.folder ? *host_.folder : std::string();
    // An empty remembered folder starts the browser at the default drive, and that default is also
    // stored back to the host.
    if (folder.empty()) {
        folder = std::string(conf::kDefaultDrive);
        if (host_.folder) {
            *host_.folder = folder;
        }
    }
    // The browser opens 350 by 50 pixels from the main window's top-left corner, or at that point
    // on the screen when there is no main window.
    const QPoint corner = host_.mainWindow
                              ? host_.mainWindow->frameGeometry().topLeft() + QPoint(350, 50)
                              : QPoint(350, 50);
    if (!chooseFolder) {
        return;
    }
    // The chosen folder is stored without a trailing slash, while the field gets one.
    if (const auto chosen = chooseFolder(QFile::decodeName(folder.c_str()), corner)) {
        if (host_.folder) {
            *host_.folder = QFile::encodeName(*chosen).toStdString();
        }
        edtOpenFolder->setText(*chosen + "/");
    }
}

void TfrmMediaSelect::cboDriveChange() {
    rdoDisk->setChecked(true);
}

void TfrmMediaSelect::AddAndSelect(const std::string& root) {
    const QString r = QString::fromStdString(root);
    // The root is selected whether it was just added or already listed.
    if (!ListsRoot(r)) {
        cboDrive->addItem(r);
    }
    cboDrive->setCurrentIndex(cboDrive->findText(r, Qt::MatchFixedString | Qt::MatchCaseSensitive));
}

void TfrmMediaSelect::LMDShellNotifyDriveAdd(const std::string& root) {
    // Unlike in FormShow, an exception from this check is not caught here; OnDriveEvent's Guarded
    // passes it to the host.
    if (!drives_->IsVolumeReady(root)) {
        return;
    }
    AddAndSelect(root);
    // A new drive becomes the remembered drive and is written to the config when the file exists,
    // while a media insert only selects the root.
    if (host_.sdDriveLetter) {
        *host_.sdDriveLetter = root;
    }
    if (host_.config && host_.config->FileExists()) {
        host_.config->WriteString(conf::kDriveSection, conf::kDriveKey, root);
    }
}

void TfrmMediaSelect::LMDShellNotifyMediaInsert(const std::string& root) {
    if (!drives_->IsVolumeReady(root)) {
        return;
    }
    AddAndSelect(root);
}

void TfrmMediaSelect::RemoveRoot(const std::string& root) {
    const int at = cboDrive->findText(QString::fromStdString(root),
                                      Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (at >= 0) {
        cboDrive->removeItem(at);
    }
    // The selection always moves to the first remaining entry, even when the removed root was not
    // the selected one, or was not listed at all.
    cboDrive->setCurrentIndex(cboDrive->count() > 0 ? 0 : -1);
}

void TfrmMediaSelect::LMDShellNotifyDriveRemove(const std::string& root) {
    RemoveRoot(root);
}

void TfrmMediaSelect::LMDShellNotifyMediaRemove(const std::string& root) {
    RemoveRoot(root);
}

void TfrmMediaSelect::OnDriveEvent(const DriveEvent& event) {
    // The handler runs inside Guarded, so an error from one event goes to the host's handler and
    // does not stop later events.
    Guarded([&] {
        switch (event.kind) {
        case DriveEventKind::DriveAdded:
            LMDShellNotifyDriveAdd(event.root);
            break;
        case DriveEventKind::MediaInserted:
            LMDShellNotifyMediaInsert(event.root);
            break;
        case DriveEventKind::DriveRemoved:
            LMDShellNotifyDriveRemove(event.root);
            break;
        case DriveEventKind::MediaRemoved:
            LMDShellNotifyMediaRemove(event.root);
            break;
        }
    });
}

} // namespace tavolix
