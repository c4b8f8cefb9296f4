/*
 * Decodes the session's sound packets and queues AudioBlocks for the sound feed. Packets come from
 * the shared sound packet queue. Frames that end before a seek target are dropped, and the rest
 * pass through a tempo and format graph. Each packet's serial marks a stretch: a new serial
 * flushes the codec, reads the seek target and drops the graph, and packets whose serial is no
 * longer the session's current one are skipped. A null packet ends the stream: once its frames are
 * out, an end block is queued and the codec is flushed so it takes packets again.
 */
#include "player/sound_decoder.h"

#include "player/decode_packet.h"

#include <cmath>

namespace tavolix {

SoundDecoder::SoundDecoder(SessionShared& shared, av::CodecPtr codec)
    : shared_(shared), codec_(std::move(codec)) {}

void SoundDecoder::run() {
    SessionShared& s = shared_;
    av::FramePtr frame = av::makeFrame();
    QueuedPacket item;
    while (s.audioPackets.get(item)) {
        // A change of serial starts a new stretch even when that serial is already stale, so the
        // codec state of the previous stretch is dropped either way.
        if (item.serial != serial_) {
            startStretch(item.serial);
        }
        if (serial_ != s.serial.load()) {
            continue; // superseded by a seek
        }
        const AVPacket* packet = item.packet.get();
        // Each decoded frame goes to takeFrame; the callback's result tells whether the session is
        // still running.
        const int frames = decodePacket(codec_.get(), packet, frame.get(), [&](AVFrame* f) {
            takeFrame(f);
            return !s.abort;
        });
        if (frames < 0) {
            return;
        }
        if (!packet) {
            if (!pushEnd()) {
                return;
            }
            // Drained: make the decoder take packets again after a seek.
            avcodec_flush_buffers(codec_.get());
        }
    }
}

void SoundDecoder::startStretch(int serial) {
    // The first stretch (serial_ still -1) has a codec that has seen nothing, so there is nothing
    // to flush.
    if (serial_ != -1) {
        avcodec_flush_buffers(codec_.get());
    }
    serial_ = serial;
    // Serial 0 is the stretch from the open, which has no seek target.
    target_ = serial == 0 ? kNoTime : shared_.seekTargetUs.load();
    // The graph is rebuilt on the stretch's first frame, and that rebuild restarts baseUs_ and
    // outSamples_ in followSpeed.
    graph_.reset();
}

bool SoundDecoder::pushEnd() {
    auto end = std::make_shared<AudioBlock>();
    end->serial = serial_;
    end->end = true;
    return shared_.sound.push(std::move(end));
}

void SoundDecoder::takeFrame(AVFrame* frame) {
    // A frame with no samples or no rate would divide by zero in durUs.
    if (frame->sample_rate <= 0 || frame->nb_samples <= 0) {
        return;
    }
    const OpenedMedia& media = shared_.media;
    const AVRational tb = media.audioTimeBase;
    const int64_t ts = frame->best_effort_timestamp;
    const int64_t ptsUs = ts != AV_NOPTS_VALUE ? toUs(ts, tb) - media.startUs : kNoTime;
    // For example, 1024 samples at 48000 Hz give 1024 * 1000000 / 48000 = 21333 µs.
    const int64_t durUs =
        static_cast<int64_t>(frame->nb_samples) * AV_TIME_BASE / frame->sample_rate;
    if (target_ != kNoTime && ptsUs != kNoTime) {
        // A frame is dropped only when it ends at or before the target; the first frame that
        // reaches past it clears the target, so later frames pass unchecked.
        if (ptsUs + durUs <= target_) {
            return; // before the seek target
        }
        target_ = kNoTime;
    }
    frame->pts = ts;
    const double speed = shared_.settings->speed.load();
    if (followSpeed(audioInputOf(frame, tb), speed, ptsUs) && graph_.push(frame)) {
        queueBlocks(speed);
    }
}

// Rebuilds the graph for a new input or a new speed; false when it cannot be built.
bool SoundDecoder::followSpeed(const AudioInput& in, double speed, int64_t ptsUs) {
    if (graph_.built() && graph_.input() == in && graph_.speed() == speed) {
        return true;
    }
    if (!graph_.build(in, speed, shared_.media.outRate)) {
        return false;
    }
    // Media time of later blocks is counted from the pts of the frame that caused the rebuild, or
    // from 0 when it had none.
    baseUs_ = ptsUs != kNoTime ? ptsUs : 0;
    outSamples_ = 0;
    return true;
}

void SoundDecoder::queueBlocks(double speed) {
    const OpenedMedia& media = shared_.media;
    av::FramePtr out = av::makeFrame();
    while (graph_.pull(out.get()) >= 0) {
        // Two bytes per sample per channel in the first plane: for example, 1024 stereo samples
        // give 4096 bytes.
        const int bytes = out->nb_samples * media.outChannels * 2;
        if (bytes > 0 && out->data[0]) {
            auto block = std::make_shared<AudioBlock>();
            // Tempo change breaks the link between output and media timestamps; count
            // the media time the output samples stand for instead.
            if (speed == 1.0 && out->pts != AV_NOPTS_VALUE) {
                block->ptsUs = toUs(out->pts, graph_.outputTimeBase()) - media.startUs;
            } else {
                // For example, 48000 output samples since the rebuild at speed 2 and outRate 48000
                // place the block at baseUs_ + 2000000 µs.
                block->ptsUs = baseUs_ + static_cast<int64_t>(
                                             std::llround(static_cast<double>(outSamples_) * speed *
                                                          AV_TIME_BASE / media.outRate));
            }
            // The count grows after the time is taken, so each block's time is that of its first
            // sample.
            outSamples_ += out->nb_samples;
            block->speed = speed;
            block->serial = serial_;
            block->data.assign(out->data[0], out->data[0] + bytes);
            if (!shared_.sound.push(std::move(block))) {
                return;
            }
        }
        // Unreferenced before the next pull so the same frame can be reused.
        av_frame_unref(out.get());
    }
}

} // namespace tavolix
