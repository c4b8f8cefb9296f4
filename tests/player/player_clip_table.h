#pragma once

#include <QImage>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavolix::test {

// One decoded picture of a clip as the ffmpeg programs see it: its start and end in the
// player's reported microseconds (each converted once from the stream's time base).
struct PictureTime {
    int64_t startUs = 0;
    int64_t endUs = 0;
};

// A generated clip with the decoded pictures the ffmpeg program makes of it.
struct ReferenceClip {
    std::string path;
    std::vector<PictureTime> pictures;
    int width = 0;
    int height = 0;
    int64_t durationUs = 0;
    bool hasSound = false;

    // The picture whose interval holds `us`; the last one past the end; -1 before the first.
    int pictureAt(int64_t us) const;
    QImage picture(int index) const;

private:
    // The decoded pictures, read from disk on first use.
    mutable std::shared_ptr<const std::vector<unsigned char>> raw_;
};

// Decodes every picture of `path` once (BGRA, own size) and lists their times.
ReferenceClip describeClip(const std::string& path);

// Mean difference per colour channel; 255 when the sizes differ.
double meanDifference(const QImage& a, const QImage& b);

} // namespace tavolix::test
