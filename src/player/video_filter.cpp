#include "player/video_filter.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/display.h>
}

#include <cmath>
#include <cstdio>

namespace tavolix {

int streamRotation(const AVStream* stream) {
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix) {
        return 0;
    }
    // The matrix gives the counter-clockwise angle; a phone held upright says 90 or 270.
    const double angle = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(angle)) {
        return 0;
    }
    const int quarter = static_cast<int>(std::lround(angle / 90.0));
    return ((quarter % 4) + 4) % 4 * 90;
}

std::string rotationChain(int rotation) {
    switch (rotation) {
    case 90:
        return "transpose=clock,";
    case 180:
        return "hflip,vflip,";
    case 270:
        return "transpose=cclock,";
    default:
        return "";
    }
}

std::string videoTailChain(bool verticalFlip, int boxW, int boxH) {
    std::string chain;
    if (verticalFlip) {
        chain += "vflip,";
    }
    if (boxW > 0 && boxH > 0) {
        char scale[128];
        // Resized while still in YUV; the conversion to BGRA then runs unscaled on the
        // small picture. swscale has a fast path for that only with even sizes, and its
        // vector code wants multiples of 8: together about half the scaling cost.
        std::snprintf(scale, sizeof scale,
                      "scale=w=%d:h=%d:force_original_aspect_ratio=decrease:force_divisible_by=8:"
                      "flags=bilinear,"
                      "format=yuv420p,",
                      boxW, boxH);
        chain += scale;
    }
    chain += "format=bgra";
    return chain;
}

void VideoFilterGraph::reset() {
    graph_.reset();
    source_ = nullptr;
    sink_ = nullptr;
}

bool VideoFilterGraph::tryBuild(const VideoInput& in, const std::string& chain) {
    reset();
    av::GraphPtr graph(avfilter_graph_alloc());
    if (!graph) {
        return false;
    }
    char args[256];
    const AVRational sar = in.sampleAspect.num > 0 ? in.sampleAspect : AVRational{1, 1};
    std::snprintf(args, sizeof args,
                  "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", in.width,
                  in.height, in.format, in.timeBase.num, in.timeBase.den, sar.num, sar.den);
    AVFilterContext* src = nullptr;
    AVFilterContext* sink = nullptr;
    if (avfilter_graph_create_filter(&src, avfilter_get_by_name("buffer"), "in", args, nullptr,
                                     graph.get()) < 0 ||
        avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr,
                                     nullptr, graph.get()) < 0) {
        return false;
    }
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
    // Loose ends mean the text had labels of its own; such a graph cannot be fed here.
    if (parsed < 0 || outLeft || inLeft || avfilter_graph_config(graph.get(), nullptr) < 0) {
        return false;
    }
    graph_ = std::move(graph);
    source_ = src;
    sink_ = sink;
    input_ = in;
    return true;
}

bool VideoFilterGraph::build(const VideoInput& in, const std::string& userFilters,
                             bool verticalFlip, int boxW, int boxH) {
    // Turned upright first, so that the user's crops and zooms see the picture as shown.
    const std::string tail = rotationChain(in.rotation) + videoTailChain(verticalFlip, boxW, boxH);
    if (!userFilters.empty() && tryBuild(in, rotationChain(in.rotation) + userFilters + "," +
                                                 videoTailChain(verticalFlip, boxW, boxH))) {
        userApplied_ = true;
        return true;
    }
    userApplied_ = false;
    return tryBuild(in, tail);
}

bool VideoFilterGraph::push(AVFrame* frame) {
    if (!source_) {
        return false;
    }
    return av_buffersrc_add_frame_flags(source_, frame, AV_BUFFERSRC_FLAG_KEEP_REF) >= 0;
}

int VideoFilterGraph::pull(AVFrame* out) {
    if (!sink_) {
        return AVERROR_EOF;
    }
    return av_buffersink_get_frame(sink_, out);
}

AVRational VideoFilterGraph::outputTimeBase() const {
    return sink_ ? av_buffersink_get_time_base(sink_) : AVRational{1, AV_TIME_BASE};
}

int VideoFilterGraph::sendCommand(const std::string& target, const std::string& cmd,
                                  const std::string& arg, int flags) {
    if (!graph_) {
        return AVERROR(ENOSYS);
    }
    char response[256] = {};
    return avfilter_graph_send_command(graph_.get(), target.c_str(), cmd.c_str(), arg.c_str(),
                                       response, sizeof response, flags);
}

} // namespace tavolix
