#include "player/playback_session.h"

#include "player/audio_volume.h"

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
// Sound further than this from the clock is brought back in step.
constexpr int64_t kAudioSyncThresholdUs = 30'000;
// When sound starts (open, seek, resume) it is lined up with the picture this closely.
constexpr int64_t kAudioStartThresholdUs = 5'000;
// In sound-led sync, the clock follows the sound when they part by more than this.
constexpr int64_t kClockFollowThresholdUs = 15'000;
constexpr auto kReportInterval = 100ms;
// A picture track that turns this much of its packets into no picture at all is given
// up: a decoder configuration that is zeroed, or data no decoder can read.
constexpr int64_t kStallSpanUs = 4'000'000;
constexpr int kStallMinPackets = 48;
// A picture this far beyond the end of the one before is a jump in the time stamps (a
// damaged table), not a pause in the recording: it is shown after one picture's time.
constexpr int64_t kTimeJumpUs = 3'000'000;
// Reads that leave the file position where it was; a demuxer past this many in a row is
// going round in circles on a damaged table and the recording has ended for us.
constexpr int kMaxReadsWithoutProgress = 2000;

int64_t steadyUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t toUs(int64_t ts, AVRational tb) {
    return av_rescale_q(ts, tb, AVRational{1, AV_TIME_BASE});
}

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
    : options_(std::move(options)), settings_(std::move(settings)), events_(std::move(events)) {
    paused_ = options_.startPaused;
    clock_.setSpeed(settings_->speed.load());
    clock_.setPaused(options_.startPaused);
    demux_ = std::thread([this] { demuxMain(); });
}

PlaybackSession::~PlaybackSession() {
    abort_ = true;
    {
        std::lock_guard lock(demuxMutex_);
        demuxCv_.notify_all();
    }
    videoPackets_.abort();
    audioPackets_.abort();
    pictures_.abort();
    sound_.abort();
    demux_.join();
    for (std::thread* t : {&video_, &audio_, &present_}) {
        if (t->joinable()) {
            t->join();
        }
    }
    // The output calls back into this object until it is closed.
    output_.reset();
}

int PlaybackSession::interruptCallback(void* self) {
    return static_cast<PlaybackSession*>(self)->abort_.load() ? 1 : 0;
}

void PlaybackSession::seek(int64_t ptsUs) {
    std::lock_guard lock(demuxMutex_);
    seekPending_ = true;
    seekRequestUs_ = ptsUs;
    demuxCv_.notify_all();
}

void PlaybackSession::setPaused(bool paused) {
    std::lock_guard lock(pauseMutex_);
    paused_ = paused;
    clock_.setPaused(paused);
}

bool PlaybackSession::ended() const {
    return endedSerial_.load() == serial_.load();
}

void PlaybackSession::applySpeed() {
    clock_.setSpeed(settings_->speed.load());
}

// ---------------------------------------------------------------- demux

void PlaybackSession::demuxMain() {
    if (!openInput()) {
        failed_ = true;
        if (!abort_ && events_.openFailed) {
            events_.openFailed();
        }
        return;
    }
    opened_ = true;
    if (events_.opened) {
        const AVCodecParameters* par =
            videoIndex_ >= 0 ? format_->streams[videoIndex_]->codecpar : nullptr;
        const bool sideways = rotation_ == 90 || rotation_ == 270;
        const int width = par ? (sideways ? par->height : par->width) : 0;
        const int height = par ? (sideways ? par->width : par->height) : 0;
        events_.opened(durationUs_.load(), width, height);
    }
    if (videoIndex_ >= 0) {
        video_ = std::thread([this] { videoMain(); });
    }
    if (audioIndex_ >= 0) {
        audio_ = std::thread([this] { audioMain(); });
    }
    present_ = std::thread([this] { presentMain(); });
    readLoop();
}

