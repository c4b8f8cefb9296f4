/*
 * Maps G-sensor samples to graph rows, columns and displayed G values, and paints them as three
 * coloured curves over a framed graph. PaintSensorGraph runs ComputeAxisCurve once per axis and
 * copies its displayed values into the raw samples' dX, dY and dZ. Each painting step opens its
 * own QPainter in a closed scope, because Qt allows only one active painter on an image at a time.
 */
#include "playback/sensor_graph.h"

#include <QFont>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace tavolix {

int GraphRow(std::int32_t value) {
    // The recorder's scale in 32-bit integers, wrapping as the device does.
    const auto product = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) * 57u);
    const int y = graph::kZeroRow - product / 64;
    return std::clamp(y, graph::kTopRow, 60);
}

double RowToG(int row) {
    // Each row below the zero row adds 1/12 G, so row 41 gives 0.667.
    return (row - graph::kZeroRow) * 0.083333333;
}

AxisCurve ComputeAxisCurve(const std::vector<TGSensorData>& series, int axis) {
    AxisCurve curve;
    const std::size_t n = series.size();
    if (n == 0) {
        return curve;
    }
    curve.columns.resize(n);
    curve.rows.resize(n);
    curve.shown.resize(n);
    const double step = double(graph::kCurveWidth) / double(n);
    long long c = 0;
    double d = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t v = axis == 0 ? series[i].x : axis == 1 ? series[i].y : series[i].z;
        const int y = GraphRow(v);
        const auto rounded = static_cast<long long>(std::nearbyint(double(i) * step));
        curve.columns[i] = static_cast<int>(rounded) + graph::kFirstColumn;
        curve.rows[i] = y;
        const double g = RowToG(y);
        if (i == 0) {
            d = g;
        } else if (rounded == c) {
            d = std::fabs(g) >= std::fabs(d) ? g : d;
        } else {
            d = g;
            ++c;
        }
        // The held value is kept within ±2 G and stored negated, so rows below the zero row show
        // as negative G, matching the -2G mark at the bottom.
        d = std::clamp(d, -2.0, 2.0);
        curve.shown[i] = -d;
    }
    return curve;
}

namespace {
QPen SolidPen(QColor colour) {
    QPen pen(colour);
    pen.setWidth(1);
    pen.setCosmetic(true);
    return pen;
}
} // namespace

void PaintSensorFrame(QImage& image) {
    QPainter p(&image);
    p.setPen(SolidPen(Qt::black));
    const int w = image.width() - 1, h = image.height() - 1;
    p.drawLine(0, 0, 0, h);
    p.drawLine(0, h, w, h);
    p.drawLine(w, h, w, 0);
    p.drawLine(w, 0, 0, 0);
}

void PaintEmptySensorGraph(QImage& image) {
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillRect(image.rect(), Qt::black);
        const int right = image.width() - 5;
        p.setPen(SolidPen(Qt::white));
        p.drawLine(graph::kAxisColumn, graph::kTopRow, graph::kAxisColumn, graph::kBottomRow);
        p.drawLine(25, graph::kZeroRow, right, graph::kZeroRow);
        p.drawLine(25, graph::kTopRow, right, graph::kTopRow);
        QFont f("DejaVu Sans");
        f.setPointSize(6);
        p.setFont(f);
        p.setBackgroundMode(Qt::OpaqueMode);
        p.setBackground(Qt::black);
        p.setPen(Qt::yellow);
        const int ascent = QFontMetrics(f).ascent();
        p.drawText(10, 0 + ascent, "2G");
        p.drawText(15, 27 + ascent, "0");
        p.drawText(5, 53 + ascent, "-2G");
        p.setPen(SolidPen(Qt::white));
        p.drawLine(25, graph::kBottomRow, right, graph::kBottomRow);
        p.drawLine(right, graph::kBottomRow, right, 4);
    }
    PaintSensorFrame(image);
}

void PaintSensorGraph(QImage& image, const std::vector<TGSensorData>& series,
                      std::vector<TGSensorData>& raw) {
    PaintSensorFrame(image);
    if (series.empty()) {
        return;
    }
    // Axis 0 is green, 1 yellow and 2 red; the frame is painted again before the last curve and
    // after all of them.
    const QColor colours[3] = {QColor(0, 255, 0), QColor(255, 255, 0), QColor(255, 0, 0)};
    for (int axis = 0; axis < 3; ++axis) {
        if (axis == 2) {
            PaintSensorFrame(image);
        }
        const AxisCurve curve = ComputeAxisCurve(series, axis);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setPen(SolidPen(colours[axis]));
            QPoint last(curve.columns[0], curve.rows[0]);
            for (std::size_t i = 1; i < curve.columns.size(); ++i) {
                const QPoint next(curve.columns[i], curve.rows[i]);
                p.drawLine(last, next);
                last = next;
            }
            if (curve.columns.size() == 1) {
                p.drawPoint(last);
            }
        }
        // Only the indexes held by both raw and the curve are written.
        const std::size_t count = std::min(raw.size(), curve.shown.size());
        for (std::size_t i = 0; i < count; ++i) {
            (axis == 0 ? raw[i].dX : axis == 1 ? raw[i].dY : raw[i].dZ) = curve.shown[i];
        }
    }
    PaintSensorFrame(image);
}

int SensorLineLeft(std::int64_t time, std::int64_t duration, int imageWidth) {
    if (duration <= 0) {
        return graph::kLineLeftStart;
    }
    // Times outside 0 … duration still keep the line on the graph; at width 565, half the duration
    // gives 265 + 45 = 310.
    const double share = std::clamp(double(time) / double(duration), 0.0, 1.0);
    return static_cast<int>(std::nearbyint(share * double(imageWidth - 35))) +
           graph::kLineLeftStart;
}

std::int64_t SensorSampleAt(std::int64_t time, std::int64_t duration, int sensorCount) {
    if (duration <= 0 || sensorCount <= 0) {
        return -1;
    }
    // Times of hours in µs by counts of thousands stay far inside 64 bits;
    // longer ones go through floating point.
    const std::int64_t t = std::max<std::int64_t>(time, 0);
    // E.g. 5,000,000 µs of a 10,000,000 µs recording with 300 samples gives sample 150.
    if (t < (std::int64_t{1} << 40)) {
        return t * sensorCount / duration;
    }
    return static_cast<std::int64_t>(std::floor(double(t) / double(duration) * sensorCount));
}

} // namespace tavolix
