#pragma once
// What the main window gets from the program's start: its folder and the
// services that differ between a real run and a test.
#include "map/map_view.h"
#include "platform/registry.h"

#include <QString>
#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace tavolix {

// The map area's widget and the map operations it offers.
struct MapParts {
    QWidget* widget = nullptr; // owned by the parent it was made for
    IMapView* view = nullptr;  // the same object as widget, or null
};

struct ProgramEnv {
    // Program folder with a trailing "/".
    std::string exePath;
    std::shared_ptr<IRegistry> registry = std::make_shared<NoRegistry>();
    // The application's standard error box.
    std::function<void(const QString&)> showError;
    // A plain message box with an OK button.
    std::function<void(const QString&)> showMessage;
    // Ends the program after a failed first show.
    std::function<void(int)> exitProgram;
    // Makes the route map inside its parent; without one the area stays empty.
    std::function<MapParts(QWidget* parent)> createMap;
};

// The services of a real run, for the program folder `exePath`.
ProgramEnv MakeDesktopEnv(std::string exePath);

} // namespace tavolix
