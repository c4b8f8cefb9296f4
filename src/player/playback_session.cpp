#include "player/playback_session.h"

#include "player/audio_volume.h"
#include "player/picture_decoder.h"
#include "player/presenter.h"
#include "player/session_shared.h"
#include "player/sound_decoder.h"
#include "player/sound_feed.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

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

PlaybackSession::PlaybackSession(SessionOptions options, std::shared_ptr<PlayerSettings> settings,
                                 SessionEvents events)
    : shared_(std::make_unique<SessionShared>(std::move(options), std::move(settings),
                                              std::move(events))) {
    demux_ = std::thread([this] { demuxMain(); });
}

PlaybackSession::~PlaybackSession() {
    shared_->abort = true;
    {
        std::lock_guard lock(shared_->seekMutex);
        shared_->seekCv.notify_all();
    }
    shared_->videoPackets.abort();
    shared_->audioPackets.abort();
    shared_->pictures.abort();
    shared_->sound.abort();
    demux_.join();
    for (std::thread* t : {&video_, &audio_, &present_}) {
        if (t->joinable()) {
            t->join();
        }
    }
    // The output calls back into this object until it is closed.
    output_.reset();
}

int PlaybackSession::interruptCallback(void* shared) {
    return static_cast<const SessionShared*>(shared)->abort.load() ? 1 : 0;
}

void PlaybackSession::seek(int64_t ptsUs) {
    std::lock_guard lock(shared_->seekMutex);
    shared_->seekPending = true;
    shared_->seekRequestUs = ptsUs;
    shared_->seekCv.notify_all();
}

void PlaybackSession::setPaused(bool paused) {
    std::lock_guard lock(shared_->pauseMutex);
    shared_->paused = paused;
    shared_->clock.setPaused(paused);
}

bool PlaybackSession::paused() const {
    return shared_->paused.load();
}

bool PlaybackSession::failed() const {
    return shared_->failed.load();
}

bool PlaybackSession::opened() const {
    return shared_->opened.load();
}

int64_t PlaybackSession::durationUs() const {
    return shared_->durationUs.load();
}

const SessionStats& PlaybackSession::stats() const {
    return shared_->stats;
}

int64_t PlaybackSession::outputLatencyUs() const {
    return shared_->outLatencyUs.load();
}

bool PlaybackSession::ended() const {
    return shared_->endedSerial.load() == shared_->serial.load();
}

void PlaybackSession::applySpeed() {
    shared_->clock.setSpeed(shared_->settings->speed.load());
}

// ---------------------------------------------------------------- demux

void PlaybackSession::demuxMain() {
    if (!openInput()) {
        shared_->failed = true;
        if (!shared_->abort && shared_->events.openFailed) {
            shared_->events.openFailed();
        }
        return;
    }
    shared_->opened = true;
    if (shared_->events.opened) {
        const AVCodecParameters* par = shared_->media.videoIndex >= 0
                                           ? format_->streams[shared_->media.videoIndex]->codecpar
                                           : nullptr;
        const bool sideways = shared_->media.rotation == 90 || shared_->media.rotation == 270;
        const int width = par ? (sideways ? par->height : par->width) : 0;
        const int height = par ? (sideways ? par->width : par->height) : 0;
        shared_->events.opened(shared_->durationUs.load(), width, height);
    }
    if (shared_->media.videoIndex >= 0) {
        video_ = std::thread([this, codec = std::move(videoCodec_)]() mutable {
            PictureDecoder(*shared_, std::move(codec)).run();
        });
    }
    if (shared_->media.audioIndex >= 0) {
        audio_ = std::thread([this, codec = std::move(audioCodec_)]() mutable {
            SoundDecoder(*shared_, std::move(codec)).run();
        });
    }
    present_ = std::thread([this] { Presenter(*shared_).run(); });
    readLoop();
}

