// Opening a folder or a recording named on the command line (or by a file
// manager through the desktop entry), as the media dialog would.
#include "app/main_window.h"

#include <QFile>
#include <QFileInfo>

namespace tavolix {

void TfrmMain::prOpenPath(const std::string& path) {
    Guarded([&] {
        const QFileInfo info(QFile::decodeName(path.c_str()));
        TfrmMediaSelect& dialog = *frmMediaSelect;
        // Anything but a folder goes as a file: a missing one gets the
        // dialog's message naming it.
        if (info.isDir()) {
            const QString folder = info.absoluteFilePath();
            dialog.rdoOpenFolder->setChecked(true);
            dialog.edtOpenFolder->setText(folder.endsWith('/') ? folder : folder + "/");
            gstrFolder = QFile::encodeName(folder).toStdString();
        } else {
            dialog.rdoOpenFile->setChecked(true);
            dialog.edtOpenFile->setText(info.absoluteFilePath());
        }
        prLoadCatalogueFromDialog();
    });
}

// The load behind the media button, with the dialog's answer taken as
// given. Kept apart until the load itself is split from the showing.
void TfrmMain::prLoadCatalogueFromDialog() {
    frmMediaSelect->AcceptNextShowingUnseen();
    btnOpenFolderClick();
}

} // namespace tavolix
