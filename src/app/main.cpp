// Program entry: one instance at a time, then the main window.
#include "app/main_window.h"
#include "platform/instance_lock.h"
#include "version.h"

#include <QApplication>
#include <QDir>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char* argv[]) {
    using namespace std::chrono_literals;
    tavolix::FlockInstanceLock lock("TAVOLIXEXE");
    if (!lock.TryAcquire(200ms)) {
        return 0; // another instance runs: end silently, no window
    }

    // The map's browser shares the window's graphics context; its sandbox
    // cannot run for the administrator.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (::geteuid() == 0) {
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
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
