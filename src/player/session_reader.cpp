#include "player/session_reader.h"

#include "player/video_filter.h"

#include <algorithm>
#include <thread>

namespace tavolix {
namespace {

using namespace std::chrono_literals;

// Beyond any dash camera; a damaged header asking for more is refused, not allocated.
constexpr int kMaxDimension = 8192;
constexpr int64_t kMaxPixels = 4096LL * 4096LL;
// Total packet bytes the reader buffers ahead.
constexpr size_t kMaxQueuedBytes = 15 * 1024 * 1024;
// Reads that leave the file position where it was; a demuxer past this many in a row is
// going round in circles on a damaged table and the recording has ended for us.
constexpr int kMaxReadsWithoutProgress = 2000;
// Failed reads in a row after which the file is taken to have ended.
constexpr int kMaxReadErrorsInARow = 100;

int pickStream(AVFormatContext* fmt, int preferred, AVMediaType type, int related) {
    if (preferred >= 0 && preferred < static_cast<int>(fmt->nb_streams)) {
        const AVStream* st = fmt->streams[preferred];
        if (st->codecpar->codec_type == type && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            return preferred;
        }
    }
    const int best = av_find_best_stream(fmt, type, -1, related, nullptr, 0);
    return best >= 0 ? best : -1;
}

av::CodecPtr openDecoder(const AVStream* st, int threads) {
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) {
        return nullptr;
    }
    av::CodecPtr ctx = av::makeCodecContext(codec);
    if (avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0) {
        return nullptr;
    }
    ctx->pkt_timebase = st->time_base;
    ctx->max_pixels = kMaxPixels;
    if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        ctx->thread_count = threads;
        ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    }
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) {
        return nullptr;
    }
    return ctx;
}

} // namespace

int SessionReader::interruptCallback(void* shared) {
    return static_cast<const SessionShared*>(shared)->abort.load() ? 1 : 0;
}

bool SessionReader::open() {
    if (!openFile()) {
        return false;
    }
    OpenedMedia& media = shared_.media;
    media.startUs = format_->start_time != AV_NOPTS_VALUE ? format_->start_time : 0;
    shared_.durationUs = format_->duration > 0 ? format_->duration : 0;
    media.videoIndex =
        pickStream(format_.get(), shared_.options.videoStream, AVMEDIA_TYPE_VIDEO, -1);
    media.audioIndex = pickStream(format_.get(), shared_.options.audioStream, AVMEDIA_TYPE_AUDIO,
                                  media.videoIndex);
    // A picture stream we cannot decode makes the file unplayable for a viewer.
    if (media.hasVideo() && !openVideo()) {
        return false;
    }
    if (media.hasAudio()) {
        openAudio();
    }
    return media.hasVideo() || media.hasAudio();
}

bool SessionReader::openFile() {
    av::FormatPtr format = av::makeInputContext();
    format->interrupt_callback.callback = &SessionReader::interruptCallback;
    format->interrupt_callback.opaque = &shared_;
    AVFormatContext* raw = format.release();
    if (avformat_open_input(&raw, shared_.options.path.c_str(), nullptr, nullptr) < 0) {
        return false; // the context is freed by the failed open
    }
    format_.reset(raw);
    return avformat_find_stream_info(format_.get(), nullptr) >= 0 && !shared_.abort;
}

bool SessionReader::openVideo() {
    OpenedMedia& media = shared_.media;
    AVStream* st = format_->streams[media.videoIndex];
    const int w = st->codecpar->width;
    const int h = st->codecpar->height;
    if (w <= 0 || h <= 0 || w > kMaxDimension || h > kMaxDimension ||
        static_cast<int64_t>(w) * h > kMaxPixels) {
        return false;
    }
    videoCodec_ = openDecoder(st, shared_.options.decoderThreads);
    if (!videoCodec_) {
        return false;
    }
    media.videoTimeBase = st->time_base;
    media.rotation = streamRotation(st);
    const AVRational rate = av_guess_frame_rate(format_.get(), st, nullptr);
    if (rate.num > 0 && rate.den > 0) {
        media.frameDurationUs =
            std::clamp<int64_t>(av_rescale(AV_TIME_BASE, rate.den, rate.num), 1000, 1'000'000);
    }
    return true;
}

// Sound the output cannot take is left out: the picture plays without it.
void SessionReader::openAudio() {
    OpenedMedia& media = shared_.media;
    const AVStream* st = format_->streams[media.audioIndex];
    audioCodec_ = openDecoder(st, 1);
    const int rate = audioCodec_ ? audioCodec_->sample_rate : 0;
    const int channels = audioCodec_ ? audioCodec_->ch_layout.nb_channels : 0;
    if (rate <= 0 || rate > 384'000 || channels <= 0 || channels > 64) {
        audioCodec_.reset();
        media.audioIndex = -1;
        return;
    }
    media.audioTimeBase = st->time_base;
    media.outRate = rate;
    media.outChannels = channels;
}

SessionReader::Size SessionReader::uprightSize() const {
    const OpenedMedia& media = shared_.media;
    if (!media.hasVideo()) {
        return {};
    }
    const AVCodecParameters* par = format_->streams[media.videoIndex]->codecpar;
    const bool sideways = media.rotation == 90 || media.rotation == 270;
    return sideways ? Size{par->height, par->width} : Size{par->width, par->height};
}

