#pragma once

#include "player/session_shared.h"
#include "player/video_filter.h"

#include <cstdint>

namespace tavolix {

// The picture decoding thread of a session: decodes the picture packets, runs them
// through the filter graph (the user's filters, the flip, the scale into the output box)
// and queues the pictures for the presentation. After a seek it decodes only up to the
// target; a track that keeps yielding nothing is given up with an end marker.
class PictureDecoder {
public:
    PictureDecoder(SessionShared& shared, av::CodecPtr codec);
    void run();

private:
    void startStretch(int serial);
    AVDiscard discardOnTheWay(const AVPacket& packet) const;
    bool noteYield(bool gotPicture, AVDiscard discard, int64_t packetUs);
    bool endStretch();
    void takeFrame(AVFrame* frame, bool standIn = false);
    void followSettings(const VideoInput& in);
    void queuePictures(AVFrame* frame, const VideoInput& in, int64_t ptsUs, int64_t durUs,
                       bool standIn);
    bool pushEnd(bool stalled);

    SessionShared& shared_;
    const av::CodecPtr codec_;
    VideoFilterGraph graph_;
    uint64_t seenVersion_ = ~uint64_t{0};
    uint64_t builtGeneration_ = ~uint64_t{0};
    uint64_t appliedSequence_ = 0;

    // The stretch being decoded: from the open or a seek to the end or the next seek.
    int serial_ = -1;
    int64_t target_ = kNoTime;
    int64_t lastPts_ = kNoTime;
    // The last picture before the target, shown if the target lies past the last one.
    av::FramePtr beforeTarget_ = av::makeFrame();
    // Packets and their media time since the decoder last gave a picture.
    int barrenPackets_ = 0;
    int64_t barrenUs_ = 0;
    bool stalled_ = false;
};

} // namespace tavolix
