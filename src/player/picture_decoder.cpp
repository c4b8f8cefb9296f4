#include "player/picture_decoder.h"

#include "player/decode_packet.h"

#include <algorithm>
#include <cstdlib>

namespace tavolix {
namespace {

// A picture track that turns this much of its packets into no picture at all is given
// up: a decoder configuration that is zeroed, or data no decoder can read.
constexpr int64_t kStallSpanUs = 4'000'000;
constexpr int kStallMinPackets = 48;

} // namespace

PictureDecoder::PictureDecoder(SessionShared& shared, av::CodecPtr codec)
    : shared_(shared), codec_(std::move(codec)) {}

void PictureDecoder::run() {
    SessionShared& s = shared_;
    av::FramePtr frame = av::makeFrame();
    QueuedPacket item;
    while (s.videoPackets.get(item)) {
        if (item.serial != serial_) {
            startStretch(item.serial);
        }
        if (serial_ != s.serial.load()) {
            continue; // superseded by a seek
        }
        const AVPacket* packet = item.packet.get();
        if (stalled_ && packet) {
            continue; // given up for this stretch; the end marker has gone out
        }
        const AVDiscard discard = packet ? discardOnTheWay(*packet) : AVDISCARD_DEFAULT;
        codec_->skip_frame = discard;
        const int pictures = decodePacket(codec_.get(), packet, frame.get(), [&](AVFrame* f) {
            takeFrame(f);
            return !s.abort;
        });
        if (pictures < 0) {
            return;
        }
        const bool goOn = packet ? noteYield(pictures > 0, discard, item.durationUs) : endStretch();
        if (!goOn) {
            return;
        }
    }
}

void PictureDecoder::startStretch(int serial) {
    if (serial_ != -1) {
        avcodec_flush_buffers(codec_.get());
    }
    serial_ = serial;
    target_ = serial == 0 ? kNoTime : shared_.seekTargetUs.load();
    lastPts_ = kNoTime;
    barrenPackets_ = 0;
    barrenUs_ = 0;
    stalled_ = false;
    graph_.reset();
    av_frame_unref(beforeTarget_.get());
}

// On the way to a seek target, pictures that nothing refers to and that end before the
// target need not be decoded at all.
AVDiscard PictureDecoder::discardOnTheWay(const AVPacket& packet) const {
    if (target_ == kNoTime || packet.pts == AV_NOPTS_VALUE) {
        return AVDISCARD_DEFAULT;
    }
    const OpenedMedia& media = shared_.media;
    const AVRational tb = media.videoTimeBase;
    const int64_t endUs = packet.duration > 0
                              ? toUs(packet.pts + packet.duration, tb) - media.startUs
                              : toUs(packet.pts, tb) - media.startUs + media.frameDurationUs;
    return endUs <= target_ ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
}

// Counts the packets that gave no picture; false once the session is closing.
bool PictureDecoder::noteYield(bool gotPicture, AVDiscard discard, int64_t packetUs) {
    if (gotPicture) {
        barrenPackets_ = 0;
        barrenUs_ = 0;
        return true;
    }
    if (discard != AVDISCARD_DEFAULT) {
        return true; // left out on purpose
    }
    ++barrenPackets_;
    barrenUs_ += packetUs > 0 ? std::min(packetUs, kStallSpanUs) : shared_.media.frameDurationUs;
    if (barrenPackets_ < kStallMinPackets || barrenUs_ < kStallSpanUs) {
        return true;
    }
    stalled_ = true;
    av_frame_unref(beforeTarget_.get());
    return pushEnd(true);
}

// The end of the packets, after the decoder gave its last pictures; false once the
// session is closing.
bool PictureDecoder::endStretch() {
    if (stalled_) {
        return true;
    }
    if (target_ != kNoTime && beforeTarget_->buf[0]) {
        // Sought past the last picture: show the last one there is.
        target_ = kNoTime;
        takeFrame(beforeTarget_.get(), true);
    }
    av_frame_unref(beforeTarget_.get());
    if (!pushEnd(false)) {
        return false;
    }
    // Drained: make the decoder take packets again after a seek.
    avcodec_flush_buffers(codec_.get());
    return true;
}

bool PictureDecoder::pushEnd(bool stalled) {
    auto end = std::make_shared<VideoFrame>();
    end->serial = serial_;
    end->end = true;
    end->stalled = stalled;
    return shared_.pictures.push(std::move(end));
}

void PictureDecoder::takeFrame(AVFrame* frame, bool standIn) {
    const OpenedMedia& media = shared_.media;
    const AVRational tb = media.videoTimeBase;
    const int64_t ts = frame->best_effort_timestamp;
    const int64_t ptsUs = ts != AV_NOPTS_VALUE
                              ? toUs(ts, tb) - media.startUs
                              : (lastPts_ != kNoTime ? lastPts_ + media.frameDurationUs : 0);
    // The end is converted from the stream's own units in one step, like the start: two
    // separately rounded values (29.97 fps in microseconds) would leave a target at a
    // picture's reported start inside the picture before it.
    int64_t endUs = ptsUs + media.frameDurationUs;
    if (ts != AV_NOPTS_VALUE && frame->pkt_duration > 0 &&
        frame->pkt_duration < INT64_MAX / 2 - std::abs(ts)) {
        endUs = toUs(ts + frame->pkt_duration, tb) - media.startUs;
    }
    lastPts_ = ptsUs;
    if (target_ != kNoTime) {
        if (endUs <= target_) {
            // Before the seek target: decoded only to reach it.
            if (frame != beforeTarget_.get()) {
                av_frame_unref(beforeTarget_.get());
                av_frame_ref(beforeTarget_.get(), frame);
            }
            return;
        }
        target_ = kNoTime;
        av_frame_unref(beforeTarget_.get());
    }
    frame->pts = ts;
    const VideoInput in{frame->width,  frame->height, frame->format, tb, frame->sample_aspect_ratio,
                        media.rotation};
    followSettings(in);
    if (graph_.built() && graph_.push(frame)) {
        queuePictures(frame, in, ptsUs, std::max<int64_t>(endUs - ptsUs, 1), standIn);
    }
}

// Rebuilds the graph for a new input or new picture settings, and sends it the commands
// it has not had yet.
void PictureDecoder::followSettings(const VideoInput& in) {
    const PlayerSettings& settings = *shared_.settings;
    const uint64_t version = settings.version();
    if (graph_.built() && graph_.input() == in && version == seenVersion_) {
        return;
    }
    const FilterState state = settings.snapshot();
    seenVersion_ = version;
    if (!graph_.built() || !(graph_.input() == in) || state.generation != builtGeneration_) {
        graph_.build(in, state.text, state.verticalFlip, state.boxWidth, state.boxHeight);
        builtGeneration_ = state.generation;
        appliedSequence_ = 0;
    }
    for (const FilterCommand& c : state.commands) {
        if (c.sequence > appliedSequence_) {
            graph_.sendCommand(c.target, c.command, c.argument, c.flags);
            appliedSequence_ = c.sequence;
        }
    }
}

void PictureDecoder::queuePictures(AVFrame* frame, const VideoInput& in, int64_t ptsUs,
                                   int64_t durUs, bool standIn) {
    for (;;) {
        av::FramePtr out = av::makeFrame();
        if (graph_.pull(out.get()) < 0) {
            return;
        }
        auto picture = std::make_shared<VideoFrame>();
        picture->ptsUs = out->pts != AV_NOPTS_VALUE
                             ? toUs(out->pts, graph_.outputTimeBase()) - shared_.media.startUs
                             : ptsUs;
        picture->durationUs = durUs;
        picture->serial = serial_;
        picture->standIn = standIn;
        picture->frame = std::move(out);
        picture->source = av::makeFrame();
        av_frame_ref(picture->source.get(), frame);
        picture->input = in;
        picture->settingsVersion = seenVersion_;
        if (!shared_.pictures.push(std::move(picture))) {
            return;
        }
    }
}

} // namespace tavolix