bool PlaybackSession::openInput() {
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) {
        return false;
    }
    raw->interrupt_callback.callback = &PlaybackSession::interruptCallback;
    raw->interrupt_callback.opaque = this;
    if (avformat_open_input(&raw, options_.path.c_str(), nullptr, nullptr) < 0) {
        return false; // the context is freed by the failed open
    }
    format_.reset(raw);
    if (avformat_find_stream_info(format_.get(), nullptr) < 0 || abort_) {
        return false;
    }
    startUs_ = format_->start_time != AV_NOPTS_VALUE ? format_->start_time : 0;
    durationUs_ = format_->duration > 0 ? format_->duration : 0;

    videoIndex_ = pickStream(format_.get(), options_.videoStream, AVMEDIA_TYPE_VIDEO, -1);
    audioIndex_ = pickStream(format_.get(), options_.audioStream, AVMEDIA_TYPE_AUDIO, videoIndex_);
    if (videoIndex_ >= 0) {
        const AVStream* st = format_->streams[videoIndex_];
        const int w = st->codecpar->width;
        const int h = st->codecpar->height;
        if (w <= 0 || h <= 0 || w > kMaxDimension || h > kMaxDimension ||
            static_cast<int64_t>(w) * h > kMaxPixels) {
            return false;
        }
        // A picture stream we cannot decode makes the file unplayable for a viewer.
        videoCodec_ = openDecoder(st, options_.decoderThreads);
        if (!videoCodec_) {
            return false;
        }
        rotation_ = streamRotation(st);
        const AVRational rate =
            av_guess_frame_rate(format_.get(), format_->streams[videoIndex_], nullptr);
        if (rate.num > 0 && rate.den > 0) {
            frameDurationUs_ =
                std::clamp<int64_t>(av_rescale(AV_TIME_BASE, rate.den, rate.num), 1000, 1'000'000);
        }
    }
    if (audioIndex_ >= 0) {
        audioCodec_ = openDecoder(format_->streams[audioIndex_], 1);
        const int rate = audioCodec_ ? audioCodec_->sample_rate : 0;
        const int channels = audioCodec_ ? audioCodec_->ch_layout.nb_channels : 0;
        if (rate <= 0 || rate > 384'000 || channels <= 0 || channels > 64) {
            audioCodec_.reset();
            audioIndex_ = -1; // the picture plays without sound
        } else {
            outRate_ = rate;
            outChannels_ = channels;
        }
    }
    if (videoIndex_ < 0 && audioIndex_ < 0) {
        return false;
    }
    if (audioIndex_ >= 0) {
        auto fill = [this](uint8_t* stream, int len) { return fillAudio(stream, len); };
        if (options_.useAudioDevice && !options_.unthrottled) {
            output_ = openDeviceOutput(options_.audioDevice, outRate_, outChannels_, fill);
        }
        if (!output_) {
            output_ = openSilentOutput(outRate_, outChannels_, options_.unthrottled, fill);
        }
        outLatencyUs_ = output_->latencyUs();
        outAudible_ = output_->audible();
    }
    return true;
}

bool PlaybackSession::queuesFull() const {
    if (videoPackets_.bytes() + audioPackets_.bytes() > kMaxQueuedBytes) {
        return true;
    }
    return (videoIndex_ < 0 || videoPackets_.enough()) &&
           (audioIndex_ < 0 || audioPackets_.enough());
}

void PlaybackSession::readLoop() {
    av::PacketPtr packet = av::makePacket();
    bool endSent = false;
    int errors = 0;
    int64_t lastPosition = -1;
    int readsInPlace = 0;
    while (!abort_) {
        bool seekNow = false;
        int64_t target = 0;
        {
            std::unique_lock lock(demuxMutex_);
            if (!seekPending_ && (endSent || queuesFull())) {
                demuxCv_.wait_for(lock, 10ms, [this] { return abort_.load() || seekPending_; });
            }
            if (seekPending_) {
                seekNow = true;
                target = seekRequestUs_;
                seekPending_ = false;
            }
        }
        if (abort_) {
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
                const int serial = serial_.load();
                if (videoIndex_ >= 0) {
                    videoPackets_.putEnd(serial);
                }
                if (audioIndex_ >= 0) {
                    audioPackets_.putEnd(serial);
                }
                endSent = true;
            }
            continue;
        }
        errors = 0;
        const int index = packet->stream_index;
        if (index == videoIndex_ || index == audioIndex_) {
            const int64_t dur = packet->duration > 0
                                    ? toUs(packet->duration, format_->streams[index]->time_base)
                                    : 0;
            PacketQueue& queue = index == videoIndex_ ? videoPackets_ : audioPackets_;
            queue.put(std::move(packet), serial_.load(), dur);
            packet = av::makePacket();
        } else {
            av_packet_unref(packet.get());
        }
    }
}

