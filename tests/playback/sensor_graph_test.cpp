#include "playback/sensor_graph.h"

#include <gtest/gtest.h>

using namespace tavolix;

TEST(SensorGraph, RowsAndValues) {
    struct Case {
        int value, row;
    } cases[] = {{0, 33}, {40, 5}, {-40, 60}, {10, 25}, {-10, 41}, {1, 33}, {2, 32}, {-2, 34}};
    for (const auto& c : cases) {
        EXPECT_EQ(GraphRow(c.value), c.row) << c.value;
    }
    EXPECT_NEAR(RowToG(5), -2.333333324, 1e-9);
}

TEST(SensorGraph, RawFortyOnXShowsTwo) {
    std::vector<TGSensorData> series(1), raw(1);
    series[0].x = 40;
    AxisCurve c = ComputeAxisCurve(series, 0);
    EXPECT_EQ(c.rows[0], 5);
    EXPECT_DOUBLE_EQ(c.shown[0], 2.0);
}

TEST(SensorGraph, HalfPixelStepKeepsTheLargerDeflection) {
    std::vector<TGSensorData> series(1058);
    for (size_t i = 0; i < series.size(); ++i) {
        series[i].y = (i % 2 == 0) ? 20 : 5; // alternating strong / weak samples
    }
    AxisCurve c = ComputeAxisCurve(series, 1);
    const double strong = -RowToG(GraphRow(20)), weak = -RowToG(GraphRow(5));
    // Samples 1, 4, 5, 8, 9, ... share a column with the one before and keep
    // the larger magnitude; the others take their own value.
    for (size_t i : {1u, 5u, 9u, 13u}) {
        EXPECT_DOUBLE_EQ(c.shown[i], strong) << i; // weak sample after a strong one
    }
    for (size_t i : {3u, 7u, 11u}) {
        EXPECT_DOUBLE_EQ(c.shown[i], weak) << i; // own column
    }
    EXPECT_EQ(c.columns[0], 31);
    EXPECT_EQ(c.columns[1057], 31 + 528 + 1 - 1); // round(1057 * 0.5) = 528 (half to even)
}

TEST(SensorGraph, PaintedPixels) {
    QImage img(graph::kWidth, graph::kHeight, QImage::Format_RGB32);
    PaintEmptySensorGraph(img);
    EXPECT_EQ(QColor(img.pixel(30, 20)), QColor(Qt::white));  // axis
    EXPECT_EQ(QColor(img.pixel(300, 33)), QColor(Qt::white)); // zero line
    EXPECT_EQ(QColor(img.pixel(300, 5)), QColor(Qt::white));  // +2 G
    EXPECT_EQ(QColor(img.pixel(300, 61)), QColor(Qt::white)); // -2 G
    EXPECT_EQ(QColor(img.pixel(300, 20)), QColor(Qt::black));
    EXPECT_EQ(QColor(img.pixel(0, 0)), QColor(Qt::black)); // frame

    std::vector<TGSensorData> series(529), raw(529);
    for (auto& s : series) {
        s.x = 10;  // row 25
        s.z = -10; // row 41
    }
    PaintSensorGraph(img, series, raw);
    EXPECT_EQ(QColor(img.pixel(200, 25)), QColor(0, 255, 0));
    EXPECT_EQ(QColor(img.pixel(200, 41)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(img.pixel(200, 33)), QColor(255, 255, 0)); // y axis at 0 over the zero line
    EXPECT_NEAR(raw[100].dX, 8 * 0.083333333, 1e-12);
    EXPECT_NEAR(raw[100].dZ, -8 * 0.083333333, 1e-12);
}

TEST(SensorGraph, LineAndSampleFollowTheTime) {
    constexpr std::int64_t kEight = 8'000'000;
    EXPECT_EQ(SensorLineLeft(0, kEight, 565), 45);
    EXPECT_EQ(SensorLineLeft(kEight, kEight, 565), 575);
    EXPECT_EQ(SensorLineLeft(kEight / 2, kEight, 565), 310);
    EXPECT_EQ(SensorLineLeft(-1, kEight, 565), 45);
    EXPECT_EQ(SensorLineLeft(kEight + 1, kEight, 565), 575);
    EXPECT_EQ(SensorLineLeft(1000, 0, 565), 45);
    struct Case {
        std::int64_t time;
        int count;
        std::int64_t sample;
    } cases[] = {
        // one sample a second: the second of the time, as the speed's fix
        {0, 8, 0},
        {1'999'999, 8, 1},
        {2'000'000, 8, 2},
        {5'600'000, 8, 5},
        {6'933'333, 8, 6},
        // ten a second
        {6'933'333, 80, 69},
        {99'999, 80, 0},
        {100'000, 80, 1},
        // the end reaches the count, which the caller does not show
        {kEight, 80, 80},
        {-5, 80, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SensorSampleAt(c.time, kEight, c.count), c.sample) << c.time << " " << c.count;
    }
    EXPECT_EQ(SensorSampleAt(100, 0, 80), -1);
    EXPECT_EQ(SensorSampleAt(100, kEight, 0), -1);
    // Ten hours of ten samples a second, near the end.
    const std::int64_t tenHours = 36'000'000'000;
    EXPECT_EQ(SensorSampleAt(tenHours - 50'000, tenHours, 360'000), 359'999);
}