bool PlaybackSession::openInput() {
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) {
        return false;
    }
    raw->interrupt_callback.callback = &PlaybackSession::interruptCallback;
    raw->interrupt_callback.opaque = shared_.get();
    if (avformat_open_input(&raw, shared_->options.path.c_str(), nullptr, nullptr) < 0) {
        return false; // the context is freed by the failed open
    }
    format_.reset(raw);
    if (avformat_find_stream_info(format_.get(), nullptr) < 0 || shared_->abort) {
        return false;
    }
    shared_->media.startUs = format_->start_time != AV_NOPTS_VALUE ? format_->start_time : 0;
    shared_->durationUs = format_->duration > 0 ? format_->duration : 0;

    shared_->media.videoIndex =
        pickStream(format_.get(), shared_->options.videoStream, AVMEDIA_TYPE_VIDEO, -1);
    shared_->media.audioIndex = pickStream(format_.get(), shared_->options.audioStream,
                                           AVMEDIA_TYPE_AUDIO, shared_->media.videoIndex);
    if (shared_->media.videoIndex >= 0) {
        const AVStream* st = format_->streams[shared_->media.videoIndex];
        const int w = st->codecpar->width;
        const int h = st->codecpar->height;
        if (w <= 0 || h <= 0 || w > kMaxDimension || h > kMaxDimension ||
            static_cast<int64_t>(w) * h > kMaxPixels) {
            return false;
        }
        // A picture stream we cannot decode makes the file unplayable for a viewer.
        videoCodec_ = openDecoder(st, shared_->options.decoderThreads);
        if (!videoCodec_) {
            return false;
        }
        shared_->media.videoTimeBase = st->time_base;
        shared_->media.rotation = streamRotation(st);
        const AVRational rate = av_guess_frame_rate(
            format_.get(), format_->streams[shared_->media.videoIndex], nullptr);
        if (rate.num > 0 && rate.den > 0) {
            shared_->media.frameDurationUs =
                std::clamp<int64_t>(av_rescale(AV_TIME_BASE, rate.den, rate.num), 1000, 1'000'000);
        }
    }
    if (shared_->media.audioIndex >= 0) {
        audioCodec_ = openDecoder(format_->streams[shared_->media.audioIndex], 1);
        const int rate = audioCodec_ ? audioCodec_->sample_rate : 0;
        const int channels = audioCodec_ ? audioCodec_->ch_layout.nb_channels : 0;
        if (rate <= 0 || rate > 384'000 || channels <= 0 || channels > 64) {
            audioCodec_.reset();
            shared_->media.audioIndex = -1; // the picture plays without sound
        } else {
            shared_->media.audioTimeBase = format_->streams[shared_->media.audioIndex]->time_base;
            shared_->media.outRate = rate;
            shared_->media.outChannels = channels;
        }
    }
    if (shared_->media.videoIndex < 0 && shared_->media.audioIndex < 0) {
        return false;
    }
    if (shared_->media.audioIndex >= 0) {
        auto feed = std::make_shared<SoundFeed>(*shared_);
        auto fill = [feed](uint8_t* stream, int len) { return feed->fill(stream, len); };
        if (shared_->options.useAudioDevice && !shared_->options.unthrottled) {
            output_ = openDeviceOutput(shared_->options.audioDevice, shared_->media.outRate,
                                       shared_->media.outChannels, fill);
        }
        if (!output_) {
            output_ = openSilentOutput(shared_->media.outRate, shared_->media.outChannels,
                                       shared_->options.unthrottled, fill);
        }
        shared_->outLatencyUs = output_->latencyUs();
        shared_->outAudible = output_->audible();
    }
    return true;
}

bool PlaybackSession::queuesFull() const {
    if (shared_->videoPackets.bytes() + shared_->audioPackets.bytes() > kMaxQueuedBytes) {
        return true;
    }
    return (shared_->media.videoIndex < 0 || shared_->videoPackets.enough()) &&
           (shared_->media.audioIndex < 0 || shared_->audioPackets.enough());
}

