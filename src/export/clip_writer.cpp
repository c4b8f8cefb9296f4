/*
 * Wraps FFmpeg's H.264 and AAC encoders and the MP4 muxer behind one writer. The constructor sets
 * up the encoders, their streams and a sample fifo, then writes the header. Pictures go through
 * WritePicture, whose times are kept in 1/90000 ticks. Sound goes into the fifo through AddSamples
 * and AddSilence and leaves it in whole encoder frames through EncodeSoundBefore, with its
 * timestamps counted in samples encoded. Drain puts each picture packet's duration back by its
 * start and holds one packet back, so that Finish can stretch the last one before flushing
 * everything and completing the file.
 */
#include "export/clip_writer.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace tavolix::exporting {

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

namespace {

void Check(int code, const std::string& what) {
    if (code < 0) {
        throw std::runtime_error(what + ": " + AvError(code));
    }
}

// Fails every write of the clip once the export is cancelled, so that even
// the final pass over the file stops at once.
int Interrupted(void* cancel) {
    // A relaxed load is enough for a flag only polled; returning 1 makes FFmpeg abort the blocking
    // write in progress.
    return static_cast<const std::atomic<bool>*>(cancel)->load(std::memory_order_relaxed) ? 1 : 0;
}

const AVCodec* H264Encoder() {
    // x264 where FFmpeg has it; otherwise whatever H.264 encoder is built in.
    if (const AVCodec* c = avcodec_find_encoder_by_name("libx264")) {
        return c;
    }
    return avcodec_find_encoder(AV_CODEC_ID_H264);
}

} // namespace

ClipWriter::ClipWriter(const std::string& path, const ClipFormat& format,
                       const std::atomic<bool>* cancel)
    : format_(format) {
    AVFormatContext* oc = nullptr;
    // The format is named outright, so the path's extension does not matter.
    Check(avformat_alloc_output_context2(&oc, nullptr, "mp4", path.c_str()), "MP4 output");
    output_.reset(oc);
    if (cancel) {
        // The callback only reads the flag.
        oc->interrupt_callback.callback = Interrupted;
        // The opaque slot is a plain void pointer, hence the const_cast.
        oc->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(cancel);
    }
    // When the muxer wants the codec headers in its own header rather than in the stream, each
    // encoder is told to supply them there.
    const bool globalHeader = (oc->oformat->flags & AVFMT_GLOBALHEADER) != 0;

    const AVCodec* h264 = H264Encoder();
    if (!h264) {
        throw std::runtime_error("no H.264 encoder in this FFmpeg");
    }
    video_ = av::makeCodecContext(h264);
    video_->width = format.width;
    video_->height = format.height;
    video_->pix_fmt = AV_PIX_FMT_YUV420P;
    // Pictures are timed in 90000 ticks per second: a picture at 30000/1001 per second lasts 3003
    // ticks.
    video_->time_base = AVRational{1, static_cast<int>(kPictureTicks)};
    video_->framerate = format.frameRate;
    video_->sample_aspect_ratio = AVRational{1, 1};
    video_->thread_count = 0; // as many as the encoder finds useful
    if (globalHeader) {
        video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    // Private options of the chosen encoder; with libx264 they select speed and quality.
    av_opt_set(video_->priv_data, "preset", format.preset.c_str(), 0);
    av_opt_set(video_->priv_data, "crf", std::to_string(format.crf).c_str(), 0);
    Check(avcodec_open2(video_.get(), h264, nullptr), "H.264 encoder");
    videoStream_ = avformat_new_stream(oc, nullptr);
    if (!videoStream_) {
        throw std::runtime_error("MP4 output: no memory for a stream");
    }
    // Only a request: writing the header may change the stream's time base, which is why Write
    // rescales every packet.
    videoStream_->time_base = video_->time_base;
    Check(avcodec_parameters_from_context(videoStream_->codecpar, video_.get()), "H.264 stream");

    if (format.audio) {
        const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!aac) {
            throw std::runtime_error("no AAC encoder in this FFmpeg");
        }
        audio_ = av::makeCodecContext(aac);
        audio_->sample_fmt = AV_SAMPLE_FMT_FLTP;
        audio_->sample_rate = format.sampleRate;
        av_channel_layout_default(&audio_->ch_layout, format.channels);
        // 64 kbit/s per channel, counting at most two: six channels still get 128000.
        audio_->bit_rate = 64000 * std::min(format.channels, 2);
        // One tick per sample, so a sound frame's pts is the index of its first sample.
        audio_->time_base = AVRational{1, format.sampleRate};
        if (globalHeader) {
            audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        Check(avcodec_open2(audio_.get(), aac, nullptr), "AAC encoder");
        audioStream_ = avformat_new_stream(oc, nullptr);
        if (!audioStream_) {
            throw std::runtime_error("MP4 output: no memory for a stream");
        }
        audioStream_->time_base = audio_->time_base;
        Check(avcodec_parameters_from_context(audioStream_->codecpar, audio_.get()), "AAC stream");
        // The fifo starts with room for 4096 samples and grows as it is written.
        fifo_.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, format.channels, 4096));
        if (!fifo_) {
            throw std::runtime_error("no memory for the sound");
        }
        // One frame of sound, filled again for every frame encoded.
        soundFrame_->format = AV_SAMPLE_FMT_FLTP;
        // The AAC encoder takes sound in frames of its own fixed size, e.g. 1024 samples.
        soundFrame_->nb_samples = audio_->frame_size;
        soundFrame_->sample_rate = format.sampleRate;
        av_channel_layout_default(&soundFrame_->ch_layout, format.channels);
        Check(av_frame_get_buffer(soundFrame_.get(), 0), "sound");
    }

    // The same interrupt callback goes to the file, so a cancel also stops its writes.
    Check(avio_open2(&oc->pb, path.c_str(), AVIO_FLAG_WRITE, &oc->interrupt_callback, nullptr),
          "cannot open " + path);
    AVDictionary* options = nullptr;
    // faststart moves the index to the front when the trailer is written, which rewrites the file
    // once.
    av_dict_set(&options, "movflags", "+faststart", 0);
    const int written = avformat_write_header(oc, &options);
    av_dict_free(&options);
    Check(written, "cannot write " + path);
}