bool PlaybackSession::doSeek(int64_t targetUs) {
    const int64_t duration = durationUs_.load();
    targetUs = std::max<int64_t>(0, duration > 0 ? std::min(targetUs, duration) : targetUs);
    // The index entry at or before the target, found in the leading stream's own time
    // base: converted with rounding down, so that an entry just after the target (an
    // MJPEG picture's second half) is never taken. The decoders then drop up to it.
    const int stream = videoIndex_ >= 0 ? videoIndex_ : audioIndex_;
    const AVRational tb = format_->streams[stream]->time_base;
    const int64_t ts =
        av_rescale_q_rnd(targetUs + startUs_, AVRational{1, AV_TIME_BASE}, tb,
                         static_cast<AVRounding>(AV_ROUND_DOWN | AV_ROUND_PASS_MINMAX));
    int ret = avformat_seek_file(format_.get(), stream, INT64_MIN, ts, ts, 0);
    if (ret < 0) {
        ret = av_seek_frame(format_.get(), stream, ts, AVSEEK_FLAG_BACKWARD);
    }
    if (ret < 0) {
        ret = avformat_seek_file(format_.get(), stream, INT64_MIN, ts, INT64_MAX, 0);
    }
    seekTargetUs_ = targetUs;
    const int serial = serial_.fetch_add(1) + 1;
    videoPackets_.clear();
    audioPackets_.clear();
    pictures_.clear();
    sound_.clear();
    if (ret < 0) {
        // Nowhere to go: the seek is answered with the end rather than left open.
        if (videoIndex_ >= 0) {
            videoPackets_.putEnd(serial);
        }
        if (audioIndex_ >= 0) {
            audioPackets_.putEnd(serial);
        }
    }
    return ret >= 0;
}

// ---------------------------------------------------------------- video

void PlaybackSession::videoMain() {
    av::FramePtr frame = av::makeFrame();
    int serial = -1;
    int64_t target = kNoTime;
    int64_t lastPts = kNoTime;
    // Packets and their media time since the decoder last gave a picture.
    int barrenPackets = 0;
    int64_t barrenUs = 0;
    bool stalled = false;
    const AVRational tb = format_->streams[videoIndex_]->time_base;
    QueuedPacket item;
    while (videoPackets_.get(item)) {
        if (item.serial != serial) {
            if (serial != -1) {
                avcodec_flush_buffers(videoCodec_.get());
            }
            serial = item.serial;
            target = serial == 0 ? kNoTime : seekTargetUs_.load();
            lastPts = kNoTime;
            barrenPackets = 0;
            barrenUs = 0;
            stalled = false;
            videoGraph_.reset();
            av_frame_unref(beforeTarget_.get());
        }
        if (serial != serial_.load()) {
            continue; // superseded by a seek
        }
        const AVPacket* pkt = item.packet.get();
        if (stalled && pkt) {
            continue; // given up for this stretch; the end marker has gone out
        }
        // On the way to a seek target, pictures that nothing refers to and that end
        // before the target need not be decoded at all.
        AVDiscard discard = AVDISCARD_DEFAULT;
        if (pkt && target != kNoTime && pkt->pts != AV_NOPTS_VALUE) {
            const int64_t endUs = pkt->duration > 0
                                      ? toUs(pkt->pts + pkt->duration, tb) - startUs_
                                      : toUs(pkt->pts, tb) - startUs_ + frameDurationUs_;
            if (endUs <= target) {
                discard = AVDISCARD_NONREF;
            }
        }
        videoCodec_->skip_frame = discard;
        bool gotPicture = false;
        int sent = avcodec_send_packet(videoCodec_.get(), pkt);
        for (;;) {
            while (avcodec_receive_frame(videoCodec_.get(), frame.get()) == 0) {
                gotPicture = true;
                decodeVideoFrame(frame.get(), serial, target, lastPts);
                av_frame_unref(frame.get());
                if (abort_) {
                    return;
                }
            }
            if (sent != AVERROR(EAGAIN)) {
                break;
            }
            sent = avcodec_send_packet(videoCodec_.get(), pkt);
        }
        if (pkt) {
            if (gotPicture) {
                barrenPackets = 0;
                barrenUs = 0;
            } else if (discard == AVDISCARD_DEFAULT) {
                ++barrenPackets;
                barrenUs += item.durationUs > 0 ? std::min(item.durationUs, kStallSpanUs)
                                                : frameDurationUs_;
                if (barrenPackets >= kStallMinPackets && barrenUs >= kStallSpanUs) {
                    stalled = true;
                    av_frame_unref(beforeTarget_.get());
                    if (!pushVideoEnd(serial, true)) {
                        return;
                    }
                }
            }
            continue;
        }
        if (stalled) {
            continue;
        }
        if (target != kNoTime && beforeTarget_->buf[0]) {
            // Sought past the last picture: show the last one there is.
            target = kNoTime;
            decodeVideoFrame(beforeTarget_.get(), serial, target, lastPts, true);
        }
        av_frame_unref(beforeTarget_.get());
        if (!pushVideoEnd(serial, false)) {
            return;
        }
        // Drained: make the decoder take packets again after a seek.
        avcodec_flush_buffers(videoCodec_.get());
    }
}

bool PlaybackSession::pushVideoEnd(int serial, bool stalled) {
    auto end = std::make_shared<VideoFrame>();
    end->serial = serial;
    end->end = true;
    end->stalled = stalled;
    return pictures_.push(std::move(end));
}

