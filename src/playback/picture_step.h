#pragma once
// Picture by picture: where a step from the picture on screen seeks to. The
// player's seek is exact (it shows the picture that covers the target), so
// the next picture is sought at the end of the one shown and the previous
// one just before its start. A step asked for before the last one's picture
// is on screen goes on from that picture, so quick presses are never lost.
#include <cstdint>
#include <optional>

namespace tavolix {

// A picture's time and how long it stays (µs).
struct PictureSpan {
    std::int64_t pts = 0;
    std::int64_t duration = 0;
    bool operator==(const PictureSpan&) const = default;
};

class PictureStepper {
public:
    // The seek target of one step forward (direction > 0) or back from the
    // picture on screen (`shown`), in a recording of `fileDuration`; nothing
    // before the first picture, after the last, or without a picture.
    std::optional<std::int64_t> Step(std::optional<PictureSpan> shown, int direction,
                                     std::int64_t fileDuration);
    // A picture at `pictureTime` is on screen: when it is the one a step
    // waits for, the next step starts from the screen again.
    void Shown(std::int64_t pictureTime);
    // Playback moved by other means (a seek, play, another file).
    void Reset() { pending_.reset(); }
    // The picture the last step waits for, if any.
    std::optional<PictureSpan> Pending() const { return pending_; }

private:
    std::optional<PictureSpan> pending_;
};

} // namespace tavolix