void PlaybackSession::readLoop() {
    av::PacketPtr packet = av::makePacket();
    bool endSent = false;
    int errors = 0;
    int64_t lastPosition = -1;
    int readsInPlace = 0;
    while (!shared_->abort) {
        bool seekNow = false;
        int64_t target = 0;
        {
            std::unique_lock lock(shared_->seekMutex);
            if (!shared_->seekPending && (endSent || queuesFull())) {
                shared_->seekCv.wait_for(
                    lock, 10ms, [this] { return shared_->abort.load() || shared_->seekPending; });
            }
            if (shared_->seekPending) {
                seekNow = true;
                target = shared_->seekRequestUs;
                shared_->seekPending = false;
            }
        }
        if (shared_->abort) {
            break;
        }
        if (seekNow) {
            // A seek that found no place has sent its end already.
            endSent = !doSeek(target);
            readsInPlace = 0;
            errors = 0;
            continue;
        }
        if (endSent || queuesFull()) {
            continue;
        }
        const int ret = av_read_frame(format_.get(), packet.get());
        const int64_t position = format_->pb ? avio_tell(format_->pb) : -1;
        readsInPlace = position == lastPosition ? readsInPlace + 1 : 0;
        lastPosition = position;
        if (ret < 0 || readsInPlace > kMaxReadsWithoutProgress) {
            if (ret >= 0) {
                av_packet_unref(packet.get());
            }
            if (ret == AVERROR(EAGAIN)) {
                std::this_thread::sleep_for(5ms);
                continue;
            }
            const bool ioEnd = ret >= 0 || ret == AVERROR_EOF || !format_->pb ||
                               avio_feof(format_->pb) || format_->pb->error != 0;
            // A damaged stretch is skipped; a read that keeps failing is the end (a card
            // pulled, a file cut short).
            if (ioEnd || ++errors > 100) {
                const int serial = shared_->serial.load();
                if (shared_->media.videoIndex >= 0) {
                    shared_->videoPackets.putEnd(serial);
                }
                if (shared_->media.audioIndex >= 0) {
                    shared_->audioPackets.putEnd(serial);
                }
                endSent = true;
            }
            continue;
        }
        errors = 0;
        const int index = packet->stream_index;
        if (index == shared_->media.videoIndex || index == shared_->media.audioIndex) {
            const int64_t dur = packet->duration > 0
                                    ? toUs(packet->duration, format_->streams[index]->time_base)
                                    : 0;
            PacketQueue& queue =
                index == shared_->media.videoIndex ? shared_->videoPackets : shared_->audioPackets;
            queue.put(std::move(packet), shared_->serial.load(), dur);
            packet = av::makePacket();
        } else {
            av_packet_unref(packet.get());
        }
    }
}

bool PlaybackSession::doSeek(int64_t targetUs) {
    const int64_t duration = shared_->durationUs.load();
    targetUs = std::max<int64_t>(0, duration > 0 ? std::min(targetUs, duration) : targetUs);
    // The index entry at or before the target, found in the leading stream's own time
    // base: converted with rounding down, so that an entry just after the target (an
    // MJPEG picture's second half) is never taken. The decoders then drop up to it.
    const int stream =
        shared_->media.videoIndex >= 0 ? shared_->media.videoIndex : shared_->media.audioIndex;
    const AVRational tb = format_->streams[stream]->time_base;
    const int64_t ts =
        av_rescale_q_rnd(targetUs + shared_->media.startUs, AVRational{1, AV_TIME_BASE}, tb,
                         static_cast<AVRounding>(AV_ROUND_DOWN | AV_ROUND_PASS_MINMAX));
    int ret = avformat_seek_file(format_.get(), stream, INT64_MIN, ts, ts, 0);
    if (ret < 0) {
        ret = av_seek_frame(format_.get(), stream, ts, AVSEEK_FLAG_BACKWARD);
    }
    if (ret < 0) {
        ret = avformat_seek_file(format_.get(), stream, INT64_MIN, ts, INT64_MAX, 0);
    }
    shared_->seekTargetUs = targetUs;
    const int serial = shared_->serial.fetch_add(1) + 1;
    shared_->videoPackets.clear();
    shared_->audioPackets.clear();
    shared_->pictures.clear();
    shared_->sound.clear();
    if (ret < 0) {
        // Nowhere to go: the seek is answered with the end rather than left open.
        if (shared_->media.videoIndex >= 0) {
            shared_->videoPackets.putEnd(serial);
        }
        if (shared_->media.audioIndex >= 0) {
            shared_->audioPackets.putEnd(serial);
        }
    }
    return ret >= 0;
}

} // namespace tavolix
