#pragma once

#include "player/av_ptr.h"
#include "player/filter_graph.h"

#include <string>

namespace tavolix {

// What the decoder hands to the graph; a change of any of these needs a new graph.
struct VideoInput {
    int width = 0;
    int height = 0;
    int format = -1;
    AVRational timeBase{1, 1};
    AVRational sampleAspect{0, 1};
    // Clockwise turn the picture needs to stand upright: 0, 90, 180 or 270.
    int rotation = 0;

    bool operator==(const VideoInput& o) const {
        return width == o.width && height == o.height && format == o.format &&
               av_cmp_q(timeBase, o.timeBase) == 0 && av_cmp_q(sampleAspect, o.sampleAspect) == 0 &&
               rotation == o.rotation;
    }
};

// The picture chain of one playback: the user's filter text, the optional upside-down
// flip, and one scale into the output box that also converts to BGRA.
class VideoFilterGraph {
public:
    // A user text that does not build is dropped and the rest of the chain is used,
    // so that a bad text leaves the picture playing.
    bool build(const VideoInput& in, const std::string& userFilters, bool verticalFlip, int boxW,
               int boxH);
    bool built() const { return graph_.built(); }
    const VideoInput& input() const { return input_; }

    // Takes a reference to the frame; nullptr drains the graph.
    bool push(AVFrame* frame) { return graph_.push(frame); }
    // 0, AVERROR(EAGAIN) or AVERROR_EOF.
    int pull(AVFrame* out) { return graph_.pull(out); }
    AVRational outputTimeBase() const { return graph_.outputTimeBase(); }
    int sendCommand(const std::string& target, const std::string& cmd, const std::string& arg,
                    int flags) {
        return graph_.sendCommand(target, cmd, arg, flags);
    }
    void reset() { graph_.reset(); }

private:
    FilterGraph graph_;
    VideoInput input_;
};

// The buffer source's arguments for pictures of this kind.
std::string videoSourceArgs(const VideoInput& in);

// The chain text that stands the picture upright, ending in a comma; empty for none.
std::string rotationChain(int rotation);

// The clockwise turn a stream's display matrix asks for, in quarter turns as degrees.
int streamRotation(const AVStream* stream);

// The chain text used after the user's filters.
std::string videoTailChain(bool verticalFlip, int boxW, int boxH);

} // namespace tavolix
