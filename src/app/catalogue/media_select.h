#pragma once
// The media selection dialog: a drive, one file or a folder as the source of
// the next catalogue load. Created once at start and kept for the run; its
// list of card drives follows the drive events while it is hidden too.
#include "app/controls/controls.h"
#include "platform/drive_events.h"
#include "platform/drives.h"
#include "settings/ini_file.h"
#include "settings/lang_tables.h"

#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavolix {

// What the dialog takes from the main window.
struct MediaSelectHost {
    // The table of the current language; nullptr when none is chosen.
    std::function<const TLangTable*()> langTable;
    std::string* sdDriveLetter = nullptr; // gstrSDDriveLetter
    std::string* folder = nullptr;        // gstrFolder
    TIniFile* config = nullptr;
    std::function<void(const QString&)> showMessage;
    // Runs a handler body; errors go to the error box.
    std::function<void(const std::function<void()>&)> guarded;
    QWidget* mainWindow = nullptr;
};

class TfrmMediaSelect : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMediaSelect(MediaSelectHost host, std::shared_ptr<IDriveSystem> drives,
                             QWidget* parent = nullptr);

    bool bResult = false;

    QLabel* pnlTaskBar = nullptr;
    TGlowButton* btnClose = nullptr;
    TOfficeRadioButton* rdoDisk = nullptr;
    TOfficeRadioButton* rdoOpenFile = nullptr;
    TOfficeRadioButton* rdoOpenFolder = nullptr;
    QComboBox* cboDrive = nullptr;
    QLineEdit* edtOpenFile = nullptr;
    TGlowButton* btnOpenFile = nullptr;
    QLineEdit* edtOpenFolder = nullptr;
    TGlowButton* btnOpenFolder = nullptr;
    TGlowButton* btnOK = nullptr;
    TGlowButton* btnCancel = nullptr;

    // Prepares and shows the dialog modally; returns bResult.
    bool ShowModal();
    // The next ShowModal prepares the dialog and takes its current choice as
    // OK does, without showing it (a path named when the program starts).
    void AcceptNextShowingUnseen() { acceptUnseen_ = true; }

    void FormShow();
    void btnOKClick();
    void btnCancelClick();
    void btnOpenFileClick();
    void btnOpenFolderClick();
    void cboDriveChange();
    void LMDShellNotifyDriveAdd(const std::string& root);
    void LMDShellNotifyMediaInsert(const std::string& root);
    void LMDShellNotifyDriveRemove(const std::string& root);
    void LMDShellNotifyMediaRemove(const std::string& root);
    // The handler of each kind of drive event.
    void OnDriveEvent(const DriveEvent& event);
    void prApplyDialogLang();

    void UseDrives(std::shared_ptr<IDriveSystem> drives) { drives_ = std::move(drives); }
    IDriveSystem& Drives() { return *drives_; }

    // The system dialogs, replaceable in tests: the file chooser (filter text
    // as given) and the folder browser (start folder, top-left corner on the
    // screen). Each returns the choice, or nothing when cancelled.
    std::function<std::optional<QString>(const QString& filter)> chooseFile;
    std::function<std::optional<QString>(const QString& start, QPoint topLeft)> chooseFolder;
    // Runs instead of the modal loop when set (tests act on the controls).
    std::function<void(TfrmMediaSelect&)> modalRunner;

    // The file chooser's filter: its name (the language's, "AVI Files" in
    // English) with the three patterns.
    QString FileFilter() const;
    static QString FileFilter(const QString& name);
    // The file chooser, matching the patterns without regard to case.
    static std::unique_ptr<QFileDialog> MakeFileDialog(QWidget* parent, const QString& filter);

private:
    void Build();
    // A key's text in the current language; empty when none is chosen.
    QString Text(int key) const;
    bool ListsRoot(const QString& root) const;
    void AddAndSelect(const std::string& root);
    void RemoveRoot(const std::string& root);
    void Guarded(const std::function<void()>& body);

    MediaSelectHost host_;
    bool acceptUnseen_ = false;
    std::shared_ptr<IDriveSystem> drives_;
};

} // namespace tavolix
