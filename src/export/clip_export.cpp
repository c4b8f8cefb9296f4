#include "export/clip_export.h"

#include "export/clip_source.h"
#include "export/clip_writer.h"
#include "export/overlay_blend.h"
#include "export/write_target.h"
#include "platform/atomic_file.h"
#include "player/av_ptr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <optional>
#include <stdexcept>

namespace tavolix::exporting {

namespace {

struct Cancelled {};

// Two timestamps this close are the same instant (rounding of time bases).
constexpr double kSameInstant = 1e-6;
// A hole in the sound longer than this is reported; shorter jitter of the
// timestamps is taken as continuous sound.
constexpr double kSoundHoleReported = 0.04;
constexpr double kSoundJitter = 0.003;
// Pictures further apart than this (and than three frames) leave a hole.
constexpr double kPictureHole = 0.5;
// How far past the last picture the file is read for the sound beside it.
constexpr double kSoundWait = 2.0;

int EvenDown(double v) {
    return std::max(2, static_cast<int>(std::lround(v / 2)) * 2);
}

std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", s);
    return text;
}

// Decodes one piece and hands its pictures and sound to the writer.
//
// Times: t is a picture's or sound's time in the recording; base_ is the time
// of the piece's first picture, which lands at offset_ ticks in the clip.
class PieceCopier {
public:
    PieceCopier(ClipSource& source, const StretchPiece& piece, std::size_t index,
                ClipWriter& writer, OverlayBlender* overlay, const std::atomic<bool>& cancel,
                const std::function<void()>& onPicture)
        : s_(source), piece_(piece), index_(index), writer_(writer), overlay_(overlay),
          cancel_(cancel), onPicture_(onPicture), offset_(writer.pictureEnd()) {}
    ~PieceCopier() { av_channel_layout_uninit(&inLayout_); }
    PieceCopier(const PieceCopier&) = delete;
    PieceCopier& operator=(const PieceCopier&) = delete;

    void Run() {
        AVFormatContext* ic = s_.input.get();
        const AVStream* vs = ic->streams[s_.video];
        video_ = OpenClipDecoder(vs);
        if (s_.audio >= 0 && writer_.format().audio) {
            audio_ = OpenClipDecoder(ic->streams[s_.audio]);
        }
        frameSeconds_ = av_q2d(av_inv_q(s_.frameRate));
        if (piece_.from > 0) {
            // The key frame at or before the in point; the pictures up to
            // the in point are decoded and dropped.
            const int64_t ts =
                static_cast<int64_t>(std::floor((s_.zero + piece_.from) / av_q2d(vs->time_base)));
            av_seek_frame(ic, s_.video, ts, AVSEEK_FLAG_BACKWARD);
        }
        av::PacketPtr packet = av::makePacket();
        while (!picturesDone_ || (audio_ && !soundDone_)) {
            const int r = av_read_frame(ic, packet.get());
            if (r < 0) {
                // The end, or where a damaged file stops being readable; the
                // pictures' end shows which.
                break;
            }
            if (packet->stream_index == s_.video) {
                if (!picturesDone_) {
                    Decode(video_.get(), packet.get(), true);
                } else if (PacketSeconds(*packet) > picturesEnd_ + kSoundWait) {
                    soundDone_ = true; // no more sound of these pictures is coming
                }
            } else if (audio_ && packet->stream_index == s_.audio && !soundDone_) {
                Decode(audio_.get(), packet.get(), false);
            }
            av_packet_unref(packet.get());
        }
        if (!picturesDone_) {
            Decode(video_.get(), nullptr, true);
        }
        if (!picturesDone_) {
            EndPictures(std::nullopt);
        }
        if (audio_) {
            if (!soundDone_) {
                Decode(audio_.get(), nullptr, false);
            }
            if (resampler_) {
                Resample(nullptr, 0);
            }
        }
        // The sound of the piece is exactly as long as its pictures.
        const std::int64_t soundEnd = writer_.SampleAt(writer_.pictureEnd());
        if (writer_.samples() < soundEnd) {
            writer_.AddSilence(soundEnd - writer_.samples());
        } else {
            writer_.CutSoundAt(soundEnd);
        }
        writer_.EncodeSoundBefore(soundEnd);
        CheckEnd();
    }

