#include "player/audio_filter.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <cstdio>

namespace tavolix {

AudioInput audioInputOf(const AVFrame* frame, AVRational timeBase) {
    AudioInput in;
    in.sampleRate = frame->sample_rate;
    in.format = frame->format;
    in.channels = frame->ch_layout.nb_channels;
    in.layoutMask = frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? frame->ch_layout.u.mask : 0;
    in.timeBase = timeBase;
    return in;
}

std::string tempoChain(double speed) {
    std::string chain;
    double left = speed;
    char part[48];
    for (int i = 0; i < 8 && std::fabs(left - 1.0) > 1e-6; ++i) {
        double step = left;
        if (step < 0.5) {
            step = 0.5;
        } else if (step > 2.0) {
            step = 2.0;
        }
        std::snprintf(part, sizeof part, "atempo=%.6f,", step);
        chain += part;
        left /= step;
    }
    return chain;
}

void AudioFilterGraph::reset() {
    graph_.reset();
    source_ = nullptr;
    sink_ = nullptr;
}

bool AudioFilterGraph::build(const AudioInput& in, double speed, int outRate) {
    reset();
    if (in.channels <= 0 || in.sampleRate <= 0) {
        return false;
    }
    av::GraphPtr graph(avfilter_graph_alloc());
    if (!graph) {
        return false;
    }
    AVChannelLayout layout{};
    if (in.layoutMask != 0 && av_channel_layout_from_mask(&layout, in.layoutMask) == 0 &&
        layout.nb_channels == in.channels) {
    } else {
        av_channel_layout_default(&layout, in.channels);
    }
    char layoutText[128] = {};
    av_channel_layout_describe(&layout, layoutText, sizeof layoutText);
    av_channel_layout_uninit(&layout);

    char args[384];
    std::snprintf(args, sizeof args,
                  "sample_rate=%d:sample_fmt=%s:channel_layout=%s:time_base=%d/%d", in.sampleRate,
                  av_get_sample_fmt_name(static_cast<AVSampleFormat>(in.format)), layoutText,
                  in.timeBase.num, in.timeBase.den);
    AVFilterContext* src = nullptr;
    AVFilterContext* sink = nullptr;
    if (avfilter_graph_create_filter(&src, avfilter_get_by_name("abuffer"), "in", args, nullptr,
                                     graph.get()) < 0 ||
        avfilter_graph_create_filter(&sink, avfilter_get_by_name("abuffersink"), "out", nullptr,
                                     nullptr, graph.get()) < 0) {
        return false;
    }
    char format[256];
    std::snprintf(format, sizeof format,
                  "aformat=sample_fmts=s16:sample_rates=%d:channel_layouts=%s", outRate,
                  layoutText);
    const std::string chain = tempoChain(speed) + format;

    av::InOutPtr outputs(avfilter_inout_alloc());
    av::InOutPtr inputs(avfilter_inout_alloc());
    if (!outputs || !inputs) {
        return false;
    }
    outputs->name = av_strdup("in");
    outputs->filter_ctx = src;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink;
    AVFilterInOut* outRaw = outputs.release();
    AVFilterInOut* inRaw = inputs.release();
    const int parsed =
        avfilter_graph_parse_ptr(graph.get(), chain.c_str(), &inRaw, &outRaw, nullptr);
    av::InOutPtr outLeft(outRaw);
    av::InOutPtr inLeft(inRaw);
    if (parsed < 0 || avfilter_graph_config(graph.get(), nullptr) < 0) {
        return false;
    }
    graph_ = std::move(graph);
    source_ = src;
    sink_ = sink;
    input_ = in;
    speed_ = speed;
    return true;
}

bool AudioFilterGraph::push(AVFrame* frame) {
    return source_ && av_buffersrc_add_frame_flags(source_, frame, AV_BUFFERSRC_FLAG_KEEP_REF) >= 0;
}

int AudioFilterGraph::pull(AVFrame* out) {
    if (!sink_) {
        return AVERROR_EOF;
    }
    return av_buffersink_get_frame(sink_, out);
}

AVRational AudioFilterGraph::outputTimeBase() const {
    return sink_ ? av_buffersink_get_time_base(sink_) : AVRational{1, AV_TIME_BASE};
}

} // namespace tavolix
