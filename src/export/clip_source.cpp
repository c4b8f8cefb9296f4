/*
 * Opens a recording with FFmpeg, picks its picture and sound streams and works out, from the
 * container's index, where its pictures begin and end relative to its first timestamp. It also
 * opens a stream's decoder, checks a stretch's first in point and last out point against recording
 * lengths, and builds the list of recording spans. ClipSpans opens each recording through
 * OpenClipSource only for its length. PointOutsideRecording gets lengths through a callback, so
 * callers choose how lengths are found.
 */
#include "export/clip_source.h"

#include "export/clip_writer.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace tavolix::exporting {

namespace {

// Millisecond precision with the unit, e.g. 5.4 becomes "5.400 s".
std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", s);
    return text;
}

} // namespace

double TimestampSeconds(std::int64_t ts, AVRational timeBase) {
    // Multiplying before dividing keeps whole seconds whole: 180000 in a 1/90000 base gives
    // exactly 2.0.
    return static_cast<double>(ts) * timeBase.num / timeBase.den;
}

ClipSource OpenClipSource(const std::string& file) {
    ClipSource s;
    AVFormatContext* ic = nullptr;
    int r = avformat_open_input(&ic, file.c_str(), nullptr, nullptr);
    if (r < 0) {
        throw std::runtime_error(file + ": " + AvError(r));
    }
    // Owned only once the open succeeds, since a failed avformat_open_input frees the context
    // itself; every later throw closes it through s.input.
    s.input.reset(ic);
    r = avformat_find_stream_info(ic, nullptr);
    if (r < 0) {
        throw std::runtime_error(file + ": " + AvError(r));
    }
    s.video = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (s.video < 0) {
        throw std::runtime_error(file + ": no picture");
    }
    // Passing the picture stream as the related one favours sound belonging with those pictures;
    // any failure code is turned into -1.
    s.audio = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, s.video, nullptr, 0);
    if (s.audio < 0) {
        s.audio = -1;
    }
    // The container's start is in AV_TIME_BASE units (microseconds): 1500000 gives 1.5.
    s.zero = ic->start_time == AV_NOPTS_VALUE ? 0.0 : ic->start_time / double(AV_TIME_BASE);
    const AVStream* v = ic->streams[s.video];
    s.frameRate = v->avg_frame_rate.num > 0 ? v->avg_frame_rate : v->r_frame_rate;
    if (s.frameRate.num <= 0 || s.frameRate.den <= 0) {
        // Neither rate is usable, so 30 per second is assumed.
        s.frameRate = AVRational{30, 1};
    }
    // The pictures' own end where the index gives it; the container's
    // (which may be the sound's) otherwise.
    if (v->duration > 0 && v->duration != AV_NOPTS_VALUE) {
        const double first = v->start_time == AV_NOPTS_VALUE
                                 ? s.zero
                                 : TimestampSeconds(v->start_time, v->time_base);
        // Counted from the container's zero: zero 1.0, pictures starting at 1.2 and lasting 8.0
        // give a length of 8.2.
        s.length = first - s.zero + TimestampSeconds(v->duration, v->time_base);
    } else if (ic->duration > 0) {
        // The container's duration is taken as it stands, without the offset of the pictures'
        // start.
        s.length = ic->duration / double(AV_TIME_BASE);
    }
    return s;
}

av::CodecPtr OpenClipDecoder(const AVStream* stream) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        throw std::runtime_error("no decoder for the recording's format");
    }
    av::CodecPtr c = av::makeCodecContext(codec);
    avcodec_parameters_to_context(c.get(), stream->codecpar);
    // Tells the decoder the time base of the packets it receives.
    c->pkt_timebase = stream->time_base;
    // Zero lets FFmpeg choose the number of decoding threads.
    c->thread_count = 0;
    const int r = avcodec_open2(c.get(), codec, nullptr);
    if (r < 0) {
        throw std::runtime_error("decoder: " + AvError(r));
    }
    return c;
}

std::optional<std::string>
PointOutsideRecording(const Stretch& stretch,
                      const std::function<double(const std::string&)>& lengthOf) {
    if (stretch.empty()) {
        return std::nullopt;
    }
    // Positions are typed to the millisecond; a length read from the index
    // may differ from the one shown by less.
    constexpr double kSlack = 0.0005;
    const StretchPiece& first = stretch.front();
    // Only the first piece's in point and the last piece's out point are checked; an in point of 0
    // always lies inside.
    if (first.from > 0) {
        const double length = lengthOf(first.file);
        // An in point at the very end counts as outside: with a length of 8.0, 7.9996 is refused.
        if (first.from >= length - kSlack) {
            return "the in point " + Seconds(first.from) + " lies past the end of " + first.file +
                   ", which is " + Seconds(length) + " long";
        }
    }
    const StretchPiece& last = stretch.back();
    // An infinite out point means the end of the recording and is not checked.
    if (std::isfinite(last.to)) {
        const double length = lengthOf(last.file);
        // An out point at the end is allowed: 8.0004 passes a length of 8.0.
        if (last.to > length + kSlack) {
            return "the out point " + Seconds(last.to) + " lies past the end of " + last.file +
                   ", which is " + Seconds(length) + " long";
        }
    }
    return std::nullopt;
}

std::vector<RecordingSpan> ClipSpans(const Stretch& stretch, const std::atomic<bool>& cancel) {
    std::vector<RecordingSpan> spans;
    for (const auto& piece : stretch) {
        if (cancel.load()) {
            // After cancel, each remaining piece is listed by its file alone.
            spans.push_back({piece.file, std::nullopt, std::nullopt, std::nullopt});
            continue;
        }
        spans.push_back(TelemetrySpan(route::ReadFileTelemetry(piece.file, std::nullopt)));
        try {
            spans.back().length = OpenClipSource(piece.file).length;
        } catch (const std::exception&) {
            // An unreadable recording loses its length but keeps whatever its telemetry gave.
            spans.back().length.reset();
        }
    }
    return spans;
}

} // namespace tavolix::exporting