void ClipWriter::Write(AVPacket* packet, AVCodecContext* encoder, AVStream* stream) {
    // Converts from the encoder's time base to the one the muxer settled on.
    av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
    packet->stream_index = stream->index;
    Check(av_interleaved_write_frame(output_.get(), packet), "writing the clip");
}

void ClipWriter::Drain(AVCodecContext* encoder, AVStream* stream) {
    for (;;) {
        const int r = avcodec_receive_packet(encoder, packet_.get());
        // EAGAIN means the encoder wants more input; EOF means it has been flushed out.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) {
            return;
        }
        Check(r, "encoding");
        // Sound packets need no held-back duration and are written at once.
        if (encoder != video_.get()) {
            Write(packet_.get(), encoder, stream);
            continue;
        }
        // The encoder keeps no picture's duration; the muxer ends the
        // pictures at the latest start plus duration.
        const auto d = durations_.find(packet_->pts);
        if (d != durations_.end()) {
            packet_->duration = d->second;
            durations_.erase(d);
        }
        // With reordered pictures the first decoding time may be negative; Finish measures the
        // track from it.
        if (!firstPictureDts_) {
            firstPictureDts_ = packet_->dts;
        }
        // The packet before is written only now that another one has come; the first time there is
        // none.
        if (lastPicture_->data) {
            Write(lastPicture_.get(), encoder, stream);
        }
        av_packet_move_ref(lastPicture_.get(), packet_.get());
    }
}

void ClipWriter::WritePicture(AVFrame* picture, std::int64_t start, std::int64_t duration) {
    // Pictures never overlap: a start of 2990 after a picture ending at 3000 moves to 3000; at
    // least one tick keeps every start later than the one before.
    start = std::max(start, pictureEnd_);
    duration = std::max<std::int64_t>(duration, 1);
    picture->pts = start;
    // Clears the type the decoder gave, so the encoder picks the picture types itself.
    picture->pict_type = AV_PICTURE_TYPE_NONE;
    durations_[start] = duration;
    ++pictures_;
    pictureEnd_ = start + duration;
    Check(avcodec_send_frame(video_.get(), picture), "H.264 encoding");
    Drain(video_.get(), videoStream_);
}

std::int64_t ClipWriter::SampleAt(std::int64_t ticks) const {
    // Ticks to samples, rounded to nearest: 90000 ticks at 48000 Hz give sample 48000.
    return av_rescale(ticks, format_.sampleRate, kPictureTicks);
}

std::int64_t ClipWriter::samples() const {
    // A clip without sound has no samples.
    return fifo_ ? samplesEncoded_ + av_audio_fifo_size(fifo_.get()) : 0;
}

void ClipWriter::AddSamples(const uint8_t* const* planes, int count) {
    if (!fifo_ || count <= 0) {
        return;
    }
    // The fifo only reads from the planes; its signature predates const.
    void** data = reinterpret_cast<void**>(const_cast<uint8_t**>(planes));
    // A short write only happens when the fifo cannot grow.
    if (av_audio_fifo_write(fifo_.get(), data, count) < count) {
        throw std::runtime_error("no memory for the sound");
    }
}

