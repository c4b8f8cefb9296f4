#include "repair/aac_frames.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tavolix::repair {

AacFrameProbe::AacFrameProbe(const TrackLayout& track) {
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_AAC);
    if (!decoder) {
        throw std::runtime_error("this FFmpeg has no AAC decoder");
    }
    codec_ = av::makeCodecContext(decoder);
    frame_ = av::makeFrame();
    packet_ = av::makePacket();
    if (!track.extradata.empty()) {
        codec_->extradata = static_cast<uint8_t*>(
            av_mallocz(track.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!codec_->extradata) {
            throw std::bad_alloc();
        }
        std::memcpy(codec_->extradata, track.extradata.data(), track.extradata.size());
        codec_->extradata_size = static_cast<int>(track.extradata.size());
    }
    // Most probes fail on purpose: their complaints are not for the log.
    codec_->log_level_offset = AV_LOG_TRACE;
    codec_->sample_rate = track.sampleRate;
    av_channel_layout_default(&codec_->ch_layout, std::max(track.channels, 1));
    if (avcodec_open2(codec_.get(), decoder, nullptr) < 0) {
        throw std::runtime_error("the AAC decoder does not accept the reference's set-up");
    }
    // The standard's bound, 6144 bits per channel; some encoders pass it, so
    // the reference's largest frame counts as well.
    const size_t channels = static_cast<size_t>(std::clamp(track.channels, 1, 8));
    maxFrameBytes_ =
        std::clamp<size_t>(size_t(track.maxSampleBytes) * 2, 768 * channels, 8192 * channels);
    buffer_.resize(maxFrameBytes_ + AV_INPUT_BUFFER_PADDING_SIZE);
}

bool AacFrameProbe::Decodes(std::span<const uint8_t> bytes, size_t length) {
    std::memcpy(buffer_.data(), bytes.data(), length);
    std::memset(buffer_.data() + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    avcodec_flush_buffers(codec_.get());
    packet_->data = buffer_.data();
    packet_->size = static_cast<int>(length);
    if (avcodec_send_packet(codec_.get(), packet_.get()) < 0) {
        return false;
    }
    const bool decoded = avcodec_receive_frame(codec_.get(), frame_.get()) == 0;
    av_frame_unref(frame_.get());
    return decoded;
}

bool AacFrameProbe::MayStartFrame(std::span<const uint8_t> bytes) {
    if (bytes.size() < 3) {
        return false;
    }
    // The element id (3 bits) and instance tag (4 bits): a single channel
    // (0) or a channel pair (1), tag 0. Then the stream info, whose
    // reserved bit is 0: after the 8-bit global gain for a single channel;
    // for a pair sharing its window, right after the common_window bit.
    const uint32_t bits = (uint32_t{bytes[0]} << 16) | (uint32_t{bytes[1]} << 8) | bytes[2];
    const uint32_t element = bits >> 17;
    if (element == 0x00) {
        return ((bits >> 8) & 1) == 0;
    }
    if (element == 0x10) {
        const bool commonWindow = (bits >> 16) & 1;
        return commonWindow ? ((bits >> 15) & 1) == 0 : ((bits >> 7) & 1) == 0;
    }
    return false;
}

size_t AacFrameProbe::FrameSize(std::span<const uint8_t> bytes) {
    const size_t most = std::min(bytes.size(), maxFrameBytes_);
    if (most < 2 || !Decodes(bytes, most)) {
        return 0;
    }
    // Shorter than the frame fails (the end element is missing), the frame
    // itself and anything longer decode: the boundary is found by halving.
    // (Consecutive frames rarely have the same size, so the last one's is no
    // better a start.)
    size_t low = 1;     // taken to fail: no frame is one byte long
    size_t high = most; // decodes
    while (high - low > 1) {
        const size_t mid = low + (high - low) / 2;
        (Decodes(bytes, mid) ? high : low) = mid;
    }
    return high;
}

} // namespace tavolix::repair
