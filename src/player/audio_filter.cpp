/*
 * Turns a decoded audio frame's properties into the text arguments of an FFmpeg filter graph and
 * builds that graph. audioInputOf captures a frame's rate, format, channels and layout;
 * audioSourceArgs and channelLayoutName turn them into the buffer source's arguments; tempoChain
 * and an aformat stage make up the filter chain.
 */
#include "player/audio_filter.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <cstdio>

namespace tavolix {
namespace {

// The channel layout the graph gives the input, by name ("stereo", "5.1").
std::string channelLayoutName(const AudioInput& in) {
    // A layout is taken from the mask only when the mask gives exactly in.channels channels;
    // otherwise the default layout for that channel count is used, so a zero mask with 2 channels
    // still names "stereo".
    AVChannelLayout layout{};
    if (in.layoutMask == 0 || av_channel_layout_from_mask(&layout, in.layoutMask) != 0 ||
        layout.nb_channels != in.channels) {
        av_channel_layout_uninit(&layout);
        av_channel_layout_default(&layout, in.channels);
    }
    char name[128] = {};
    av_channel_layout_describe(&layout, name, sizeof name);
    av_channel_layout_uninit(&layout);
    return name;
}

} // namespace

AudioInput audioInputOf(const AVFrame* frame, AVRational timeBase) {
    AudioInput in;
    in.sampleRate = frame->sample_rate;
    in.format = frame->format;
    in.channels = frame->ch_layout.nb_channels;
    // Only native-order layouts have a meaningful mask; other orders store 0, which makes
    // channelLayoutName use the default layout for the channel count.
    in.layoutMask = frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? frame->ch_layout.u.mask : 0;
    in.timeBase = timeBase;
    return in;
}

std::string tempoChain(double speed) {
    std::string chain;
    double left = speed;
    char part[48];
    // Each factor is clamped to 0.5 ... 2.0 and divided out of what remains, at most 8 times; 0.1
    // gives factors 0.5, 0.5, 0.5, 0.8, and 1.0 gives an empty chain. Every part ends with a comma
    // so the aformat stage can follow directly.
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

std::string audioSourceArgs(const AudioInput& in) {
    const char* format = av_get_sample_fmt_name(static_cast<AVSampleFormat>(in.format));
    char args[384];
    std::snprintf(args, sizeof args,
                  "sample_rate=%d:sample_fmt=%s:channel_layout=%s:time_base=%d/%d", in.sampleRate,
                  format ? format : "none", channelLayoutName(in).c_str(), in.timeBase.num,
                  in.timeBase.den);
    return args;
}

bool AudioFilterGraph::build(const AudioInput& in, double speed, int outRate) {
    // Reset first, so a failed build leaves no graph built; input_ and speed_ change only on
    // success.
    reset();
    if (in.channels <= 0 || in.sampleRate <= 0) {
        return false;
    }
    char format[256];
    std::snprintf(format, sizeof format,
                  "aformat=sample_fmts=s16:sample_rates=%d:channel_layouts=%s", outRate,
                  channelLayoutName(in).c_str());
    if (!graph_.build(FilterGraph::Media::Audio, audioSourceArgs(in), tempoChain(speed) + format)) {
        return false;
    }
    input_ = in;
    speed_ = speed;
    return true;
}

} // namespace tavolix