    const std::vector<ClipDamage>& damage() const { return damage_; }

private:
    double PacketSeconds(const AVPacket& p) const {
        const int64_t ts = p.pts != AV_NOPTS_VALUE ? p.pts : p.dts;
        if (ts == AV_NOPTS_VALUE) {
            return -1e9;
        }
        return TimestampSeconds(ts, s_.input->streams[p.stream_index]->time_base) - s_.zero;
    }

    void Decode(AVCodecContext* decoder, const AVPacket* packet, bool picture) {
        if (avcodec_send_packet(decoder, packet) < 0 && packet) {
            return; // a damaged packet: the decoder carries on with the next
        }
        for (;;) {
            const int r = avcodec_receive_frame(decoder, frame_.get());
            if (r < 0) {
                return;
            }
            if (picture) {
                Picture(frame_.get());
            } else {
                Sound(frame_.get());
            }
            av_frame_unref(frame_.get());
            if (picture ? picturesDone_ : soundDone_) {
                return;
            }
        }
    }

    // The frame's time in the recording; nullopt when it carries none.
    std::optional<double> SecondsOf(const AVFrame* f, int stream) const {
        const int64_t ts = f->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE) {
            return std::nullopt;
        }
        return TimestampSeconds(ts, s_.input->streams[stream]->time_base) - s_.zero;
    }

    // A picture is held until the next one shows how long it lasts (and, before
    // the in point, whether it is the one shown there).
    void Picture(AVFrame* f) {
        if (cancel_.load(std::memory_order_relaxed)) {
            throw Cancelled{};
        }
        double t = SecondsOf(f, s_.video).value_or(lastPicture_ + frameSeconds_);
        if (havePicture_ && t <= lastPicture_ + kSameInstant) {
            t = lastPicture_ + frameSeconds_; // a repeated or backward time
        }
        const bool first = !havePicture_;
        havePicture_ = true;
        lastPicture_ = t;
        if (!started_) {
            if (t <= piece_.from + kSameInstant) {
                HoldPicture(f, t); // shown at the in point unless a later one is
                DropSoundBefore(t);
                return;
            }
            Start(held_ ? heldTime_ : t);
            if (first && t > piece_.from + std::max(kPictureHole, 3 * frameSeconds_)) {
                Damaged(ClipDamage::Kind::NoPictures, piece_.from, t);
            }
        }
        if (t >= piece_.to - kSameInstant) {
            EndPictures(t);
            return;
        }
        if (held_) {
            if (t - heldTime_ > std::max(kPictureHole, 3 * frameSeconds_)) {
                Damaged(ClipDamage::Kind::NoPictures, heldTime_ + frameSeconds_, t);
            }
            Emit(held_.get(), heldTime_, t);
        }
        HoldPicture(f, t);
    }

    void HoldPicture(AVFrame* f, double t) {
        if (!held_) {
            held_ = av::makeFrame();
        }
        av_frame_unref(held_.get());
        av_frame_move_ref(held_.get(), f);
        heldTime_ = t;
    }

    // The pictures of the piece end: the one held lasts until `next` (the
    // first picture past the out point) or for its own duration.
    void EndPictures(std::optional<double> next) {
        picturesDone_ = true;
        if (!held_) {
            return;
        }
        if (!started_) {
            Start(heldTime_);
        }
        double end = heldTime_ + frameSeconds_;
        if (next) {
            end = *next;
        } else if (held_->pkt_duration > 0) {
            end = heldTime_ +
                  TimestampSeconds(held_->pkt_duration, s_.input->streams[s_.video]->time_base);
        }
        Emit(held_.get(), heldTime_, end);
        held_.reset();
    }

    void Start(double base) {
        started_ = true;
        base_ = base;
        while (!early_.empty()) {
            Place(early_.front().get());
            early_.pop_front();
        }
    }

    std::int64_t TicksAt(double t) const {
        return offset_ + std::llround((t - base_) * kPictureTicks);
    }