void PlaybackSession::decodeVideoFrame(AVFrame* frame, int serial, int64_t& target,
                                       int64_t& lastPts, bool standIn) {
    const AVRational tb = format_->streams[videoIndex_]->time_base;
    const int64_t ts = frame->best_effort_timestamp;
    int64_t ptsUs = ts != AV_NOPTS_VALUE ? toUs(ts, tb) - startUs_
                                         : (lastPts != kNoTime ? lastPts + frameDurationUs_ : 0);
    // The end is converted from the stream's own units in one step, like the start: two
    // separately rounded values (29.97 fps in microseconds) would leave a target at a
    // picture's reported start inside the picture before it.
    int64_t endUs = ptsUs + frameDurationUs_;
    if (ts != AV_NOPTS_VALUE && frame->pkt_duration > 0 &&
        frame->pkt_duration < INT64_MAX / 2 - std::abs(ts)) {
        endUs = toUs(ts + frame->pkt_duration, tb) - startUs_;
    }
    const int64_t durUs = std::max<int64_t>(endUs - ptsUs, 1);
    lastPts = ptsUs;
    if (target != kNoTime) {
        if (endUs <= target) {
            // Before the seek target: decoded only to reach it.
            if (frame != beforeTarget_.get()) {
                av_frame_unref(beforeTarget_.get());
                av_frame_ref(beforeTarget_.get(), frame);
            }
            return;
        }
        target = kNoTime;
        av_frame_unref(beforeTarget_.get());
    }
    frame->pts = ts;

    const VideoInput in{frame->width, frame->height, frame->format, tb, frame->sample_aspect_ratio,
                        rotation_};
    const uint64_t version = settings_->version();
    if (!videoGraph_.built() || !(videoGraph_.input() == in) || version != seenVersion_) {
        const FilterState state = settings_->snapshot();
        seenVersion_ = version;
        if (!videoGraph_.built() || !(videoGraph_.input() == in) ||
            state.generation != builtGeneration_) {
            videoGraph_.build(in, state.text, state.verticalFlip, state.boxWidth, state.boxHeight);
            builtGeneration_ = state.generation;
            appliedSequence_ = 0;
        }
        for (const FilterCommand& c : state.commands) {
            if (c.sequence > appliedSequence_) {
                videoGraph_.sendCommand(c.target, c.command, c.argument, c.flags);
                appliedSequence_ = c.sequence;
            }
        }
    }
    if (!videoGraph_.built() || !videoGraph_.push(frame)) {
        return;
    }
    for (;;) {
        av::FramePtr out = av::makeFrame();
        if (videoGraph_.pull(out.get()) < 0) {
            break;
        }
        auto picture = std::make_shared<VideoFrame>();
        picture->ptsUs = out->pts != AV_NOPTS_VALUE
                             ? toUs(out->pts, videoGraph_.outputTimeBase()) - startUs_
                             : ptsUs;
        picture->durationUs = durUs;
        picture->serial = serial;
        picture->standIn = standIn;
        picture->frame = std::move(out);
        picture->source = av::makeFrame();
        av_frame_ref(picture->source.get(), frame);
        picture->input = in;
        picture->settingsVersion = seenVersion_;
        if (!pictures_.push(std::move(picture))) {
            return;
        }
    }
}

// ---------------------------------------------------------------- audio

void PlaybackSession::audioMain() {
    av::FramePtr frame = av::makeFrame();
    int serial = -1;
    int64_t target = kNoTime;
    QueuedPacket item;
    while (audioPackets_.get(item)) {
        if (item.serial != serial) {
            if (serial != -1) {
                avcodec_flush_buffers(audioCodec_.get());
            }
            serial = item.serial;
            target = serial == 0 ? kNoTime : seekTargetUs_.load();
            audioGraph_.reset();
        }
        if (serial != serial_.load()) {
            continue;
        }
        const AVPacket* pkt = item.packet.get();
        int sent = avcodec_send_packet(audioCodec_.get(), pkt);
        for (;;) {
            while (avcodec_receive_frame(audioCodec_.get(), frame.get()) == 0) {
                decodeAudioFrame(frame.get(), serial, target);
                av_frame_unref(frame.get());
                if (abort_) {
                    return;
                }
            }
            if (sent != AVERROR(EAGAIN)) {
                break;
            }
            sent = avcodec_send_packet(audioCodec_.get(), pkt);
        }
        if (!pkt) {
            auto end = std::make_shared<AudioBlock>();
            end->serial = serial;
            end->end = true;
            if (!sound_.push(std::move(end))) {
                return;
            }
            avcodec_flush_buffers(audioCodec_.get());
        }
    }
}

