#include "export/clip_export.h"

#include "export/clip_writer.h"
#include "export/overlay_blend.h"
#include "platform/atomic_file.h"
#include "player/av_ptr.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace tavolix::exporting {

namespace {

struct Cancelled {};

// One piece of the stretch, opened for reading.
struct Source {
    av::FormatPtr input;
    int video = -1;
    int audio = -1;
    double zero = 0; // seconds of the container's first timestamp
    double duration = 0;
    AVRational frameRate{0, 1};
};

Source OpenSource(const std::string& file) {
    Source s;
    AVFormatContext* ic = nullptr;
    int r = avformat_open_input(&ic, file.c_str(), nullptr, nullptr);
    if (r < 0) {
        throw std::runtime_error(file + ": " + AvError(r));
    }
    s.input.reset(ic);
    r = avformat_find_stream_info(ic, nullptr);
    if (r < 0) {
        throw std::runtime_error(file + ": " + AvError(r));
    }
    s.video = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (s.video < 0) {
        throw std::runtime_error(file + ": no picture");
    }
    s.audio = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, s.video, nullptr, 0);
    if (s.audio < 0) {
        s.audio = -1;
    }
    s.zero = ic->start_time == AV_NOPTS_VALUE ? 0.0 : ic->start_time / double(AV_TIME_BASE);
    s.duration = ic->duration > 0 ? ic->duration / double(AV_TIME_BASE) : 0.0;
    const AVStream* v = ic->streams[s.video];
    s.frameRate = v->avg_frame_rate.num > 0 ? v->avg_frame_rate : v->r_frame_rate;
    if (s.frameRate.num <= 0 || s.frameRate.den <= 0) {
        s.frameRate = AVRational{30, 1};
    }
    return s;
}

av::CodecPtr OpenDecoder(const AVStream* stream) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        throw std::runtime_error("no decoder for the recording's format");
    }
    av::CodecPtr c = av::makeCodecContext(codec);
    avcodec_parameters_to_context(c.get(), stream->codecpar);
    c->pkt_timebase = stream->time_base;
    c->thread_count = 0;
    const int r = avcodec_open2(c.get(), codec, nullptr);
    if (r < 0) {
        throw std::runtime_error("decoder: " + AvError(r));
    }
    return c;
}

int EvenDown(double v) {
    return std::max(2, static_cast<int>(std::lround(v / 2)) * 2);
}

// Decodes one piece and hands its pictures and sound to the writer.
class PieceCopier {
public:
    PieceCopier(Source& source, const StretchPiece& piece, std::size_t index, ClipWriter& writer,
                OverlayBlender* overlay, const std::atomic<bool>& cancel,
                const std::function<void()>& onPicture)
        : s_(source), piece_(piece), index_(index), writer_(writer), overlay_(overlay),
          cancel_(cancel), onPicture_(onPicture) {}

