#pragma once
// Screenshots of what a window test drove, kept beside the build for review.
#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace tavolix::test {

// Writes the widget as it is drawn now to <build>/test-artifacts/<name>.png
// and returns the file's path (empty when it could not be written).
inline QString SaveScreenshot(QWidget* widget, const QString& name) {
    const QString folder = QStringLiteral(TAVOLIX_TEST_ARTIFACTS);
    QDir().mkpath(folder);
    const QString path = folder + "/" + name + ".png";
    return widget->grab().save(path) ? path : QString();
}

} // namespace tavolix::test