void PlaybackSession::decodeAudioFrame(AVFrame* frame, int serial, int64_t& target) {
    if (frame->sample_rate <= 0 || frame->nb_samples <= 0) {
        return;
    }
    const AVRational tb = format_->streams[audioIndex_]->time_base;
    const int64_t ts = frame->best_effort_timestamp;
    const int64_t ptsUs = ts != AV_NOPTS_VALUE ? toUs(ts, tb) - startUs_ : kNoTime;
    const int64_t durUs =
        static_cast<int64_t>(frame->nb_samples) * AV_TIME_BASE / frame->sample_rate;
    if (target != kNoTime && ptsUs != kNoTime) {
        if (ptsUs + durUs <= target) {
            return;
        }
        target = kNoTime;
    }
    frame->pts = ts;
    const AudioInput in = audioInputOf(frame, tb);
    const double speed = settings_->speed.load();
    if (!audioGraph_.built() || !(audioGraph_.input() == in) || audioGraph_.speed() != speed) {
        if (!audioGraph_.build(in, speed, outRate_)) {
            return;
        }
        audioBaseUs_ = ptsUs != kNoTime ? ptsUs : 0;
        audioOutSamples_ = 0;
    }
    if (!audioGraph_.push(frame)) {
        return;
    }
    av::FramePtr out = av::makeFrame();
    while (audioGraph_.pull(out.get()) >= 0) {
        const int bytes = out->nb_samples * outChannels_ * 2;
        if (bytes > 0 && out->data[0]) {
            auto block = std::make_shared<AudioBlock>();
            // Tempo change breaks the link between output and media timestamps; count
            // the media time the output samples stand for instead.
            if (speed == 1.0 && out->pts != AV_NOPTS_VALUE) {
                block->ptsUs = toUs(out->pts, audioGraph_.outputTimeBase()) - startUs_;
            } else {
                block->ptsUs =
                    audioBaseUs_ +
                    static_cast<int64_t>(std::llround(static_cast<double>(audioOutSamples_) *
                                                      speed * AV_TIME_BASE / outRate_));
            }
            audioOutSamples_ += out->nb_samples;
            block->speed = speed;
            block->serial = serial;
            block->data.assign(out->data[0], out->data[0] + bytes);
            if (!sound_.push(std::move(block))) {
                return;
            }
        }
        av_frame_unref(out.get());
    }
}

void PlaybackSession::noteMax(std::atomic<int64_t>& seen, int64_t value) {
    int64_t current = seen.load();
    while (value > current && !seen.compare_exchange_weak(current, value)) {
    }
}

