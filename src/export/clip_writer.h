#pragma once
// The output side of a clip: H.264 and AAC encoders and the MP4 muxer.
// Pictures carry their own times (a clip joined from recordings of different
// rates has a variable rate), sound runs one tick per sample; both only ever
// run on.
#include "player/av_ptr.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tavolix::exporting {

struct ClipFormat {
    int width = 0;
    int height = 0;
    // The rate the encoder is told to expect; pictures keep their own times.
    AVRational frameRate{30, 1};
    bool audio = false;
    int sampleRate = 48000;
    int channels = 2;
    int crf = 20;
    std::string preset = "veryfast";
};

// Ticks of the pictures' clock in a second: every common frame rate
// (24, 25, 30, 30000/1001, 60 ...) is a whole number of ticks.
inline constexpr std::int64_t kPictureTicks = 90000;

class ClipWriter {
public:
    // Opens `path` for writing as MP4 (whatever its name). Throws
    // std::runtime_error when an encoder or the file cannot be opened. When
    // `cancel` turns true, every write (the final index pass too) fails.
    ClipWriter(const std::string& path, const ClipFormat& format, const std::atomic<bool>* cancel);

    // A YUV 4:2:0 picture of the output size shown from `start` for
    // `duration` ticks of the clip; `start` lies at or after the end of the
    // picture before.
    void WritePicture(AVFrame* picture, std::int64_t start, std::int64_t duration);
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
    // Where the pictures written so far end, in ticks.
    std::int64_t pictureEnd() const { return pictureEnd_; }
    // Samples appended so far (encoded or waiting).
    std::int64_t samples() const;
    // The sample at a time of the clip given in ticks.
    std::int64_t SampleAt(std::int64_t ticks) const;
    const ClipFormat& format() const { return format_; }

private:
    void Drain(AVCodecContext* encoder, AVStream* stream);
    void Write(AVPacket* packet, AVCodecContext* encoder, AVStream* stream);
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
    // The duration of each picture in the encoder, by its start.
    std::map<std::int64_t, std::int64_t> durations_;
    // The last picture packet, held back until the next one comes (or the
    // clip ends and its duration is set), and the first one's decoding time.
    av::PacketPtr lastPicture_ = av::makePacket();
    std::optional<std::int64_t> firstPictureDts_;
    std::int64_t pictures_ = 0;
    std::int64_t pictureEnd_ = 0;
    std::int64_t samplesEncoded_ = 0;
};

// The text of an FFmpeg error code.
std::string AvError(int code);

} // namespace tavolix::exporting