    void Emit(AVFrame* f, double t, double end) {
        const ClipFormat& out = writer_.format();
        AVFrame* picture = f;
        const bool converted =
            f->format != AV_PIX_FMT_YUV420P || f->width != out.width || f->height != out.height;
        // A picture the decoder still holds (for the ones that follow) gets
        // its text on a copy, in one buffer kept for the whole clip; one it
        // has let go of takes it in place.
        if (converted || (overlay_ && !av_frame_is_writable(f))) {
            if (!work_) {
                work_ = av::makeFrame();
                work_->format = AV_PIX_FMT_YUV420P;
                work_->width = out.width;
                work_->height = out.height;
                if (av_frame_get_buffer(work_.get(), 0) < 0) {
                    throw std::runtime_error("no memory for a picture");
                }
            }
            if (av_frame_make_writable(work_.get()) < 0) {
                throw std::runtime_error("no memory for a picture");
            }
            if (converted) {
                scaler_.reset(sws_getCachedContext(scaler_.release(), f->width, f->height,
                                                   static_cast<AVPixelFormat>(f->format), out.width,
                                                   out.height, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                                                   nullptr, nullptr, nullptr));
                if (!scaler_) {
                    throw std::runtime_error("cannot scale the picture");
                }
                sws_scale(scaler_.get(), f->data, f->linesize, 0, f->height, work_->data,
                          work_->linesize);
            } else if (av_frame_copy(work_.get(), f) < 0) {
                throw std::runtime_error("cannot copy the picture");
            }
            picture = work_.get();
        }
        const std::int64_t start = TicksAt(t);
        if (overlay_) {
            const ClipMoment moment{index_, piece_.file, t, s_.length,
                                    static_cast<double>(start) / kPictureTicks};
            overlay_->Blend(moment, picture);
        }
        writer_.WritePicture(picture, start, TicksAt(end) - start);
        picturesEnd_ = end;
        emitted_ = true;
        // Sound is encoded as far as the pictures reach, so it never runs
        // ahead of them across a join.
        writer_.EncodeSoundBefore(writer_.SampleAt(writer_.pictureEnd()));
        onPicture_();
    }

    void Sound(AVFrame* f) {
        if (f->sample_rate <= 0 || f->nb_samples <= 0) {
            return;
        }
        if (picturesDone_) {
            const double t = SecondsOf(f, s_.audio).value_or(soundEnd_);
            if (t >= picturesEnd_) {
                soundDone_ = true; // the sound has reached the pictures' end
                return;
            }
        }
        if (!started_) {
            // Where the first picture lands is not known yet.
            early_.emplace_back(av_frame_clone(f));
            if (!early_.back()) {
                throw std::runtime_error("no memory for the sound");
            }
            return;
        }
        Place(f);
    }

    // Sound that ends before the picture shown at the in point is not needed.
    void DropSoundBefore(double t) {
        while (!early_.empty()) {
            const AVFrame* f = early_.front().get();
            const double start = SecondsOf(f, s_.audio).value_or(t);
            if (start + f->nb_samples / double(f->sample_rate) > t) {
                return;
            }
            early_.pop_front();
        }
    }