int PlaybackSession::fillAudio(uint8_t* stream, int len) {
    std::memset(stream, 0, static_cast<size_t>(len));
    if (abort_ || outChannels_ <= 0) {
        return 0;
    }
    const int serial = serial_.load();
    if (endedSerial_.load() == serial) {
        return 0; // ended early (no picture could be made): the sound stops with it
    }
    if (playing_ && playing_->serial != serial) {
        playing_.reset(); // the rest of a block from before a seek
        playingOffset_ = 0;
    }
    if (clockJumpSerial_.load() == serial) {
        // The clock jumped with the pictures; line the sound up with it afresh.
        clockJumpSerial_ = -1;
        linedUpSerial_ = -1;
    }
    const int frameBytes = 2 * outChannels_;
    const double bytesPerUs = static_cast<double>(outRate_) * frameBytes / AV_TIME_BASE;
    const bool realTime = !options_.unthrottled;
    if (realTime) {
        if (paused_) {
            linedUpSerial_ = -1;
            return 0;
        }
        if (clock_.serial() != serial || clock_.get() == kNoTime) {
            // Sound waits for the first picture, unless there is none to wait for.
            if (videoIndex_ >= 0 && videoEndSerial_.load() != serial) {
                return 0;
            }
            auto next = sound_.peek(0ms);
            while (next && (*next)->serial < serial) {
                sound_.popFront(*next); // left over from before a seek
                next = sound_.peek(0ms);
            }
            if (next && (*next)->serial != serial) {
                return 0; // already for a seek after the one this call serves
            }
            if (!next || (*next)->end) {
                if (next) {
                    sound_.popFront(*next);
                    audioEndSerial_ = serial;
                }
                return 0;
            }
            std::lock_guard lock(pauseMutex_);
            clock_.setPaused(paused_.load());
            clock_.set((*next)->ptsUs, serial);
        }
    }
    const int64_t latencyUs = outLatencyUs_.load();
    const bool soundMayLead = settings_->syncType.load() == SyncType::stAudio && outAudible_.load();
    int pos = 0;
    int played = 0;
    while (pos < len) {
        if (!playing_ || playingOffset_ >= playing_->data.size()) {
            playing_.reset();
            playingOffset_ = 0;
            // Only what belongs to this seek is taken: an end or a first block of a
            // later seek stays for the call that serves it.
            auto next = sound_.peek(0ms);
            if (!next || (*next)->serial > serial) {
                break;
            }
            if (!sound_.popFront(*next) || (*next)->serial != serial) {
                continue;
            }
            if ((*next)->end) {
                audioEndSerial_ = serial;
                break;
            }
            playing_ = std::move(*next);
        }
        const double speed = playing_->speed;
        // Sound made for an earlier speed cannot lead the clock, nor can sound that has
        // not yet been lined up with the picture since it (re)started.
        const bool lined = linedUpSerial_ == serial;
        const bool soundLeads = soundMayLead && lined && speed == settings_->speed.load();
        const int64_t threshold = lined ? kAudioSyncThresholdUs : kAudioStartThresholdUs;
        const size_t left = playing_->data.size() - playingOffset_;
        const int64_t blockPts =
            playing_->ptsUs +
            static_cast<int64_t>(static_cast<double>(playingOffset_) * speed / bytesPerUs);
        if (realTime) {
            const double clockSpeed = settings_->speed.load();
            // When this byte is heard: after the output's latency and what is already
            // in this buffer ahead of it.
            const double aheadUs =
                static_cast<double>(latencyUs) + static_cast<double>(pos) / bytesPerUs;
            const int64_t heard = clock_.get() + static_cast<int64_t>(aheadUs * clockSpeed);
            const int64_t diff = blockPts - heard;
            if (!soundLeads && diff < -threshold) {
                // Behind the clock: leave out what is already late.
                size_t skip = static_cast<size_t>(static_cast<double>(-diff) / speed * bytesPerUs);
                skip -= skip % frameBytes;
                playingOffset_ += std::max<size_t>(frameBytes, std::min(skip, left));
                ++stats_.audioCorrections;
                continue;
            }
            if (!soundLeads && diff > threshold) {
                // Ahead of the clock: keep silence until it catches up.
                int pad = static_cast<int>(std::min<double>(
                    static_cast<double>(diff) / clockSpeed * bytesPerUs, len - pos));
                pad -= pad % frameBytes;
                pos += std::max(pad, frameBytes);
                ++stats_.audioCorrections;
                continue;
            }
            linedUpSerial_ = serial;
            noteMax(stats_.maxAudioDriftUs, std::abs(diff));
            const int64_t screenPts = screenPtsUs_.load();
            if (screenSerial_.load() == serial && screenPts != kNoTime &&
                videoEndSerial_ != serial) {
                // Where the picture will be when this sound is heard.
                const int64_t pictureThen =
                    screenPts +
                    static_cast<int64_t>(
                        (static_cast<double>(steadyUs() - screenSinceUs_) + aheadUs) * clockSpeed);
                noteMax(stats_.maxAvDriftUs, std::abs(blockPts - pictureThen));
            }
        }
        int n = static_cast<int>(std::min<size_t>(left, static_cast<size_t>(len - pos)));
        n -= n % frameBytes;
        if (n <= 0) {
            break;
        }
        const uint8_t* src = playing_->data.data() + playingOffset_;
        if (settings_->audioHookOn.load()) {
            if (auto hook = settings_->audioHook()) {
                (*hook)(blockPts, src, n, outRate_, outChannels_);
            }
        }
        writeAtVolume(stream + pos, src, n, settings_->volume.load(), settings_->mute.load());
        pos += n;
        played += n;
        playingOffset_ += static_cast<size_t>(n);
        soundWrittenUs_ =
            playing_->ptsUs +
            static_cast<int64_t>(static_cast<double>(playingOffset_) * speed / bytesPerUs);
        soundWrittenSerial_ = serial;
        if (realTime && soundLeads) {
            const int64_t endPts =
                playing_->ptsUs +
                static_cast<int64_t>(static_cast<double>(playingOffset_) * speed / bytesPerUs);
            // The first byte of this buffer is heard one output latency from now, and
            // what follows it in the buffer after that: the media time heard now is
            // that much before the end of what was just written.
            const double aheadUs =
                static_cast<double>(latencyUs) + static_cast<double>(pos) / bytesPerUs;
            const int64_t nowHeard = endPts - static_cast<int64_t>(aheadUs * speed);
            if (std::abs(clock_.get() - nowHeard) > kClockFollowThresholdUs) {
                std::lock_guard lock(pauseMutex_);
                if (!paused_ && serial_.load() == serial) {
                    clock_.set(nowHeard, serial);
                }
            }
        }
    }
    return played;
}

// ---------------------------------------------------------------- presentation

