// Program entry: one instance at a time, then the main window.
#include "app/main_window.h"
#include "platform/instance_lock.h"
#include "version.h"

#include <QApplication>
#include <QDir>

int main(int argc, char* argv[]) {
    using namespace std::chrono_literals;
    tavolix::FlockInstanceLock lock("TAVOLIXEXE");
    if (!lock.TryAcquire(200ms)) {
        return 0; // another instance runs: end silently, no window
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("Tavolix");
    QApplication::setApplicationVersion(TAVOLIX_VERSION_TEXT);

    const std::string exePath =
        QDir(QCoreApplication::applicationDirPath()).absolutePath().toStdString() + "/";
    tavolix::TfrmMain frmMain(tavolix::MakeDesktopEnv(exePath));
    frmMain.show();
    const int code = frmMain.FirstShowFailed() ? 1 : app.exec();
    lock.Release();
    return code;
}