    // Converts a frame of sound and puts it where its timestamp says, beside
    // its pictures: a hole before it is filled with silence, sound that
    // overlaps what is already there is dropped.
    void Place(AVFrame* f) {
        const ClipFormat& out = writer_.format();
        const double t = SecondsOf(f, s_.audio).value_or(soundEnd_);
        const double length = f->nb_samples / double(f->sample_rate);
        if (t + length <= base_) {
            return;
        }
        if (!resampler_ || f->sample_rate != inRate_ || f->format != inFormat_ ||
            av_channel_layout_compare(&f->ch_layout, &inLayout_) != 0) {
            if (resampler_) {
                Resample(nullptr, 0);
            }
            AVChannelLayout layout;
            av_channel_layout_default(&layout, out.channels);
            SwrContext* swr = nullptr;
            const int r = swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_FLTP, out.sampleRate,
                                              &f->ch_layout, static_cast<AVSampleFormat>(f->format),
                                              f->sample_rate, 0, nullptr);
            resampler_.reset(swr);
            if (r < 0 || swr_init(swr) < 0) {
                throw std::runtime_error("cannot convert the sound");
            }
            inRate_ = f->sample_rate;
            inFormat_ = f->format;
            av_channel_layout_uninit(&inLayout_);
            av_channel_layout_copy(&inLayout_, &f->ch_layout);
        }
        // Where this frame's first sample belongs, against where the next
        // converted sample would land.
        const std::int64_t wanted =
            writer_.SampleAt(offset_) + std::llround((t - base_) * out.sampleRate);
        const std::int64_t next =
            writer_.samples() + swr_get_delay(resampler_.get(), out.sampleRate);
        const std::int64_t drift = wanted - next;
        const double jitter = soundPlaced_ ? kSoundJitter : 0;
        if (drift > jitter * out.sampleRate) {
            if (soundPlaced_ && drift >= kSoundHoleReported * out.sampleRate) {
                Damaged(ClipDamage::Kind::NoSound, soundEnd_, t);
            }
            const auto silence = av_rescale(drift, f->sample_rate, out.sampleRate);
            swr_inject_silence(resampler_.get(), static_cast<int>(silence));
        } else if (-drift > jitter * out.sampleRate) {
            swr_drop_output(resampler_.get(), static_cast<int>(-drift));
        }
        soundPlaced_ = true;
        soundEnd_ = t + length;
        Resample(f->extended_data, f->nb_samples);
    }

    void Resample(uint8_t** data, int count) {
        const ClipFormat& out = writer_.format();
        const int room = swr_get_out_samples(resampler_.get(), count);
        if (room <= 0) {
            return;
        }
        if (!converted_ || converted_->nb_samples < room) {
            converted_ = av::makeFrame();
            converted_->format = AV_SAMPLE_FMT_FLTP;
            converted_->nb_samples = room;
            av_channel_layout_default(&converted_->ch_layout, out.channels);
            if (av_frame_get_buffer(converted_.get(), 0) < 0) {
                throw std::runtime_error("no memory for the sound");
            }
        }
        const int n = swr_convert(resampler_.get(), converted_->data, room,
                                  const_cast<const uint8_t**>(data), count);
        if (n > 0) {
            writer_.AddSamples(converted_->data, n);
        }
    }

    void Damaged(ClipDamage::Kind kind, double from, double to) {
        damage_.push_back({kind, index_, piece_.file, from, to});
    }

    // Pictures that end before the out point or the end the index gives.
    void CheckEnd() {
        const double expected = std::min(piece_.to, s_.length);
        const double reached = emitted_ ? picturesEnd_ : std::max(piece_.from, 0.0);
        if (expected - reached > std::max(0.1, 2.5 * frameSeconds_)) {
            Damaged(ClipDamage::Kind::PicturesEnd, reached, expected);
        }
    }

    ClipSource& s_;
    const StretchPiece& piece_;
    std::size_t index_;
    ClipWriter& writer_;
    OverlayBlender* overlay_;
    const std::atomic<bool>& cancel_;
    const std::function<void()>& onPicture_;
    const std::int64_t offset_;
    av::CodecPtr video_;
    av::CodecPtr audio_;
    av::FramePtr frame_ = av::makeFrame();
    av::FramePtr held_;
    av::FramePtr work_;
    av::FramePtr converted_;
    av::ScalerPtr scaler_;
    av::ResamplerPtr resampler_;
    int inRate_ = 0;
    int inFormat_ = -1;
    AVChannelLayout inLayout_{};
    std::deque<av::FramePtr> early_;
    std::vector<ClipDamage> damage_;
    double frameSeconds_ = 1.0 / 30;
    double lastPicture_ = 0;
    double heldTime_ = 0;
    double base_ = 0;
    double picturesEnd_ = 0;
    double soundEnd_ = 0;
    bool havePicture_ = false;
    bool started_ = false;
    bool emitted_ = false;
    bool soundPlaced_ = false;
    bool picturesDone_ = false;
    bool soundDone_ = false;
};

std::vector<std::string> FilesOf(const Stretch& stretch) {
    std::vector<std::string> files;
    for (const auto& piece : stretch) {
        files.push_back(piece.file);
    }
    return files;
}

} // namespace

std::string DescribeDamage(const ClipDamage& d) {
    switch (d.kind) {
    case ClipDamage::Kind::PicturesEnd:
        return d.file + ": the pictures end at " + Seconds(d.from) + ", not at " + Seconds(d.to) +
               " (the file is damaged or cut short)";
    case ClipDamage::Kind::NoPictures:
        return d.file + ": no pictures from " + Seconds(d.from) + " to " + Seconds(d.to) +
               " (the picture before is shown)";
    case ClipDamage::Kind::NoSound:
        return d.file + ": no sound from " + Seconds(d.from) + " to " + Seconds(d.to) +
               " (silent in the clip)";
    }
    return {};
}

