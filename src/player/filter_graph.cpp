#include "player/filter_graph.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

namespace tavolix {

void FilterGraph::reset() {
    graph_.reset();
    source_ = nullptr;
    sink_ = nullptr;
}

bool FilterGraph::build(Media media, const std::string& sourceArgs, const std::string& chain) {
    reset();
    const bool video = media == Media::Video;
    av::GraphPtr graph = av::makeGraph();
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    if (avfilter_graph_create_filter(&source, avfilter_get_by_name(video ? "buffer" : "abuffer"),
                                     "in", sourceArgs.c_str(), nullptr, graph.get()) < 0 ||
        avfilter_graph_create_filter(&sink,
                                     avfilter_get_by_name(video ? "buffersink" : "abuffersink"),
                                     "out", nullptr, nullptr, graph.get()) < 0) {
        return false;
    }
    // The chain's open ends: its first input is fed by the source ("in"), its last output
    // feeds the sink ("out"). Parsing takes both lists and hands back what it left open.
    av::InOutPtr fromSource = av::makeInOut();
    av::InOutPtr toSink = av::makeInOut();
    fromSource->name = av_strdup("in");
    fromSource->filter_ctx = source;
    toSink->name = av_strdup("out");
    toSink->filter_ctx = sink;
    AVFilterInOut* outputs = fromSource.release();
    AVFilterInOut* inputs = toSink.release();
    const int parsed =
        avfilter_graph_parse_ptr(graph.get(), chain.c_str(), &inputs, &outputs, nullptr);
    const av::InOutPtr outputsLeft(outputs);
    const av::InOutPtr inputsLeft(inputs);
    // Loose ends mean the text had labels of its own; such a graph cannot be fed here.
    if (parsed < 0 || outputsLeft || inputsLeft ||
        avfilter_graph_config(graph.get(), nullptr) < 0) {
        return false;
    }
    graph_ = std::move(graph);
    source_ = source;
    sink_ = sink;
    return true;
}

bool FilterGraph::push(AVFrame* frame) {
    return source_ && av_buffersrc_add_frame_flags(source_, frame, AV_BUFFERSRC_FLAG_KEEP_REF) >= 0;
}

int FilterGraph::pull(AVFrame* out) {
    return sink_ ? av_buffersink_get_frame(sink_, out) : AVERROR_EOF;
}

AVRational FilterGraph::outputTimeBase() const {
    return sink_ ? av_buffersink_get_time_base(sink_) : AVRational{1, AV_TIME_BASE};
}

int FilterGraph::sendCommand(const std::string& target, const std::string& cmd,
                             const std::string& arg, int flags) {
    if (!graph_) {
        return AVERROR(ENOSYS);
    }
    char response[256] = {};
    return avfilter_graph_send_command(graph_.get(), target.c_str(), cmd.c_str(), arg.c_str(),
                                       response, sizeof response, flags);
}

} // namespace tavolix
