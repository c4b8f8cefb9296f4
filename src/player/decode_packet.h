#pragma once

#include "player/av_ptr.h"

namespace tavolix {

// Sends one packet (null: the end, which drains the decoder) and hands every frame the
// decoder gives back to `onFrame`, which returns false to stop. A decoder whose output
// is full takes the packet again once its frames have been taken. Returns the number of
// frames, or -1 when `onFrame` stopped.
template <class OnFrame>
int decodePacket(AVCodecContext* codec, const AVPacket* packet, AVFrame* frame, OnFrame&& onFrame) {
    int frames = 0;
    int sent = avcodec_send_packet(codec, packet);
    for (;;) {
        while (avcodec_receive_frame(codec, frame) == 0) {
            ++frames;
            const bool goOn = onFrame(frame);
            av_frame_unref(frame);
            if (!goOn) {
                return -1;
            }
        }
        if (sent != AVERROR(EAGAIN)) {
            return frames;
        }
        sent = avcodec_send_packet(codec, packet);
    }
}

} // namespace tavolix