ClipResult ExportClip(const Stretch& stretch, const std::string& target, const ClipOptions& options,
                      const std::atomic<bool>& cancel, const ClipProgress& progress) {
    ClipResult result;
    if (stretch.empty()) {
        result.error = "the stretch is empty";
        return result;
    }
    if (options.overlayText && !options.overlayPainter) {
        result.error = "an overlay needs a painter";
        return result;
    }
    const TargetCheck refused =
        CheckWriteTarget(target, FilesOf(stretch), {options.replaceExisting, {}});
    if (refused) {
        result.error = DescribeRefusal(refused, target);
        return result;
    }
    try {
        // Every piece is opened first: a recording that cannot be read stops
        // the export before any file is made, and the length is known for
        // the progress.
        std::vector<ClipSource> sources;
        double total = 0;
        bool audio = false;
        ClipFormat format;
        for (const auto& piece : stretch) {
            sources.push_back(OpenClipSource(piece.file));
            const ClipSource& s = sources.back();
            total += std::max(0.0, std::min(piece.to, s.length) - piece.from);
            if (s.audio >= 0 && !audio) {
                audio = true;
                const AVCodecParameters* p = s.input->streams[s.audio]->codecpar;
                format.sampleRate = p->sample_rate > 0 ? p->sample_rate : 48000;
                format.channels = std::clamp(p->ch_layout.nb_channels, 1, 2);
            }
        }
        if (auto outside = PointOutsideRecording(stretch, [&](const std::string& file) {
                for (std::size_t i = 0; i < stretch.size(); ++i) {
                    if (stretch[i].file == file) {
                        return sources[i].length;
                    }
                }
                return 0.0;
            })) {
            throw std::runtime_error(*outside);
        }
        const AVCodecParameters* first = sources[0].input->streams[sources[0].video]->codecpar;
        // A damaged header must not size the encoder's buffers.
        constexpr int kLargestSide = 8192;
        if (first->width <= 0 || first->height <= 0 || first->width > kLargestSide ||
            first->height > kLargestSide) {
            throw std::runtime_error(stretch[0].file + ": the picture has no usable size");
        }
        format.width = first->width & ~1;
        format.height = first->height & ~1;
        if (options.size == ClipSize::Hd720 && first->height != 720) {
            format.height = 720;
            format.width = EvenDown(720.0 * first->width / first->height);
        }
        format.frameRate = sources[0].frameRate;
        format.audio = audio;
        format.crf = options.crf;
        format.preset = options.preset;

        AtomicFile file(target);
        ClipWriter writer(file.TemporaryPath().string(), format, &cancel);
        std::optional<OverlayBlender> overlay;
        if (options.overlayText) {
            overlay.emplace(options, format.width, format.height);
        }
        double reported = -1;
        const std::function<void()> onPicture = [&] {
            const double done = writer.pictureEnd() / double(kPictureTicks);
            if (progress && done - reported >= 0.25) {
                reported = done;
                progress(std::min(done, total), total);
            }
        };
        for (std::size_t i = 0; i < stretch.size(); ++i) {
            PieceCopier copier(sources[i], stretch[i], i, writer, overlay ? &*overlay : nullptr,
                               cancel, onPicture);
            copier.Run();
            sources[i].input.reset();
            result.damage.insert(result.damage.end(), copier.damage().begin(),
                                 copier.damage().end());
            for (const auto& d : copier.damage()) {
                if (d.kind == ClipDamage::Kind::PicturesEnd && !options.acceptShortened) {
                    throw std::runtime_error(DescribeDamage(d) + "; the clip would be " +
                                             Seconds(d.to - d.from) + " short");
                }
            }
        }
        if (writer.pictures() == 0) {
            throw std::runtime_error("the stretch holds no picture");
        }
        writer.Finish();
        if (cancel.load()) {
            throw Cancelled{};
        }
        file.Commit(options.replaceExisting ? AtomicFile::Existing::Replace
                                            : AtomicFile::Existing::KeepAndFail);
        result.outcome = ClipOutcome::Written;
        result.frames = writer.pictures();
        result.seconds = writer.pictureEnd() / double(kPictureTicks);
        if (progress) {
            progress(result.seconds, result.seconds);
        }
    } catch (const Cancelled&) {
        result.outcome = ClipOutcome::Cancelled;
    } catch (const std::exception& e) {
        if (cancel.load()) {
            result.outcome = ClipOutcome::Cancelled;
        } else {
            result.outcome = ClipOutcome::Failed;
            result.error = e.what();
        }
    }
    return result;
}

} // namespace tavolix::exporting
