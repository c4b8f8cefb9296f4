/*
 * Reads the primary mouse button's state from Qt's current button mask.
 */
#include "platform/mouse.h"

#include <QGuiApplication>

namespace tavolix {

bool IsPrimaryMouseButtonDown() {
    return (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0;
}

} // namespace tavolix
