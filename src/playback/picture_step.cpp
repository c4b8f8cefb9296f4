#include "playback/picture_step.h"

#include <algorithm>

namespace tavolix {

std::optional<std::int64_t> PictureStepper::Step(std::optional<PictureSpan> shown, int direction,
                                                 std::int64_t fileDuration) {
    const std::optional<PictureSpan> base = pending_ ? pending_ : shown;
    if (!base || direction == 0) {
        return std::nullopt;
    }
    // A picture without a known length is taken as a microsecond long: the
    // seek then finds the picture after it all the same.
    const std::int64_t length = std::max<std::int64_t>(base->duration, 1);
    if (direction > 0) {
        const std::int64_t next = base->pts + length;
        if (fileDuration > 0 && next >= fileDuration) {
            return std::nullopt; // the last picture is on screen
        }
        pending_ = PictureSpan{next, length};
        return next;
    }
    if (base->pts <= 0) {
        return std::nullopt; // the first picture is on screen
    }
    // Pictures of a recording come at a steady rate; the one before starts
    // a picture's length earlier.
    pending_ = PictureSpan{std::max<std::int64_t>(base->pts - length, 0), length};
    return base->pts - 1;
}

void PictureStepper::Shown(std::int64_t pictureTime) {
    if (pending_ && pictureTime >= pending_->pts &&
        pictureTime < pending_->pts + std::max<std::int64_t>(pending_->duration, 1)) {
        pending_.reset();
    }
}

} // namespace tavolix
