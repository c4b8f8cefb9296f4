/*
 * Builds the services of a real desktop run: error and information boxes titled with the
 * application's name, an exit queued on the application object, and a map factory. The factory
 * makes a TWebMapView from the "map" subfolder of the program folder and hands the same object
 * back as both widget and view.
 */
#include "app/program_env.h"

#include "map/web_map_view.h"

#include <QApplication>
#include <QMessageBox>

namespace tavolix {

ProgramEnv MakeDesktopEnv(std::string exePath) {
    ProgramEnv env;
    env.exePath = std::move(exePath);
    env.showError = [](const QString& text) {
        QMessageBox::critical(nullptr, QApplication::applicationName(), text);
    };
    env.showMessage = [](const QString& text) {
        QMessageBox::information(nullptr, QApplication::applicationName(), text);
    };
    env.exitProgram = [](int code) {
        // Leave the event loop once the message is gone.
        QMetaObject::invokeMethod(
            qApp, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    };
    // Captures a copy of the folder already moved into env.exePath, so the factory keeps its own
    // path once env is returned.
    env.createMap = [exe = env.exePath](QWidget* parent) {
        auto* view =
            new TWebMapView(QString::fromStdString(exe + "map"), false, parent); // owned by parent
        return MapParts{view, view};
    };
    return env;
}

} // namespace tavolix
