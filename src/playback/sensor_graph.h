#pragma once
// The G-sensor graph: the arithmetic of its rows and displayed values, and
// its painting on a 565 × 65 picture.
#include "telemetry/records.h"

#include <QImage>
#include <cstdint>
#include <vector>

namespace tavolix {

namespace graph {
inline constexpr int kWidth = 565;
inline constexpr int kHeight = 65;
inline constexpr int kZeroRow = 33;
inline constexpr int kTopRow = 5;     // +2 G
inline constexpr int kBottomRow = 61; // -2 G
inline constexpr int kAxisColumn = 30;
inline constexpr int kFirstColumn = 31;
inline constexpr int kCurveWidth = 529;
inline constexpr int kLineLeftStart = 45;
} // namespace graph

// Row of a graph value: 33 - trunc(v * 57 / 64) in 32-bit arithmetic, kept
// within 5 … 60.
int GraphRow(std::int32_t value);

// The displayed G value of a drawn row.
double RowToG(int row);

// Columns and displayed values of one axis, with the selection that keeps
// the larger deflection when several samples fall on one column.
struct AxisCurve {
    std::vector<int> columns;  // X of each sample
    std::vector<int> rows;     // y of each sample
    std::vector<double> shown; // the value stored for display (-d)
};
AxisCurve ComputeAxisCurve(const std::vector<TGSensorData>& graphSeries, int axis);

// Empty graph: black, axes, grid lines and the "2G"/"0"/"-2G" marks.
void PaintEmptySensorGraph(QImage& image);
// The three curves over an empty graph; fills dX, dY, dZ of `raw` for the
// indexes it has.
void PaintSensorGraph(QImage& image, const std::vector<TGSensorData>& graphSeries,
                      std::vector<TGSensorData>& raw);
void PaintSensorFrame(QImage& image);

// The position line over the graph for a time of a recording of `duration`
// (µs): from 45 at the start to 45 + width - 35 at the end.
int SensorLineLeft(std::int64_t time, std::int64_t duration, int imageWidth);
// The G-sensor sample shown with a time: the samples are spread evenly over
// the duration, sample k from k * duration / count to just before the next
// one's time. May be the count (or past it) at the end; the caller checks.
std::int64_t SensorSampleAt(std::int64_t time, std::int64_t duration, int sensorCount);

} // namespace tavolix
