#pragma once
// A recording opened for a clip: its container, the picture and sound
// streams chosen, and where its pictures begin and end by its own index.
#include "export/stretch.h"
#include "export/stretch_joins.h"
#include "player/av_ptr.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>

namespace tavolix::exporting {

struct ClipSource {
    av::FormatPtr input;
    int video = -1;
    int audio = -1; // -1: no sound
    // Seconds of the container's first timestamp; positions in the recording
    // are counted from it, as the player counts them.
    double zero = 0;
    // Where the pictures end, in seconds of the recording, by the index.
    double length = 0;
    // The pictures' nominal rate, for pictures without a duration of their own.
    AVRational frameRate{30, 1};
};

// Opens `file` and finds its streams. Throws std::runtime_error naming the
// file when it cannot be read or holds no picture.
ClipSource OpenClipSource(const std::string& file);

// The decoder of a stream, opened. Throws std::runtime_error.
av::CodecPtr OpenClipDecoder(const AVStream* stream);

// Seconds of a timestamp in a stream's time base, exactly where the ratio
// allows (whole seconds stay whole).
double TimestampSeconds(std::int64_t ts, AVRational timeBase);

// The message of the first in or out point of the stretch that lies outside
// its recording (an in point at or past the end, an out point past it),
// naming the recording's length; nullopt when both lie inside. `lengthOf`
// gives a recording's length in seconds.
std::optional<std::string>
PointOutsideRecording(const Stretch& stretch,
                      const std::function<double(const std::string&)>& lengthOf);

// The recordings of the stretch on the camera's clock: their start from the
// telemetry, their length from the index. A recording that cannot be read
// has neither; reading stops early (the rest without either) on cancel.
std::vector<RecordingSpan> ClipSpans(const Stretch& stretch, const std::atomic<bool>& cancel);

} // namespace tavolix::exporting
