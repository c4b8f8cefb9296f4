#pragma once
// The overlay strip of a clip drawn with Qt's text rendering and the
// interface's font, so every language's text (CJK included) reads as in the
// window. Needs a QGuiApplication (the offscreen platform will do); no widgets.
#include "export/clip_export.h"

#include <string>
#include <vector>

class QImage;

namespace tavolix::exporting {

// The strip as a QImage (ARGB32, premultiplied): a translucent dark band as
// wide as the picture with the lines in white, one above the other. Its height
// follows the line count and the picture height.
QImage PaintOverlayStrip(const std::vector<std::string>& lines, int width, int height);

// The same strip as the clip exporter takes it (straight-alpha RGBA).
OverlayImage PaintOverlayLines(const std::vector<std::string>& lines, int width, int height);

} // namespace tavolix::exporting
