#pragma once

#include "player/audio_filter.h"
#include "player/session_shared.h"

#include <cstdint>

namespace tavolix {

// The sound decoding thread of a session: decodes the sound packets, changes their tempo
// to the playback speed, converts them to the output's format and queues them for the
// sound feed. After a seek it drops what ends before the target.
class SoundDecoder {
public:
    SoundDecoder(SessionShared& shared, av::CodecPtr codec);
    void run();

private:
    void startStretch(int serial);
    void takeFrame(AVFrame* frame);
    bool followSpeed(const AudioInput& in, double speed, int64_t ptsUs);
    void queueBlocks(double speed);
    bool pushEnd();

    SessionShared& shared_;
    const av::CodecPtr codec_;
    AudioFilterGraph graph_;
    // Where the graph's output started and how many samples it gave since: at another
    // speed than 1 the media time of a block is counted from these.
    int64_t baseUs_ = 0;
    int64_t outSamples_ = 0;

    // The stretch being decoded: from the open or a seek to the end or the next seek.
    int serial_ = -1;
    int64_t target_ = kNoTime;
};

} // namespace tavolix
