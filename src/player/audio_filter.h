#pragma once

#include "player/av_ptr.h"
#include "player/filter_graph.h"

#include <string>

namespace tavolix {

struct AudioInput {
    int sampleRate = 0;
    int format = -1;
    int channels = 0;
    uint64_t layoutMask = 0;
    AVRational timeBase{1, 1};

    bool operator==(const AudioInput& o) const {
        return sampleRate == o.sampleRate && format == o.format && channels == o.channels &&
               layoutMask == o.layoutMask && av_cmp_q(timeBase, o.timeBase) == 0;
    }
};

AudioInput audioInputOf(const AVFrame* frame, AVRational timeBase);

// The tempo factors that atempo can take one at a time (0.5 ... 2.0) whose product is
// the playback speed.
std::string tempoChain(double speed);

// Sound chain: tempo change at the playback speed, then signed 16-bit interleaved at
// the output rate with the input's channel count.
class AudioFilterGraph {
public:
    bool build(const AudioInput& in, double speed, int outRate);
    bool built() const { return graph_.built(); }
    const AudioInput& input() const { return input_; }
    double speed() const { return speed_; }
    bool push(AVFrame* frame) { return graph_.push(frame); }
    int pull(AVFrame* out) { return graph_.pull(out); }
    AVRational outputTimeBase() const { return graph_.outputTimeBase(); }
    void reset() { graph_.reset(); }

private:
    FilterGraph graph_;
    AudioInput input_;
    double speed_ = 1.0;
};

// The buffer source's arguments for sound of this kind.
std::string audioSourceArgs(const AudioInput& in);

} // namespace tavolix