void PlaybackSession::refreshPausedPicture() {
    const uint64_t version = settings_->version();
    if (!onScreen_ || !onScreen_->source || !onScreen_->source->buf[0] ||
        onScreen_->settingsVersion == version) {
        return;
    }
    const FilterState state = settings_->snapshot();
    VideoFilterGraph graph;
    av::FramePtr source = av::makeFrame();
    av::FramePtr out = av::makeFrame();
    if (!graph.build(onScreen_->input, state.text, state.verticalFlip, state.boxWidth,
                     state.boxHeight) ||
        av_frame_ref(source.get(), onScreen_->source.get()) < 0) {
        return;
    }
    for (const FilterCommand& c : state.commands) {
        graph.sendCommand(c.target, c.command, c.argument, c.flags);
    }
    if (!graph.push(source.get()) || graph.pull(out.get()) < 0) {
        return;
    }
    auto picture = std::make_shared<VideoFrame>();
    picture->frame = std::move(out);
    picture->ptsUs = onScreen_->ptsUs;
    picture->durationUs = onScreen_->durationUs;
    picture->serial = onScreen_->serial;
    picture->source = std::move(source);
    picture->input = onScreen_->input;
    picture->settingsVersion = version;
    show(picture);
}

void PlaybackSession::show(const std::shared_ptr<const VideoFrame>& frame) {
    ++stats_.framesShown;
    onScreen_ = frame;
    lastShownPts_ = frame->ptsUs;
    screenPtsUs_ = frame->ptsUs;
    screenSinceUs_ = steadyUs();
    screenSerial_ = frame->serial;
    lastShownEndUs_ = frame->ptsUs + frame->durationUs;
    everShown_ = true;
    if (settings_->videoHookOn.load()) {
        if (auto hook = settings_->videoHook()) {
            const AVFrame* f = frame->frame.get();
            (*hook)(frame->ptsUs, f->data[0], f->width, f->height, f->linesize[0]);
        }
    }
    if (events_.frame) {
        events_.frame(frame);
    }
}

void PlaybackSession::emitPosition(int64_t ptsUs, bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastReport_ < kReportInterval) {
        return;
    }
    lastReport_ = now;
    lastReportedUs_ = ptsUs;
    if (events_.position) {
        events_.position(ptsUs);
    }
}

void PlaybackSession::finish(int serial) {
    endedSerial_ = serial;
    // The end is reported as the full duration: a file cut short still reaches it.
    const int64_t duration = durationUs_.load();
    const int64_t last = lastReportedUs_ != kNoTime ? lastReportedUs_ : 0;
    emitPosition(std::max(duration, last), true);
    if (events_.ended) {
        events_.ended();
    }
}

void PlaybackSession::checkEnd(int serial) {
    // A paused recording ends when it plays on to its end, not while it stands.
    if (endedSerial_.load() == serial || paused_) {
        return;
    }
    const bool videoDone = videoIndex_ < 0 || videoEndSerial_.load() == serial;
    const bool audioDone = audioIndex_ < 0 || audioEndSerial_.load() == serial;
    if (!videoDone || !audioDone || pictures_.size() != 0) {
        return;
    }
    finish(serial);
}

int64_t PlaybackSession::soundPosition(int serial) const {
    if (clock_.serial() != serial) {
        return kNoTime;
    }
    int64_t now = clock_.get();
    // Never ahead of the sound handed out: past the last of it the clock would run on.
    const int64_t written = soundWrittenUs_.load();
    if (soundWrittenSerial_.load() == serial && written != kNoTime) {
        now = std::min(now, written);
    } else if (audioEndSerial_.load() == serial || videoIndex_ >= 0) {
        now = std::min(now, lastReportedUs_ != kNoTime ? lastReportedUs_ : now);
    }
    const int64_t duration = durationUs_.load();
    return duration > 0 ? std::min(now, duration) : now;
}

// Reports positions while the sound leads: a file without pictures, or one whose pictures
// ended (or gave up) before its sound.
void PlaybackSession::presentFromSound(int serial) {
    if (endedSerial_.load() == serial) {
        return;
    }
    if (clock_.serial() != serial) {
        // A seek: answer it from the first sound of the new place, also when paused (the
        // output then takes nothing and would not start the clock).
        auto next = sound_.peek(0ms);
        while (next && (*next)->serial < serial) {
            sound_.popFront(*next); // left over from before the seek
            next = sound_.peek(0ms);
        }
        if (next && (*next)->serial == serial && paused_) {
            std::lock_guard lock(pauseMutex_);
            if (paused_ && serial_.load() == serial) {
                // Past the end of the sound the place is the end; the end itself
                // follows when playing resumes.
                const int64_t duration = durationUs_.load();
                const int64_t target = seekTargetUs_.load();
                const int64_t at =
                    !(*next)->end ? (*next)->ptsUs
                                  : (duration > 0 ? std::min(std::max<int64_t>(target, 0), duration)
                                                  : std::max<int64_t>(target, 0));
                clock_.setPaused(true);
                clock_.set(at, serial);
                emitPosition(at, true);
            }
        }
    } else if (!paused_) {
        const int64_t now = soundPosition(serial);
        if (now != kNoTime && (lastReportedUs_ == kNoTime || now >= lastReportedUs_ ||
                               std::chrono::steady_clock::now() - lastReport_ > 1s)) {
            emitPosition(now, false);
        }
    }
    checkEnd(serial);
}

