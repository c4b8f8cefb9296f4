// Program entry: one instance at a time (a later start hands its path to
// it), then the main window, and the folder or recording named on the
// command line.
#include "app/main_window.h"
#include "app/termination_signals.h"
#include "platform/instance_channel.h"
#include "platform/instance_listener.h"
#include "platform/instance_lock.h"
#include "version.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr const char* kInstanceName = "TAVOLIXEXE";

// The path an argument names, whole: a file manager's file URL, or a path
// taken from the folder the start was made in. Empty for none.
std::string PathOfArgument(const char* argument) {
    const QString given = QFile::decodeName(argument);
    if (given.isEmpty()) {
        return {};
    }
    const QString local = given.startsWith("file://") ? QUrl(given).toLocalFile() : given;
    return QFile::encodeName(QFileInfo(local).absoluteFilePath()).toStdString();
}

} // namespace

int main(int argc, char* argv[]) {
    using namespace std::chrono_literals;
    const std::string path = argc > 1 ? PathOfArgument(argv[1]) : std::string();
    tavolix::FlockInstanceLock lock(kInstanceName);
    if (!lock.TryAcquire(200ms)) {
        // Another instance runs: it opens the path (none: it comes to the
        // front), and may still be starting.
        if (tavolix::HandToRunningInstance(kInstanceName, path, 10s)) {
            return 0;
        }
        std::fprintf(stderr, "tavolix: another instance runs but did not answer%s%s\n",
                     path.empty() ? "" : "; not opened: ", path.c_str());
        return 1;
    }

    // The map's browser shares the window's graphics context; its sandbox
    // cannot run for the administrator.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (::geteuid() == 0) {
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(tavolix::TfrmMain::kProgramName);
    QApplication::setApplicationVersion(TAVOLIX_VERSION_TEXT);
    // Listening before the window is made: a later start waits for the
    // answer, which comes once the window runs.
    tavolix::InstanceListener laterStarts(kInstanceName);

    // Caught before the window is made: a signal during start-up waits in
    // the pipe until the window's loop runs, instead of killing the process
    // half-way through.
    tavolix::TerminationSignals termination;
    const std::string exePath =
        QDir(QCoreApplication::applicationDirPath()).absolutePath().toStdString() + "/";
    tavolix::TfrmMain frmMain(tavolix::MakeDesktopEnv(exePath));
    frmMain.show();
    // A logout or `kill` closes the window as its close button does. A
    // question or chooser still open is dismissed first: its own event loop
    // would otherwise keep the process alive until someone answers it.
    QObject::connect(
        &termination, &tavolix::TerminationSignals::Requested, &frmMain, [&frmMain](int) {
            for (int open = 0; open < 16; ++open) {
                auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (!dialog) {
                    break;
                }
                dialog->reject();
            }
            frmMain.close();
            // Also ends any loop a handler started after its
            // question was dismissed.
            QApplication::exit(0);
        });
    QObject::connect(
        &laterStarts, &tavolix::InstanceListener::Handed, &frmMain,
        [&frmMain](const QByteArray& handed) { frmMain.prTakeHandedPath(handed.toStdString()); });
    // "tavolix PATH" (a file manager's "open with" too) opens a folder or a
    // recording once the window is up, as the media dialog's choice would.
    if (!frmMain.FirstShowFailed() && !path.empty()) {
        QTimer::singleShot(0, &frmMain, [&frmMain, path] { frmMain.prOpenPath(path); });
    }
    const int code = frmMain.FirstShowFailed() ? 1 : app.exec();
    lock.Release();
    return code;
}
