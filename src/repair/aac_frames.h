#pragma once
// Finds where a raw AAC frame ends. Raw frames in MOV/MP4 carry no length and
// no sync word, so the frame is handed to libavcodec's AAC decoder, set up
// as the reference recording set it up, with growing lengths: the shortest
// length that decodes is the frame.
#include "player/av_ptr.h"
#include "repair/recording_layout.h"

#include <cstdint>
#include <span>
#include <vector>

namespace tavolix::repair {

class AacFrameProbe {
public:
    // Throws std::runtime_error when the decoder cannot be set up.
    explicit AacFrameProbe(const TrackLayout& track);
    // The largest frame looked for.
    size_t MaxFrameBytes() const { return maxFrameBytes_; }
    // The length of the frame at the start of bytes, 0 when none decodes.
    size_t FrameSize(std::span<const uint8_t> bytes);
    // Whether bytes (at least 3) can start a frame of one channel or one
    // pair of channels, as the first element of the camera's frames does:
    // the cheap test before the decoder is asked, when frames are searched
    // for among damaged bytes.
    static bool MayStartFrame(std::span<const uint8_t> bytes);

private:
    bool Decodes(std::span<const uint8_t> bytes, size_t length);

    av::CodecPtr codec_;
    av::FramePtr frame_;
    av::PacketPtr packet_;
    std::vector<uint8_t> buffer_;
    size_t maxFrameBytes_ = 0;
};

} // namespace tavolix::repair
