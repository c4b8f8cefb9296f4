#pragma once

// The one set of owners of FFmpeg objects, for the player, the clip export
// and the repair: each object is released by its own free function, and the
// makers never hand out null (they throw std::bad_alloc).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <new>

namespace tavolix::av {

struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct GraphFreer {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
struct InOutFreer {
    void operator()(AVFilterInOut* io) const { avfilter_inout_free(&io); }
};

// An output file: its I/O context is closed with it.
struct OutputCloser {
    void operator()(AVFormatContext* c) const {
        if (c->pb) {
            avio_closep(&c->pb);
        }
        avformat_free_context(c);
    }
};
struct ScalerFreer {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct ResamplerFreer {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FifoFreer {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFreer>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerFreer>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoFreer>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using GraphPtr = std::unique_ptr<AVFilterGraph, GraphFreer>;
using InOutPtr = std::unique_ptr<AVFilterInOut, InOutFreer>;

// Takes what an FFmpeg allocator returned; null means it ran out of memory.
template <class Ptr> Ptr owned(typename Ptr::pointer allocated) {
    if (!allocated) {
        throw std::bad_alloc();
    }
    return Ptr(allocated);
}

inline FramePtr makeFrame() {
    return owned<FramePtr>(av_frame_alloc());
}

inline PacketPtr makePacket() {
    return owned<PacketPtr>(av_packet_alloc());
}

// An input context to open a file into; a failed avformat_open_input frees it.
inline FormatPtr makeInputContext() {
    return owned<FormatPtr>(avformat_alloc_context());
}

inline GraphPtr makeGraph() {
    return owned<GraphPtr>(avfilter_graph_alloc());
}

inline InOutPtr makeInOut() {
    return owned<InOutPtr>(avfilter_inout_alloc());
}

// A decoder or encoder context for codec (which may be null: an empty one).
inline CodecPtr makeCodecContext(const AVCodec* codec) {
    return owned<CodecPtr>(avcodec_alloc_context3(codec));
}

} // namespace tavolix::av
