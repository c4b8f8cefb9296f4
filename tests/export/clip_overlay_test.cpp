// The text strip burned into a clip, compared with the same text laid over
// the source by the ffmpeg program.
#include "clip_fixture.h"
#include "export/overlay_painter.h"

#include <QImage>
#include <QString>

namespace tavolix::exporting {
namespace {

TEST_F(ClipExport, OverlayShowsTheTextOfEachSecond) {
    auto text = [](int second) {
        return std::vector<std::string>{"速度 " + std::to_string(second) + " km/h", "시간 12:30"};
    };
    ClipOptions o = Lossless();
    o.overlayText = [&](const ClipMoment& m) { return text(static_cast<int>(m.recordingSeconds)); };
    o.overlayPainter = PaintOverlayLines;
    const std::string clip = out_ / "clip.mp4";
    ASSERT_EQ(ExportClip({{A()}}, clip, o, cancel_).outcome, ClipOutcome::Written);

    // The expected pictures: the source frame with the strip of the same
    // text laid over it by the ffmpeg program.
    auto expectedAt = [&](int frame, int second, int* stripTop) {
        const QImage strip = PaintOverlayStrip(text(second), kWidth, kHeight);
        const std::string png = out_ / ("strip" + std::to_string(second) + ".png");
        EXPECT_TRUE(strip.save(QString::fromStdString(png)));
        *stripTop = kHeight - strip.height();
        return FrameRgb(A(), frame, " -i " + Quoted(png), "[0][1]overlay=0:H-h:format=yuv420");
    };
    int top = 0;
    for (const auto& [frame, second] : std::vector<std::pair<int, int>>{{37, 1}, {62, 2}}) {
        const std::string shown = FrameRgb(clip, frame);
        const std::string expected = expectedAt(frame, second, &top);
        const std::string otherSecond = expectedAt(frame, second == 1 ? 2 : 1, &top);
        const std::string source = FrameRgb(A(), frame);
        ASSERT_EQ(shown.size(), static_cast<size_t>(kWidth * kHeight * 3));
        ASSERT_GT(top, kHeight / 2);
        // Another digit changes a dozen pixels or more; the same text, hardly any.
        EXPECT_LT(DifferentPixels(shown, expected, kWidth, top, kHeight), 3) << "frame " << frame;
        EXPECT_GT(DifferentPixels(shown, otherSecond, kWidth, top, kHeight), 10)
            << "frame " << frame;
        EXPECT_GT(MeanDifference(shown, source, kWidth, top, kHeight), 20) << "frame " << frame;
        // Above the strip the picture is the recording's.
        EXPECT_LT(MeanDifference(shown, source, kWidth, 0, top), 0.5) << "frame " << frame;
    }
}

} // namespace
} // namespace tavolix::exporting