void ClipWriter::AddSilence(std::int64_t count) {
    if (!fifo_) {
        return;
    }
    constexpr int kChunk = 4096;
    // One shared plane of zeros serves every channel, fed in chunks because AddSamples counts in
    // int.
    static const std::vector<float> zeros(kChunk, 0.0f);
    const std::vector<const uint8_t*> planes(format_.channels,
                                             reinterpret_cast<const uint8_t*>(zeros.data()));
    while (count > 0) {
        const int n = static_cast<int>(std::min<std::int64_t>(count, kChunk));
        AddSamples(planes.data(), n);
        count -= n;
    }
}

void ClipWriter::CutSoundAt(std::int64_t total) {
    if (!fifo_) {
        return;
    }
    // Encoded samples cannot be taken back: with total 10000, 8192 encoded and 3000 waiting, 1808
    // are kept and 1192 dropped; a total below what is encoded keeps none.
    const std::int64_t keep = std::max<std::int64_t>(0, total - samplesEncoded_);
    const int waiting = av_audio_fifo_size(fifo_.get());
    if (keep >= waiting) {
        return;
    }
    // The fifo only drains from the front: take the samples kept out and
    // put them back.
    av::FramePtr kept = av::makeFrame();
    kept->format = AV_SAMPLE_FMT_FLTP;
    kept->nb_samples = static_cast<int>(keep);
    av_channel_layout_default(&kept->ch_layout, format_.channels);
    if (keep > 0) {
        Check(av_frame_get_buffer(kept.get(), 0), "sound");
        av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(kept->data), kept->nb_samples);
    }
    // The fifo is emptied and only the kept samples are put back.
    av_audio_fifo_reset(fifo_.get());
    if (keep > 0) {
        AddSamples(kept->data, kept->nb_samples);
    }
}

void ClipWriter::EncodeSoundFrame(int count) {
    // The encoder copies what it is given; the frame is only written anew
    // when it still holds on to it.
    soundFrame_->nb_samples = audio_->frame_size;
    Check(av_frame_make_writable(soundFrame_.get()), "sound");
    soundFrame_->nb_samples = count;
    av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(soundFrame_->data), count);
    soundFrame_->pts = samplesEncoded_;
    samplesEncoded_ += count;
    Check(avcodec_send_frame(audio_.get(), soundFrame_.get()), "AAC encoding");
    Drain(audio_.get(), audioStream_);
}

void ClipWriter::EncodeSoundBefore(std::int64_t limit) {
    if (!fifo_) {
        return;
    }
    const int frame = audio_->frame_size;
    // Only whole frames ending at or before the limit: with frames of 1024, 2048 encoded and a
    // limit of 4000, one frame is encoded and 3072 + 1024 stops the loop.
    while (av_audio_fifo_size(fifo_.get()) >= frame && samplesEncoded_ + frame <= limit) {
        EncodeSoundFrame(frame);
    }
}

void ClipWriter::Finish() {
    // A null frame flushes the encoder; Drain then takes all its packets but leaves the last one
    // held back.
    Check(avcodec_send_frame(video_.get(), nullptr), "H.264 encoding");
    Drain(video_.get(), videoStream_);
    if (lastPicture_->data) {
        // The track's length in the index is counted in decoding times: the
        // last packet's plus its duration, from the first packet's. With
        // reordered pictures of varying lengths that falls short of where
        // the pictures end unless the last duration makes up the difference
        // (never reaching past the end itself).
        AVPacket& last = *lastPicture_;
        // Decoding time of the last packet from the first, e.g. dts 87087 after a first of -3003
        // gives 90090.
        const std::int64_t decoded = last.dts - firstPictureDts_.value_or(last.dts);
        // Continuing that example with pictures ending at 96096, pts 90090 and duration 3003: 6006
        // is wanted, the bounds are 3003 and 6006, so 6006 is set.
        last.duration = std::clamp(pictureEnd_ - decoded, last.duration,
                                   std::max(last.duration, pictureEnd_ - last.pts));
        Write(lastPicture_.get(), video_.get(), videoStream_);
    }
    if (fifo_) {
        while (av_audio_fifo_size(fifo_.get()) > 0) {
            // Whatever sound is left goes out, the last frame possibly short.
            EncodeSoundFrame(std::min(av_audio_fifo_size(fifo_.get()), audio_->frame_size));
        }
        Check(avcodec_send_frame(audio_.get(), nullptr), "AAC encoding");
        Drain(audio_.get(), audioStream_);
    }
    // Writes the index and, with faststart, rewrites the file; a cancel makes this fail through
    // the interrupt callback.
    Check(av_write_trailer(output_.get()), "completing the clip");
    // Closing flushes the last buffered bytes, so a full disk can show up only here.
    Check(avio_closep(&output_->pb), "closing the clip");
}

} // namespace tavolix::exporting