void PlaybackSession::presentMain() {
    int shownSerial = -1;
    while (!abort_) {
        if (videoIndex_ < 0) {
            std::this_thread::sleep_for(10ms);
            presentFromSound(serial_.load());
            continue;
        }
        auto next = pictures_.peek(10ms);
        // Read after the wait: what arrived meanwhile may be the answer to a newer seek
        // (its first picture or its end) and must not be taken for a leftover.
        const int serial = serial_.load();
        if (!next) {
            if (audioIndex_ >= 0 && videoEndSerial_.load() == serial) {
                presentFromSound(serial);
            } else {
                checkEnd(serial);
            }
            continue;
        }
        const std::shared_ptr<const VideoFrame> frame = *next;
        if (frame->serial != serial) {
            pictures_.popFront(frame);
            continue;
        }
        if (frame->end) {
            if (paused_ && shownSerial == serial && !frame->stalled) {
                // The picture of a paused seek stands; its end waits for playing.
                std::this_thread::sleep_for(10ms);
                continue;
            }
            videoEndSerial_ = serial;
            pictures_.popFront(frame);
            if ((frame->stalled && !everShown_) || shownSerial != serial) {
                // Not one picture could be made of this recording, or the seek found
                // none (its data is missing): it ends here rather than playing sound
                // behind a blank screen or leaving the seek without an answer.
                if (endedSerial_.load() != serial) {
                    finish(serial);
                }
            }
            checkEnd(serial);
            continue;
        }
        if (shownSerial != serial) {
            // First picture after opening or seeking: shown at once, also when paused.
            // A stand-in for a target past the last picture starts the clock at the
            // target, where the sound (if any) goes on.
            const int64_t target = seekTargetUs_.load();
            const int64_t start =
                frame->standIn && target != kNoTime ? std::max(frame->ptsUs, target) : frame->ptsUs;
            {
                std::lock_guard lock(pauseMutex_);
                clock_.setPaused(paused_.load());
                clock_.set(start, serial);
            }
            shownSerial = serial;
            pictures_.popFront(frame);
            show(frame);
            emitPosition(frame->ptsUs, true);
            continue;
        }
        if (paused_) {
            // Picture settings changed while paused: show them on the held picture.
            refreshPausedPicture();
            std::this_thread::sleep_for(10ms);
            continue;
        }
        if (!options_.unthrottled) {
            const int64_t now = clock_.get();
            const int64_t delay = frame->ptsUs - now;
            if (lastShownEndUs_ != kNoTime && frame->ptsUs - lastShownEndUs_ > kTimeJumpUs &&
                delay > frameDurationUs_) {
                // A jump in the time stamps: go on one picture's time from now.
                std::lock_guard lock(pauseMutex_);
                if (!paused_ && serial_.load() == serial) {
                    // Damaged tables also spoil the nominal rate: keep to a normal one.
                    clock_.set(frame->ptsUs - std::min<int64_t>(frameDurationUs_, 40'000), serial);
                    clockJumpSerial_ = serial;
                }
                lastShownEndUs_ = frame->ptsUs;
                continue;
            }
            if (delay > 0) {
                const double speed = std::max(0.01, settings_->speed.load());
                const auto wait = std::chrono::microseconds(
                    static_cast<int64_t>(static_cast<double>(delay) / speed));
                std::this_thread::sleep_for(std::min<std::chrono::microseconds>(wait, 10ms));
                continue;
            }
            if (delay < -frame->durationUs) {
                auto after = pictures_.peekSecond();
                if (after && (*after)->serial == serial && !(*after)->end &&
                    (*after)->ptsUs <= now) {
                    pictures_.popFront(frame);
                    ++stats_.framesDropped;
                    continue;
                }
            }
        }
        if (!pictures_.popFront(frame)) {
            continue;
        }
        if (!options_.unthrottled) {
            noteMax(stats_.maxVideoLateUs, clock_.get() - frame->ptsUs);
        }
        show(frame);
        emitPosition(frame->ptsUs, false);
    }
}

} // namespace tavolix