void SessionReader::run() {
    av::PacketPtr packet = av::makePacket();
    while (!shared_.abort) {
        const std::optional<int64_t> seek = waitForSeek();
        if (shared_.abort) {
            break;
        }
        if (seek) {
            // A seek that found no place has sent its end already.
            endSent_ = !seekTo(*seek);
            readsInPlace_ = 0;
            errorsInARow_ = 0;
        } else if (!endSent_ && !queuesFull()) {
            readPacket(packet);
        }
    }
}

// Rests while the queues are full or the file has been read to its end; the place to
// go to when a seek was asked for.
std::optional<int64_t> SessionReader::waitForSeek() {
    SessionShared& s = shared_;
    std::unique_lock lock(s.seekMutex);
    if (!s.seekPending && (endSent_ || queuesFull())) {
        s.seekCv.wait_for(lock, 10ms, [&s] { return s.abort.load() || s.seekPending; });
    }
    if (!s.seekPending) {
        return std::nullopt;
    }
    s.seekPending = false;
    return s.seekRequestUs;
}

bool SessionReader::queuesFull() const {
    const SessionShared& s = shared_;
    if (s.videoPackets.bytes() + s.audioPackets.bytes() > kMaxQueuedBytes) {
        return true;
    }
    return (!s.media.hasVideo() || s.videoPackets.enough()) &&
           (!s.media.hasAudio() || s.audioPackets.enough());
}

void SessionReader::readPacket(av::PacketPtr& packet) {
    const int ret = av_read_frame(format_.get(), packet.get());
    const int64_t position = format_->pb ? avio_tell(format_->pb) : -1;
    readsInPlace_ = position == lastPosition_ ? readsInPlace_ + 1 : 0;
    lastPosition_ = position;
    if (ret >= 0 && readsInPlace_ <= kMaxReadsWithoutProgress) {
        errorsInARow_ = 0;
        queuePacket(packet);
        return;
    }
    if (ret >= 0) {
        av_packet_unref(packet.get());
    }
    readFailed(ret);
}

// A damaged stretch is skipped; a read that keeps failing is the end (a card pulled, a
// file cut short), and so is a demuxer that reads without moving.
void SessionReader::readFailed(int ret) {
    if (ret == AVERROR(EAGAIN)) {
        std::this_thread::sleep_for(5ms);
        return;
    }
    const bool ioEnd = ret >= 0 || ret == AVERROR_EOF || !format_->pb || avio_feof(format_->pb) ||
                       format_->pb->error != 0;
    if (ioEnd || ++errorsInARow_ > kMaxReadErrorsInARow) {
        endStreams(shared_.serial.load());
        endSent_ = true;
    }
}

void SessionReader::queuePacket(av::PacketPtr& packet) {
    SessionShared& s = shared_;
    const int index = packet->stream_index;
    const bool video = index == s.media.videoIndex;
    if (!video && index != s.media.audioIndex) {
        av_packet_unref(packet.get());
        return;
    }
    const AVRational tb = video ? s.media.videoTimeBase : s.media.audioTimeBase;
    const int64_t durationUs = packet->duration > 0 ? toUs(packet->duration, tb) : 0;
    PacketQueue& queue = video ? s.videoPackets : s.audioPackets;
    queue.put(std::move(packet), s.serial.load(), durationUs);
    packet = av::makePacket();
}

// False when no place was found; the seek is then answered with the end.
bool SessionReader::seekTo(int64_t targetUs) {
    SessionShared& s = shared_;
    const int64_t duration = s.durationUs.load();
    targetUs = std::max<int64_t>(0, duration > 0 ? std::min(targetUs, duration) : targetUs);
    // The index entry at or before the target, found in the leading stream's own time
    // base: converted with rounding down, so that an entry just after the target (an
    // MJPEG picture's second half) is never taken. The decoders then drop up to it.
    const int stream = s.media.hasVideo() ? s.media.videoIndex : s.media.audioIndex;
    const AVRational tb = format_->streams[stream]->time_base;
    const int64_t ts =
        av_rescale_q_rnd(targetUs + s.media.startUs, AVRational{1, AV_TIME_BASE}, tb,
                         static_cast<AVRounding>(AV_ROUND_DOWN | AV_ROUND_PASS_MINMAX));
    int ret = avformat_seek_file(format_.get(), stream, INT64_MIN, ts, ts, 0);
    if (ret < 0) {
        ret = av_seek_frame(format_.get(), stream, ts, AVSEEK_FLAG_BACKWARD);
    }
    if (ret < 0) {
        ret = avformat_seek_file(format_.get(), stream, INT64_MIN, ts, INT64_MAX, 0);
    }
    s.seekTargetUs = targetUs;
    const int serial = s.serial.fetch_add(1) + 1;
    s.videoPackets.clear();
    s.audioPackets.clear();
    s.pictures.clear();
    s.sound.clear();
    if (ret < 0) {
        // Nowhere to go: the seek is answered with the end rather than left open.
        endStreams(serial);
    }
    return ret >= 0;
}

void SessionReader::endStreams(int serial) {
    if (shared_.media.hasVideo()) {
        shared_.videoPackets.putEnd(serial);
    }
    if (shared_.media.hasAudio()) {
        shared_.audioPackets.putEnd(serial);
    }
}

} // namespace tavolix