    void Run() {
        AVFormatContext* ic = s_.input.get();
        const AVStream* vs = ic->streams[s_.video];
        video_ = OpenDecoder(vs);
        if (s_.audio >= 0 && writer_.format().audio) {
            audio_ = OpenDecoder(ic->streams[s_.audio]);
        }
        frameSeconds_ = av_q2d(av_inv_q(s_.frameRate));
        lastPicture_ = -frameSeconds_;
        pieceStartPicture_ = writer_.pictures();
        if (piece_.from > 0) {
            // The key frame at or before the in point; the frames up to the
            // in point are decoded and dropped.
            const int64_t ts =
                static_cast<int64_t>(std::floor((s_.zero + piece_.from) / av_q2d(vs->time_base)));
            av_seek_frame(ic, s_.video, ts, AVSEEK_FLAG_BACKWARD);
        }
        av::PacketPtr packet = av::makePacket();
        while (!done_) {
            const int r = av_read_frame(ic, packet.get());
            if (r == AVERROR_EOF) {
                break;
            }
            if (r < 0) {
                // A damaged tail ends the piece where it stops being readable.
                break;
            }
            if (packet->stream_index == s_.video) {
                Decode(video_.get(), packet.get(), true);
            } else if (audio_ && packet->stream_index == s_.audio) {
                Decode(audio_.get(), packet.get(), false);
            }
            av_packet_unref(packet.get());
        }
        if (!done_) {
            Decode(video_.get(), nullptr, true);
        }
        if (audio_) {
            Decode(audio_.get(), nullptr, false);
            if (resampler_) {
                Resample(nullptr, 0, 0);
            }
        }
        // The sound of the piece is exactly as long as its pictures.
        const std::int64_t soundEnd = SampleAt(writer_.pictures() * writer_.secondsPerPicture());
        if (writer_.samples() < soundEnd) {
            writer_.AddSilence(soundEnd - writer_.samples());
        } else {
            writer_.CutSoundAt(soundEnd);
        }
        writer_.EncodeSoundBefore(soundEnd);
    }

private:
    std::int64_t SampleAt(double clipSeconds) const {
        return std::llround(clipSeconds * writer_.format().sampleRate);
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
            if (done_) {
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
        return ts * av_q2d(s_.input->streams[stream]->time_base) - s_.zero;
    }

    void Picture(AVFrame* f) {
        if (cancel_.load(std::memory_order_relaxed)) {
            throw Cancelled{};
        }
        // A frame without a time follows the one before it.
        const double t = SecondsOf(f, s_.video).value_or(lastPicture_ + frameSeconds_);
        lastPicture_ = t;
        // The frame whose start lies nearest the in point is the first kept.
        if (t < piece_.from - frameSeconds_ / 2) {
            return;
        }
        if (t >= piece_.to - frameSeconds_ / 2) {
            done_ = true;
            return;
        }
        const ClipFormat& out = writer_.format();
        AVFrame* picture = f;
        if (f->format != AV_PIX_FMT_YUV420P || f->width != out.width || f->height != out.height) {
            scaler_.reset(sws_getCachedContext(
                scaler_.release(), f->width, f->height, static_cast<AVPixelFormat>(f->format),
                out.width, out.height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
            if (!scaler_) {
                throw std::runtime_error("cannot scale the picture");
            }
            if (!scaled_) {
                scaled_ = av::makeFrame();
                scaled_->format = AV_PIX_FMT_YUV420P;
                scaled_->width = out.width;
                scaled_->height = out.height;
                if (av_frame_get_buffer(scaled_.get(), 0) < 0) {
                    throw std::runtime_error("no memory for a picture");
                }
            }
            if (av_frame_make_writable(scaled_.get()) < 0) {
                throw std::runtime_error("no memory for a picture");
            }
            sws_scale(scaler_.get(), f->data, f->linesize, 0, f->height, scaled_->data,
                      scaled_->linesize);
            picture = scaled_.get();
        } else if (overlay_ && av_frame_make_writable(f) < 0) {
            throw std::runtime_error("no memory for a picture");
        }
        if (overlay_) {
            const ClipMoment moment{index_, piece_.file, t, s_.duration,
                                    writer_.pictures() * writer_.secondsPerPicture()};
            overlay_->Blend(moment, picture);
        }
        writer_.WritePicture(picture);
        // Sound is encoded as far as the pictures reach, so it never runs
        // ahead of them across a join.
        writer_.EncodeSoundBefore(SampleAt(writer_.pictures() * writer_.secondsPerPicture()));
        onPicture_();
    }

    void Sound(AVFrame* f) {
        const std::optional<double> time = SecondsOf(f, s_.audio);
        if (!time || f->sample_rate <= 0) {
            return;
        }
        const double t = *time;
        const double length = f->nb_samples / double(f->sample_rate);
        if (t + length <= piece_.from || t >= piece_.to) {
            return;
        }
        const ClipFormat& out = writer_.format();
        if (!resampler_) {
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
        }
        // The first sound of the piece is placed where its time falls in
        // the clip; later sound follows it sample for sample.
        std::int64_t drop = 0;
        if (!soundStarted_) {
            soundStarted_ = true;
            const double clipSeconds =
                pieceStartPicture_ * writer_.secondsPerPicture() + (t - piece_.from);
            const std::int64_t at = SampleAt(clipSeconds);
            if (at > writer_.samples()) {
                writer_.AddSilence(at - writer_.samples());
            } else {
                drop = writer_.samples() - at;
            }
        }
        Resample(f->extended_data, f->nb_samples, drop);
    }

    void Resample(uint8_t** data, int count, std::int64_t drop) {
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
        if (n <= drop) {
            return;
        }
        std::vector<const uint8_t*> planes(out.channels);
        for (int c = 0; c < out.channels; ++c) {
            planes[c] = converted_->data[c] + drop * sizeof(float);
        }
        writer_.AddSamples(planes.data(), static_cast<int>(n - drop));
    }

    Source& s_;
    const StretchPiece& piece_;
    std::size_t index_;
    ClipWriter& writer_;
    OverlayBlender* overlay_;
    const std::atomic<bool>& cancel_;
    const std::function<void()>& onPicture_;
    av::CodecPtr video_;
    av::CodecPtr audio_;
    av::FramePtr frame_ = av::makeFrame();
    av::FramePtr scaled_;
    av::FramePtr converted_;
    av::ScalerPtr scaler_;
    av::ResamplerPtr resampler_;
    double frameSeconds_ = 1.0 / 30;
    double lastPicture_ = -1.0 / 30;
    std::int64_t pieceStartPicture_ = 0;
    bool soundStarted_ = false;
    bool done_ = false;
};

} // namespace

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
    try {
        // Every piece is opened first: a recording that cannot be read stops
        // the export before any file is made, and the length is known for
        // the progress.
        std::vector<Source> sources;
        double total = 0;
        bool audio = false;
        ClipFormat format;
        for (const auto& piece : stretch) {
            sources.push_back(OpenSource(piece.file));
            const Source& s = sources.back();
            const double end =
                std::isfinite(piece.to) ? std::min(piece.to, s.duration) : s.duration;
            total += std::max(0.0, end - piece.from);
            if (s.audio >= 0 && !audio) {
                audio = true;
                const AVCodecParameters* p = s.input->streams[s.audio]->codecpar;
                format.sampleRate = p->sample_rate > 0 ? p->sample_rate : 48000;
                format.channels = std::clamp(p->ch_layout.nb_channels, 1, 2);
            }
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
        ClipWriter writer(file.TemporaryPath().string(), format);
        std::optional<OverlayBlender> overlay;
        if (options.overlayText) {
            overlay.emplace(options, format.width, format.height);
        }
        double reported = -1;
        const std::function<void()> onPicture = [&] {
            const double done = writer.pictures() * writer.secondsPerPicture();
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
        }
        if (writer.pictures() == 0) {
            throw std::runtime_error("the stretch holds no picture");
        }
        writer.Finish();
        file.Commit();
        result.outcome = ClipOutcome::Written;
        result.frames = writer.pictures();
        result.seconds = writer.pictures() * writer.secondsPerPicture();
        if (progress) {
            progress(result.seconds, result.seconds);
        }
    } catch (const Cancelled&) {
        result.outcome = ClipOutcome::Cancelled;
    } catch (const std::exception& e) {
        result.outcome = ClipOutcome::Failed;
        result.error = e.what();
    }
    return result;
}

} // namespace tavolix::exporting
