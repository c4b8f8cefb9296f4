// Program entry: one instance at a time, then the main window, and the
// folder or recording named on the command line.
#include "app/main_window.h"
#include "app/termination_signals.h"
#include "platform/instance_lock.h"
#include "version.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QUrl>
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
    // A logout or `kill` closes the window as its close button does.
    tavolix::TerminationSignals termination;
    QObject::connect(&termination, &tavolix::TerminationSignals::Requested, &frmMain,
                     [&frmMain](int) { frmMain.close(); });
    // "tavolix PATH" (a file manager's "open with" too) opens a folder or a
    // recording once the window is up, as the media dialog's choice would.
    const QStringList args = QCoreApplication::arguments();
    if (!frmMain.FirstShowFailed() && args.size() > 1 && !args.at(1).isEmpty()) {
        const QString given =
            args.at(1).startsWith("file://") ? QUrl(args.at(1)).toLocalFile() : args.at(1);
        const std::string path = QFile::encodeName(given).toStdString();
        QTimer::singleShot(0, &frmMain, [&frmMain, path] { frmMain.prOpenPath(path); });
    }
    const int code = frmMain.FirstShowFailed() ? 1 : app.exec();
    lock.Release();
    return code;
}
