/*
 * Draws text lines with Qt as a translucent dark strip with bold white text, then copies it into
 * the straight-alpha RGBA buffer the blender takes. Font size, line spacing, margins and strip
 * height all follow the picture height.
 */
#include "export/overlay_painter.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cstring>

namespace tavolix::exporting {

namespace {

// The family the window's labels use; Qt falls back per glyph for scripts it
// lacks.
QFont OverlayFont(int height) {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    // One 24th of the picture height, at least 10 pixels: a height of 720 gives 30.
    font.setPixelSize(std::max(10, height / 24));
    font.setBold(true);
    return font;
}

} // namespace

QImage PaintOverlayStrip(const std::vector<std::string>& lines, int width, int height) {
    const QFont font = OverlayFont(height);
    const int pixel = font.pixelSize();
    const int lineHeight = pixel * 5 / 4;
    const int margin = pixel / 3;
    // With pixel size 30, line height is 37 and margin 10, so two lines give 94, capped at the
    // picture height and made even.
    const int stripHeight =
        std::min(height, static_cast<int>(lines.size()) * lineHeight + 2 * margin) & ~1;
    // At least 2x2, so an empty line list or a zero width still makes a usable image.
    QImage strip(std::max(2, width), std::max(2, stripHeight), QImage::Format_ARGB32_Premultiplied);
    strip.fill(QColor(0, 0, 0, 140));
    QPainter painter(&strip);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(Qt::white);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QRect box(margin, margin + static_cast<int>(i) * lineHeight, width - 2 * margin,
                        lineHeight);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(lines[i]));
    }
    // Painting ends here so the image is complete before it is returned.
    painter.end();
    return strip;
}

OverlayImage PaintOverlayLines(const std::vector<std::string>& lines, int width, int height) {
    const QImage rgba =
        PaintOverlayStrip(lines, width, height).convertToFormat(QImage::Format_RGBA8888);
    OverlayImage image;
    image.width = rgba.width();
    image.height = rgba.height();
    image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    // Copied row by row through constScanLine, so any padding after a QImage line is left out.
    for (int y = 0; y < image.height; ++y) {
        std::memcpy(&image.rgba[static_cast<std::size_t>(y) * image.width * 4],
                    rgba.constScanLine(y), static_cast<std::size_t>(image.width) * 4);
    }
    return image;
}

} // namespace tavolix::exporting
