/*
 * Gives the export code owners for the player's decoding objects plus unique_ptr deleters for the
 * output container, scaler, resampler and audio FIFO. MakeFrame and MakePacket wrap allocation,
 * giving an empty handle when the allocation fails.
 */
#pragma once
// Owning handles of FFmpeg objects, each released by its own free function.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "player/av_ptr.h"

#include <memory>

namespace tavolix::exporting::av {

// The decoding side's owners are the player's.
using Input = tavolix::av::FormatPtr;
using Codec = tavolix::av::CodecPtr;
using Frame = tavolix::av::FramePtr;
using Packet = tavolix::av::PacketPtr;

struct OutputCloser {
    void operator()(AVFormatContext* c) const {
        // avformat_free_context does not close an output's I/O, so it is closed first.
        if (c->pb) {
            avio_closep(&c->pb);
        }
        avformat_free_context(c);
    }
};
struct SwsFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct SwrFree {
    // swr_free nulls only this local copy; the unique_ptr drops its pointer anyway.
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FifoFree {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

using Output = std::unique_ptr<AVFormatContext, OutputCloser>;
using Scaler = std::unique_ptr<SwsContext, SwsFree>;
using Resampler = std::unique_ptr<SwrContext, SwrFree>;
using Fifo = std::unique_ptr<AVAudioFifo, FifoFree>;

inline Frame MakeFrame() {
    return Frame(av_frame_alloc());
}
inline Packet MakePacket() {
    return Packet(av_packet_alloc());
}

} // namespace tavolix::exporting::av
