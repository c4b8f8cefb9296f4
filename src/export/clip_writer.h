#pragma once
// The output side of a clip: H.264 and AAC encoders and the MP4 muxer, with
// timestamps that only ever run on (one tick per picture, one per sample).
#include "player/av_ptr.h"

#include <cstdint>
#include <string>

namespace tavolix::exporting {

struct ClipFormat {
    int width = 0;
    int height = 0;
    AVRational frameRate{30, 1};
    bool audio = false;
    int sampleRate = 48000;
    int channels = 2;
    int crf = 20;
    std::string preset = "veryfast";
};

class ClipWriter {
public:
    // Opens `path` for writing as MP4 (whatever its name). Throws
    // std::runtime_error when an encoder or the file cannot be opened.
    ClipWriter(const std::string& path, const ClipFormat& format);

    // A YUV 4:2:0 picture of the output size; the next picture of the clip.
    void WritePicture(AVFrame* picture);
    // Samples in the output layout (planar float), appended to the sound.
    void AddSamples(const uint8_t* const* planes, int count);
    void AddSilence(std::int64_t count);
    // Cuts the sound not yet encoded so that it ends at `total` samples.
    void CutSoundAt(std::int64_t total);
    // Encodes the whole frames of sound that lie before `limit` samples.
    void EncodeSoundBefore(std::int64_t limit);
    // Flushes the encoders and completes the file (moving the index to the
    // front, which rewrites the file once).
    void Finish();

    std::int64_t pictures() const { return pictures_; }
    // Samples appended so far (encoded or waiting).
    std::int64_t samples() const;
    double secondsPerPicture() const { return av_q2d(av_inv_q(format_.frameRate)); }
    const ClipFormat& format() const { return format_; }

private:
    void Drain(AVCodecContext* encoder, AVStream* stream);
    void EncodeSoundFrame(int count);

    ClipFormat format_;
    av::OutputPtr output_;
    av::CodecPtr video_;
    av::CodecPtr audio_;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;
    av::FifoPtr fifo_;
    av::FramePtr soundFrame_ = av::makeFrame();
    av::PacketPtr packet_ = av::makePacket();
    std::int64_t pictures_ = 0;
    std::int64_t samplesEncoded_ = 0;
};

// The text of an FFmpeg error code.
std::string AvError(int code);

} // namespace tavolix::exporting
