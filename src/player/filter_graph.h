#pragma once

#include "player/av_ptr.h"

#include <string>

namespace tavolix {

// A filter graph fed through a buffer source and drained through a buffer sink: the one
// set-up of the picture chain and the sound chain, and their frames in and out.
class FilterGraph {
public:
    enum class Media { Video, Audio };

    // Builds `chain` (a filter text) from a source made with `sourceArgs` to a sink. A
    // text that does not parse, that leaves an input or output of its own unconnected (it
    // named pads of its own), or whose graph does not configure is refused: false, and
    // the graph stays empty.
    bool build(Media media, const std::string& sourceArgs, const std::string& chain);
    bool built() const { return graph_ != nullptr; }
    void reset();

    // Takes a reference to the frame; nullptr drains the graph.
    bool push(AVFrame* frame);
    // 0, AVERROR(EAGAIN) or AVERROR_EOF.
    int pull(AVFrame* out);
    AVRational outputTimeBase() const;
    int sendCommand(const std::string& target, const std::string& cmd, const std::string& arg,
                    int flags);

private:
    av::GraphPtr graph_;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
};

} // namespace tavolix
